# Reliability: real-time safety, denormals, determinism, and the shared driver that the soak run,
# the fuzz targets and the validator build on.
add_library(reliability_driver STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/host_driver.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/song_player.cpp)
target_include_directories(reliability_driver PUBLIC ${CMAKE_SOURCE_DIR})

# Replacing the allocator conflicts with the sanitizers' own, so this one runs in the plain build.
if(NOT MORVENDA_SANITIZE)
  add_executable(realtime_tests ${CMAKE_CURRENT_SOURCE_DIR}/reliability/realtime_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/realtime_watch.cpp)
  target_link_libraries(realtime_tests PRIVATE reliability_driver hosted_machine GTest::gtest_main)
  gtest_discover_tests(realtime_tests)
endif()

add_executable(reliability_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/denormal_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/determinism_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/misbehaving_host_test.cpp)
target_link_libraries(reliability_tests PRIVATE reliability_driver hosted_machine GTest::gtest)
gtest_discover_tests(reliability_tests)

# The soak run is a program, run by its own CI step, not a unit test.
add_executable(soak ${CMAKE_CURRENT_SOURCE_DIR}/reliability/soak.cpp)
target_link_libraries(soak PRIVATE reliability_driver hosted_machine)
