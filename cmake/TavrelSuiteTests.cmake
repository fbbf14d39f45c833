# Run by CTest (from the include file tavrel_add_tests writes): one CTest entry per GoogleTest suite
# of a test program, so a suite's set-up (a stand-in started once for all its cases) runs once, and
# the program's start-up once per suite rather than once per case. The list is read from the
# program (--gtest_list_tests) when the program is newer than the list.
#
# tavrel_suite_tests(EXE <program> WORKDIR <folder> OUT <file> TIMEOUT <s> [PICTURES suite...]
#                    [CASE_BY_CASE suite...])
# Suites named ...Child (bodies a test runs in a child process) and ...Xvfb... (their own entries
# run them under Xvfb) get no entry; the suites in PICTURES get the label "pictures"; the suites in
# CASE_BY_CASE get one entry per case ("Suite.Case"), each in a process of its own.
cmake_policy(VERSION 3.25)
function(tavrel_suite_tests)
  cmake_parse_arguments(ARG "" "EXE;WORKDIR;OUT;TIMEOUT" "PICTURES;CASE_BY_CASE" ${ARGN})
  get_filename_component(program ${ARG_EXE} NAME)
  execute_process(COMMAND "${ARG_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${ARG_WORKDIR}" TIMEOUT 120
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    # An entry that fails and says why, rather than a program whose cases silently vanish.
    file(WRITE "${ARG_OUT}" "add_test([==[${program}_NOT_LISTED]==] ${CMAKE_COMMAND} -E false)\n"
      "message(WARNING [==[${program} --gtest_list_tests failed (${status}): ${errors}]==])\n")
    return()
  endif()
  # The listing: "Suite." lines, then "  Case" lines; comments (parameter values) go first, and with
  # them any character that a CMake list would take apart.
  string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
  string(REGEX REPLACE "[;\\[\\]]" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(entries "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(suite AND line MATCHES "^  ([^ ]+)$")
      set(case "${CMAKE_MATCH_1}")
      if(case MATCHES "^DISABLED_" OR suite MATCHES "Child$|Xvfb|^DISABLED_")
        continue()
      endif()
      if(suite IN_LIST ARG_CASE_BY_CASE)
        list(APPEND entries "${suite}.${case}")
      elseif(NOT suite IN_LIST entries)
        list(APPEND entries "${suite}")
      endif()
    endif()
  endforeach()
  set(script "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "\\..*" "" suite "${entry}")
    set(filter "${entry}")
    if(entry STREQUAL suite)
      set(filter "${suite}.*")
    endif()
    string(APPEND script "add_test([==[${entry}]==] [==[${ARG_EXE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKDIR}]==] TIMEOUT ${ARG_TIMEOUT}")
    if(suite IN_LIST ARG_PICTURES)
      string(APPEND script " LABELS pictures")
    endif()
    string(APPEND script ")\n")
  endforeach()
  file(WRITE "${ARG_OUT}" "${script}")
endfunction()
