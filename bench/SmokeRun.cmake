# One benchmark's smoke run, the test command's BenchSmoke.<name>: the program at its tiny size
# (TAVREL_BENCH_SMOKE, see BenchSize.h), one iteration a case. It passes when the program ends well,
# prints the figure of at least one case and reports no case's error; what the figures are does
# not matter here.
#   cmake -DBENCH=<program> [-DXVFB_RUN=<xvfb-run>] -P SmokeRun.cmake
# With XVFB_RUN, the program runs on an X server of its own (the benchmarks that need a display).
set(ENV{TAVREL_BENCH_SMOKE} 1)
set(launcher)
if(XVFB_RUN)
  set(launcher ${XVFB_RUN} -a -s "-screen 0 1280x1024x24")
endif()
execute_process(COMMAND ${launcher} ${BENCH} --benchmark_min_time=0.000000001
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(problem "")
if(NOT status STREQUAL "0")
  set(problem "it ended with ${status}")
elseif(out MATCHES "ERROR OCCURRED")
  set(problem "a case reported an error")
elseif(NOT out MATCHES "\n[A-Za-z_][^ \n]* +[0-9.]+ (ns|us|ms|s) +[0-9.]+ (ns|us|ms|s) +[0-9]+")
  set(problem "it printed no figure")
endif()
if(problem)
  message(FATAL_ERROR "${BENCH}: ${problem}\n${out}\n${err}")
endif()
message(STATUS "${out}")
