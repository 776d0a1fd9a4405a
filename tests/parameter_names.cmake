# Fails when a parameterised test of the test binary has no name of its own: without a name
# generator GoogleTest numbers the cases, and CTest then lists them as ".../3", which says
# nothing about the case that failed.
execute_process(COMMAND ${TEST_BINARY} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_BINARY} --gtest_list_tests failed (${status})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(unnamed "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+/[0-9]+)( |$)")
    list(APPEND unnamed "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
if(unnamed)
  list(JOIN unnamed "\n  " shown)
  message(FATAL_ERROR "parameterised tests without a case name (give INSTANTIATE_TEST_SUITE_P a name generator):\n  ${shown}")
endif()
