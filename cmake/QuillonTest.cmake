include(GoogleTest)

# Tests that share a LOCK run one after another. CTest starts tests in
# descending order of cost and knows no times in a fresh tree: the locked
# ones get a high cost, so that their chain starts at once and runs beside
# the others instead of trailing alone at the end.
set(_QUILLON_LOCKED_COST 1000)

# The test executable of quillon_add_test and quillon_add_suite_tests, with
# their parsed arguments; returns from the caller when there are no sources
# or QUILLON_TEST_LABEL leaves the label out.
macro(_quillon_test_executable)
  if(NOT ARG_SOURCES)
    return()
  endif()
  if(QUILLON_TEST_LABEL AND NOT ARG_LABELS MATCHES "^(${QUILLON_TEST_LABEL})$")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} QuillonTestSupport GTest::gtest GTest::gmock)
endmacro()

# quillon_add_test(<name> LABELS <label> SOURCES <file>... LIBS <target>...
#                  [LOCK <resource>])
# One executable per call; its cases are registered one by one in CTest with
# the given label (unit, concurrency, integration, peer). QUILLON_TEST_LABEL,
# a regular expression, limits the build to the executables whose label
# matches it. Tests that share a LOCK resource (a fixed port, say) never run
# at the same time.
function(quillon_add_test name)
  cmake_parse_arguments(ARG "" "LOCK" "LABELS;SOURCES;LIBS" ${ARGN})
  _quillon_test_executable()
  # A guard against hangs, not a speed check: tests that run the whole
  # program or real peers get room for a two-core machine under load.
  set(_timeout 120)
  if(QUILLON_SANITIZE MATCHES "address" OR ARG_LABELS MATCHES "integration|peer")
    set(_timeout 300)
  endif()
  set(_properties LABELS "${ARG_LABELS}" TIMEOUT ${_timeout})
  if(QUILLON_SANITIZE MATCHES "address")
    # GLib and GStreamer keep memory they allocate while loading until exit;
    # full stacks (slow unwinding) let the suppressions tell it from ours.
    # A start of the whole server scans GStreamer's plug-ins, which takes
    # long in this tree on a loaded machine.
    list(APPEND _properties ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:fast_unwind_on_malloc=0")
  endif()
  if(ARG_LOCK)
    list(APPEND _properties RESOURCE_LOCK ${ARG_LOCK} COST ${_QUILLON_LOCKED_COST})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${_properties}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# quillon_add_suite_tests(<name> LABELS <label> SOURCES <file>... LIBS <target>...
#                         [LOCK <resource>] [TIMEOUT <seconds>])
# Like quillon_add_test, but one CTest test per test suite (each TEST_F
# suite of the sources, run with --gtest_filter=Suite.*) instead of one per
# case: for suites whose cases share a costly set-up, such as a running
# program and the media it serves, made once per process.
function(quillon_add_suite_tests name)
  cmake_parse_arguments(ARG "" "LOCK;TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  _quillon_test_executable()
  set(_suites "")
  foreach(_source ${ARG_SOURCES})
    # A new suite in a source registers at the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_source})
    file(STRINGS ${_source} _lines REGEX "^TEST_F\\(")
    foreach(_line ${_lines})
      string(REGEX REPLACE "^TEST_F\\(([A-Za-z0-9_]+),.*" "\\1" _suite "${_line}")
      list(APPEND _suites ${_suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _suites)
  set(_timeout 120)
  if(ARG_TIMEOUT)
    set(_timeout ${ARG_TIMEOUT})
  endif()
  foreach(_suite ${_suites})
    add_test(NAME ${_suite} COMMAND ${name} --gtest_filter=${_suite}.*
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${_suite} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${_timeout})
    if(ARG_LOCK)
      set_tests_properties(${_suite} PROPERTIES RESOURCE_LOCK ${ARG_LOCK} COST ${_QUILLON_LOCKED_COST})
    endif()
  endforeach()
endfunction()

# Tests of one source folder: *Test.cpp are unit tests, *ConcurrencyTest.cpp
# unit tests of threads, which also run under ThreadSanitizer (label
# concurrency), *IntegrationTest.cpp and *PeerTest.cpp the slower kinds.
# EXCLUDE leaves out the files whose path matches a regular expression (a
# subfolder with tests of its own); LOCK is passed on.
function(quillon_add_test_folder prefix)
  cmake_parse_arguments(ARG "" "EXCLUDE;LOCK" "LIBS" ${ARGN})
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(ARG_EXCLUDE)
    list(FILTER _all EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  set(_unit "")
  set(_conc "")
  set(_integ "")
  set(_peer "")
  foreach(f ${_all})
    if(f MATCHES "ConcurrencyTest\\.cpp$")
      list(APPEND _conc ${f})
    elseif(f MATCHES "IntegrationTest\\.cpp$")
      list(APPEND _integ ${f})
    elseif(f MATCHES "PeerTest\\.cpp$")
      list(APPEND _peer ${f})
    else()
      list(APPEND _unit ${f})
    endif()
  endforeach()
  quillon_add_test(${prefix}UnitTests LABELS unit SOURCES ${_unit} LIBS ${ARG_LIBS} LOCK ${ARG_LOCK})
  quillon_add_test(${prefix}ConcurrencyTests LABELS concurrency SOURCES ${_conc} LIBS ${ARG_LIBS} LOCK ${ARG_LOCK})
  quillon_add_test(${prefix}IntegrationTests LABELS integration SOURCES ${_integ} LIBS ${ARG_LIBS} LOCK ${ARG_LOCK})
  quillon_add_test(${prefix}PeerTests LABELS peer SOURCES ${_peer} LIBS ${ARG_LIBS} LOCK ${ARG_LOCK})
endfunction()
