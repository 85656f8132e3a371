# quillon_add_test(<name> LABELS <label> SOURCES <file>... LIBS <target>...)
# One executable per call; its cases are registered one by one in CTest with
# the given label (unit, concurrency, integration, peer). QUILLON_TEST_LABEL,
# a regular expression, limits the build to the executables whose label
# matches it.
include(GoogleTest)

function(quillon_add_test name)
  cmake_parse_arguments(ARG "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  if(QUILLON_TEST_LABEL AND NOT ARG_LABELS MATCHES "^(${QUILLON_TEST_LABEL})$")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} QuillonTestSupport GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# Tests of one source folder: *Test.cpp are unit tests, *ConcurrencyTest.cpp
# unit tests of threads, which also run under ThreadSanitizer (label
# concurrency), *IntegrationTest.cpp and *PeerTest.cpp the slower kinds.
function(quillon_add_test_folder prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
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
  quillon_add_test(${prefix}UnitTests LABELS unit SOURCES ${_unit} LIBS ${ARG_LIBS})
  quillon_add_test(${prefix}ConcurrencyTests LABELS concurrency SOURCES ${_conc} LIBS ${ARG_LIBS})
  quillon_add_test(${prefix}IntegrationTests LABELS integration SOURCES ${_integ} LIBS ${ARG_LIBS})
  quillon_add_test(${prefix}PeerTests LABELS peer SOURCES ${_peer} LIBS ${ARG_LIBS})
endfunction()
