#!/usr/bin/env bash
# Writes pictures of the shell for a person to look at: the splash, the About box, the dock and the
# tray menu, rendered and as captured from an Xvfb desktop, into <build>/artifacts/.
#   tests/shell/screenshots.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=$(realpath "${1:-${TAVREL_BUILD_DIR:-build}}")
TAVREL_ARTIFACT_DIR="$build_dir/artifacts" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$build_dir/tests/tests_shell" --gtest_filter='ShellScreenshots.*'
ls -1 "$build_dir"/artifacts/shell-*.png "$build_dir"/artifacts/xvfb-*.png
