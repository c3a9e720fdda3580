# Reliability: real-time safety, denormals, determinism and the soak run, on the host kit's
# driver (the one tickhost's validate subcommand uses).

# Replacing the allocator conflicts with the sanitizers' own, so this one runs in the plain build.
if(NOT MORVENDA_SANITIZE)
  add_executable(realtime_tests ${CMAKE_CURRENT_SOURCE_DIR}/reliability/realtime_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/realtime_watch.cpp)
  target_link_libraries(realtime_tests PRIVATE hostkit hosted_machine GTest::gtest_main)
  gtest_discover_tests(realtime_tests)
endif()

add_executable(reliability_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/denormal_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/determinism_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/misbehaving_host_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/render_check_test.cpp)
target_link_libraries(reliability_tests PRIVATE hostkit hosted_machine GTest::gtest)
gtest_discover_tests(reliability_tests)

# The soak run is a program, run by its own CI step, not a unit test.
add_executable(soak ${CMAKE_CURRENT_SOURCE_DIR}/reliability/soak.cpp)
target_link_libraries(soak PRIVATE hostkit hosted_machine)

# The validator against this machine and against one built with a fault in every place.
add_library(broken_machine MODULE ${CMAKE_CURRENT_SOURCE_DIR}/reliability/broken_machine.cpp)
target_include_directories(broken_machine PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(broken_machine PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
add_test(NAME validate_reports_machine_faults
  COMMAND ${CMAKE_COMMAND} -DTICKHOST=$<TARGET_FILE:tickhost> -DMACHINE=$<TARGET_FILE:morvenda2>
          -DBROKEN=$<TARGET_FILE:broken_machine> -P ${CMAKE_CURRENT_SOURCE_DIR}/reliability/check_validate.cmake)

# The same source once per fault, and the validator run in-process against each.
add_executable(validate_tests ${CMAKE_CURRENT_SOURCE_DIR}/reliability/validate_test.cpp
  ${CMAKE_SOURCE_DIR}/tickhost/validate/validate.cpp)
target_link_libraries(validate_tests PRIVATE tickhost_core hostkit GTest::gtest_main)
target_compile_definitions(validate_tests PRIVATE MORVENDA_MACHINE_PATH="$<TARGET_FILE:morvenda2>")
add_dependencies(validate_tests morvenda2)
foreach(fault LoudSilence OutOfRangeByte NoValueAtMaximum NoValueAtMinimum Hang ProcessWideRate)
  string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" variant ${fault})
  string(TOUPPER ${variant} variant)
  add_library(broken_machine_${fault} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/reliability/broken_machine.cpp)
  target_include_directories(broken_machine_${fault} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(broken_machine_${fault} PRIVATE BROKEN_FAULT=k${fault})
  set_target_properties(broken_machine_${fault} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
  target_compile_definitions(validate_tests PRIVATE BROKEN_${variant}="$<TARGET_FILE:broken_machine_${fault}>")
  add_dependencies(validate_tests broken_machine_${fault})
endforeach()
# A validator that no longer ends a hung group would hang the test: give it a bound.
gtest_discover_tests(validate_tests PROPERTIES TIMEOUT 60)
