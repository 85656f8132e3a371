# quillon_add_test(<name> LABELS <label>... SOURCES <file>... LIBS <target>...)
# One executable per call; its cases are registered one by one in CTest with
# the given labels (unit, integration, peer, concurrency).
include(GoogleTest)

function(quillon_add_test name)
  cmake_parse_arguments(ARG "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  if(QUILLON_TEST_LABEL AND NOT QUILLON_TEST_LABEL IN_LIST ARG_LABELS)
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
# unit tests that also run under ThreadSanitizer, *IntegrationTest.cpp and
# *PeerTest.cpp the slower kinds.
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
  quillon_add_test(${prefix}ConcurrencyTests LABELS unit concurrency SOURCES ${_conc} LIBS ${ARG_LIBS})
  quillon_add_test(${prefix}IntegrationTests LABELS integration SOURCES ${_integ} LIBS ${ARG_LIBS})
  quillon_add_test(${prefix}PeerTests LABELS peer SOURCES ${_peer} LIBS ${ARG_LIBS})
endfunction()
