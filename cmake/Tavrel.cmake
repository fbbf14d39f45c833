# Shared build helpers. Every src/ folder is one static library named tavrel_<folder>.

# Warnings are errors in our own code.
function(tavrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-error=deprecated-declarations)
endfunction()

# Precompiled Qt headers: the biggest single saving in a clean build on two cores.
function(tavrel_qt_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QDateTime>
    <QtCore/QVariant> <QtCore/QList> <QtCore/QHash> <QtCore/QObject> <QtCore/QJsonObject>
    <QtCore/QJsonArray> <QtCore/QJsonDocument> <memory> <functional> <vector> <optional>)
endfunction()

# tavrel_add_library(<folder> [DEPENDS lib...]): the folder's sources (recursively) become
# tavrel_<folder>; its headers are included as "<folder>/uUnit.h" or "uUnit.h" from inside.
function(tavrel_add_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  # A program's main block is not part of its folder's library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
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
endfunction()

# tavrel_add_tests(<folder> LIBS lib... [SOURCES extra...]): every test_*.cpp of the calling folder
# goes into one GoogleTest program, tests_<folder>, whose cases CTest lists one by one. Widgets run
# on the offscreen platform; tests find the programs (stand-ins) through TAVREL_BIN_DIR and write
# what a person should look at under TAVREL_ARTIFACT_DIR.
include(GoogleTest)
function(tavrel_add_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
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
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
