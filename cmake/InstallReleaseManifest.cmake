# Run by `cmake --install`: writes the release manifest of the installed program folder, which makes
# it a folder the updater may swap as a whole. A shared system folder (/usr/bin, /usr/local/bin)
# gets none: other programs live there, and a package manager owns it.
# With it goes the installer entry (TAVREL_INSTALLER_ENTRY, an INI file) that names the folder and
# its version, which the updater keeps in step.
# Expects TAVREL_BIN_DIR (the installed folder), TAVREL_VERSION and TAVREL_INSTALLER_ENTRY.
set(folder "$ENV{DESTDIR}${TAVREL_BIN_DIR}")
if(TAVREL_BIN_DIR MATCHES "^/(usr/|usr/local/)?bin/?$")
  message(STATUS "No release manifest in ${folder}: a shared folder is never swapped by the updater")
  return()
endif()
set(text "tavrel-release-manifest 1\nversion ${TAVREL_VERSION}\n")
foreach(name tavrel tavrelfwd tavrel_web.so tavrel-whatsnew)
  file(SIZE "${folder}/${name}" size)
  file(SHA256 "${folder}/${name}" digest)
  string(APPEND text "file 0755 ${size} ${digest} ${name}\n")
endforeach()
file(WRITE "${folder}/tavrel-release.manifest" "${text}")
message(STATUS "Release manifest: ${folder}/tavrel-release.manifest")

set(entry "$ENV{DESTDIR}${TAVREL_INSTALLER_ENTRY}")
file(WRITE "${entry}" "[Uninstall]\nInstallLocation=${TAVREL_BIN_DIR}/\nDisplayVersion=${TAVREL_VERSION}\nDisplayName=Tavrel ${TAVREL_VERSION}\n")
message(STATUS "Installer entry: ${entry}")
