# Shared build helpers. Every src/ folder is one static library named tavrel_<folder>.

# Warnings are errors in our own code.
function(tavrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-error=deprecated-declarations)
endfunction()

# Precompiled Qt headers: the biggest single saving in a clean build on two cores. Every target
# reuses the one header tavrel_pch compiles (one compile and one cache entry of about 130 MB instead
# of one per target); the targets share their compile flags, and the Qt libraries' definitions they
# differ in do not reach these headers. The fuzz build gives each library sanitizer flags of its own,
# which clang holds a shared header to, so there every target compiles its own.
set(TAVREL_PCH_HEADERS
  <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QDateTime>
  <QtCore/QVariant> <QtCore/QList> <QtCore/QHash> <QtCore/QObject> <QtCore/QJsonObject>
  <QtCore/QJsonArray> <QtCore/QJsonDocument> <memory> <functional> <vector> <optional>)
# The shared header also holds the core, GUI and widget headers most sources include: parsing them
# was a fifth to a third of a window's compile. Only their include folders reach tavrel_pch, not the
# modules' definitions, so targets that do not link the GUI modules reuse it as well.
set(TAVREL_PCH_SHARED_HEADERS
  <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QPointer> <QtCore/QRegularExpression>
  <QtCore/QSet> <QtCore/QElapsedTimer> <QtCore/QTimer> <QtCore/QCoreApplication> <QtCore/QtDebug>
  <QtGui/QColor> <QtGui/QFontMetrics> <QtGui/QImage> <QtGui/QKeyEvent> <QtGui/QMouseEvent>
  <QtGui/QPainter> <QtGui/QPainterPath> <QtGui/QGuiApplication> <QtGui/QScreen>
  <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QLabel> <QtWidgets/QDialog>
  <QtWidgets/QTableView> <QtWidgets/QHeaderView> <QtWidgets/QLineEdit> <QtWidgets/QCheckBox>
  <QtWidgets/QPushButton> <QtWidgets/QComboBox> <QtWidgets/QMenu> <QtWidgets/QScrollBar>
  <QtWidgets/QStyledItemDelegate>)
if(NOT TAVREL_FUZZ)
  add_library(tavrel_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(tavrel_pch PRIVATE Qt6::Core)
  target_include_directories(tavrel_pch SYSTEM PRIVATE $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
  tavrel_warnings(tavrel_pch)
  target_precompile_headers(tavrel_pch PRIVATE ${TAVREL_PCH_HEADERS} ${TAVREL_PCH_SHARED_HEADERS})
endif()
function(tavrel_qt_pch target)
  if(TAVREL_FUZZ)
    target_precompile_headers(${target} PRIVATE ${TAVREL_PCH_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM tavrel_pch)
  endif()
endfunction()

# Batches: a target's sources compile eight to a translation unit, so each batch parses the Qt
# headers and instantiates their templates once; that halves the compile of the program's
# libraries. A batch file includes its sources by a path relative to itself, so it reads the same in
# every clone and the compiler cache serves a second clone too (CMake's own unity files name the
# sources by their absolute paths). A source that includes its own .moc compiles alone, and so does
# one given the source property TAVREL_ALONE (one that another target compiles too). The sources
# of one batch share a translation unit: names in their anonymous namespaces must differ.
# -DTAVREL_BATCHES=OFF compiles every source alone.
option(TAVREL_BATCHES "Compile the program's sources in batches of eight" ON)
set(TAVREL_BATCH_SOURCES 8)
function(tavrel_batches target)
  if(NOT TAVREL_BATCHES)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(cpps "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source ${source_dir}/${source})
    endif()
    file(STRINGS ${source} own_moc REGEX "^#include \"[^\"]*\\.moc\"" LIMIT_COUNT 1)
    get_source_file_property(alone ${source} TAVREL_ALONE)
    if(NOT own_moc AND NOT alone)
      list(APPEND cpps ${source})
    endif()
  endforeach()
  list(SORT cpps)
  list(LENGTH cpps count)
  if(count LESS 2)
    return()
  endif()
  # GCC holds a source's own types to the header rules once the source is included rather than
  # compiled as the main file: a class whose member uses a type of the anonymous namespace is fine
  # in a .cpp, batched or not.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  math(EXPR last "(${count} - 1) / ${TAVREL_BATCH_SOURCES}")
  foreach(index RANGE ${last})
    math(EXPR first "${index} * ${TAVREL_BATCH_SOURCES}")
    list(SUBLIST cpps ${first} ${TAVREL_BATCH_SOURCES} batch)
    set(text "// Made by the build: these sources compile as one translation unit.\n")
    foreach(source IN LISTS batch)
      file(RELATIVE_PATH relative ${batch_dir} ${source})
      string(APPEND text "#include \"${relative}\"\n")
    endforeach()
    set(batch_file ${batch_dir}/batch_${index}.cpp)
    # Written only when its text changes, so a configure does not rebuild what did not move.
    file(CONFIGURE OUTPUT ${batch_file} CONTENT "${text}" @ONLY)
    set_source_files_properties(${batch} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${batch_file})
  endforeach()
endfunction()

# tavrel_add_library(<folder> [EXCLUDE regex] [DEPENDS lib...]): the folder's sources (recursively)
# become tavrel_<folder>, less those matching EXCLUDE (a sub folder built as a library of its own);
# its headers are included as "<folder>/uUnit.h" or "uUnit.h" from inside.
function(tavrel_add_library folder)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  # A program's main block and its wiring are not part of its folder's library: they sit above
  # every library (the wiring is tavrel_wiring, made in the top CMakeLists). Nor is a folder's web/:
  # its windows with the embedded browser go into the browser module (tavrel_web, also made there).
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$|/uProgramWiring\\.(h|cpp)$|/app/wiring/|/web/")
  if(NOT sources)
    return()   # a folder without code yet is no library yet
  endif()
  set(target tavrel_${folder})
  # A library that is not built yet is left out of the list, so folders can land in any order;
  # a use of it then fails at compile time, where it shows.
  set(depends "")
  foreach(dep IN LISTS ARG_DEPENDS)
    if(TARGET ${dep} OR NOT dep MATCHES "^tavrel_")
      list(APPEND depends ${dep})
    endif()
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${depends})
  tavrel_warnings(${target})
  tavrel_qt_pch(${target})
  tavrel_batches(${target})
endfunction()

# tavrel_add_tests(<folder> LIBS lib... [SOURCES extra...] [CASE_BY_CASE suite...]): every test_*.cpp of the calling folder
# goes into one GoogleTest program, tests_<folder>, whose suites CTest lists one by one (one process
# per suite: a suite's stand-ins start once for its cases, and the program's start-up runs once per
# suite, not once per case; cmake/TavrelSuiteTests.cmake). Widgets run on the offscreen platform;
# tests find the programs (stand-ins) through TAVREL_BIN_DIR and write what a person should look at
# under TAVREL_ARTIFACT_DIR. The suites named in CASE_BY_CASE run one process per case: their cases
# leave state behind on the suite's shared stand-in that the next case trips over.
function(tavrel_add_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES;CASE_BY_CASE" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  if(NOT tests)
    return()
  endif()
  set(target tests_${folder})
  add_executable(${target} ${tests} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} tavrel_testsupport GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  tavrel_warnings(${target})
  tavrel_qt_pch(${target})
  # The test main sets QT_QPA_PLATFORM, TAVREL_BIN_DIR and TAVREL_ARTIFACT_DIR when they are unset.
  # Suites named ...Child hold the bodies that a test runs in a child process of its program, and
  # suites named ...Xvfb... need a display (tavrel_add_xvfb_test gives them their own CTest entries,
  # under Xvfb): neither is listed, so no entry only skips.
  tavrel_picture_suites(pictures "${tests}")
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(script ${CMAKE_SOURCE_DIR}/cmake/TavrelSuiteTests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
  if(NOT EXISTS [==[${list_file}]==] OR
     NOT [==[${list_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR
     NOT [==[${list_file}]==] IS_NEWER_THAN [==[${include_file}]==] OR
     NOT [==[${list_file}]==] IS_NEWER_THAN [==[${script}]==])
    include([==[${script}]==])
    tavrel_suite_tests(EXE [==[$<TARGET_FILE:${target}>]==] WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      OUT [==[${list_file}]==] TIMEOUT 1200 PICTURES ${pictures} CASE_BY_CASE ${ARG_CASE_BY_CASE})
  endif()
  include([==[${list_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# A CTest entry that runs the cases of a test program that match the gtest filter under Xvfb (a real
# X server of screen size WxH, the xcb platform); nothing without xvfb-run. Further arguments are the
# entry's CTest properties.
function(tavrel_add_xvfb_test name target filter screen)
  find_program(XVFB_RUN xvfb-run)
  if(NOT TARGET ${target})
    return()
  endif()
  if(NOT XVFB_RUN)
    message(WARNING "xvfb-run is missing (scripts/setup installs it): the tests of ${name} are not run")
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${XVFB_RUN} -a -s "-screen 0 ${screen}x24" env QT_QPA_PLATFORM=xcb
            $<TARGET_FILE:${target}> --gtest_filter=${filter})
  if(ARGN)
    set_tests_properties(${name} PROPERTIES ${ARGN})
  endif()
endfunction()

# The same under a window manager: openbox beside the cases on the Xvfb display, with a home of its
# own for its log and session files (not the account's ~/.cache/openbox). The cases read the window
# manager's lists through xcb (tests/support/XWindows.h), which the target links.
function(tavrel_add_wm_xvfb_test name target filter screen)
  if(NOT TARGET ${target})
    return()
  endif()
  target_link_libraries(${target} PRIVATE xcb)
  find_program(OPENBOX openbox)
  find_program(XVFB_RUN xvfb-run)
  if(NOT OPENBOX OR NOT XVFB_RUN)
    message(WARNING "openbox or xvfb-run is missing (scripts/setup installs them): the tests of ${name} are not run")
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${XVFB_RUN} -a -s "-screen 0 ${screen}x24" sh -c
            "wm_home=$(mktemp -d) || exit 2; HOME=$wm_home XDG_CACHE_HOME=$wm_home/.cache XDG_CONFIG_HOME=$wm_home/.config ${OPENBOX} >/dev/null 2>&1 & env QT_QPA_PLATFORM=xcb \"$0\" --gtest_filter=${filter}; status=$?; kill $! 2>/dev/null; wait $! 2>/dev/null; rm -rf \"$wm_home\"; exit $status"
            $<TARGET_FILE:${target}>)
  if(ARGN)
    set_tests_properties(${name} PROPERTIES ${ARGN})
  endif()
endfunction()

# The suites of the files that write pictures for a person to look at get the CTest label "pictures"
# (ctest -L pictures runs just them, -LE pictures all others): their names go into the variable out.
# A file counts when it names one of the picture helpers or a .png.
function(tavrel_picture_suites out sources)
  set(names)
  foreach(source IN LISTS sources)
    file(READ ${source} text)
    if(NOT text MATCHES "ArtifactPng|ArtifactPath|RenderWidgetToPng|TAVREL_ARTIFACT_DIR|\\.png")
      continue()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    string(REGEX MATCHALL "TEST(_F)?\\([A-Za-z0-9_]+," cases "${text}")
    foreach(c IN LISTS cases)
      string(REGEX REPLACE "TEST(_F)?\\(([A-Za-z0-9_]+)," "\\2" name "${c}")
      if(NOT name MATCHES "Child$|Xvfb" AND NOT name IN_LIST names)
        list(APPEND names ${name})
      endif()
    endforeach()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# tavrel_headless(<folder>): the folder holds no widget (platform, bridge, activity, migration, data, rules, posting,
# review).
# Every build checks its sources: none may include a Qt Widgets header or derive from a Qt Widgets
# class. tavrel_check_headless_links, called once every library exists, fails the configuration when
# Qt6::Widgets reaches such a library through any of its links.
function(tavrel_headless folder)
  set(target tavrel_${folder})
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(h|cpp)$")
  get_target_property(widget_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
  list(FILTER widget_dirs INCLUDE REGEX "/QtWidgets$")
  string(REPLACE ";" "," source_list "${sources}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_headless.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DSOURCES=${source_list} -DWIDGETS_DIR=${widget_dirs}
            -P ${CMAKE_SOURCE_DIR}/cmake/HeadlessCheck.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/HeadlessCheck.cmake
    COMMENT "Checking that src/${folder} holds no widget" VERBATIM)
  add_custom_target(${target}_headless DEPENDS ${stamp})
  add_dependencies(${target} ${target}_headless)
  set_property(GLOBAL APPEND PROPERTY TAVREL_HEADLESS_TARGETS ${target})
endfunction()

# The links of a target, followed through every library it links, into the variable out.
function(tavrel_links_of target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      if(TARGET ${link})
        get_target_property(aliased ${link} ALIASED_TARGET)
        if(aliased)
          set(link ${aliased})
        endif()
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(tavrel_check_headless_links)
  get_property(targets GLOBAL PROPERTY TAVREL_HEADLESS_TARGETS)
  foreach(target IN LISTS targets)
    tavrel_links_of(${target} links)
    foreach(link IN LISTS links)
      if(link MATCHES "^Qt6?::Widgets$|^Qt6?::WidgetsPrivate$|^Qt6?::OpenGLWidgets$")
        message(FATAL_ERROR "${target} is headless but links ${link}: widgets belong in src/ui and above")
      endif()
    endforeach()
  endforeach()
endfunction()
