# The playing machine: voices, block rendering and the output filter.
add_executable(playing_engine_tests voice_test.cpp render_test.cpp)
target_link_libraries(playing_engine_tests PRIVATE morvenda_engine GTest::gtest_main)
gtest_discover_tests(playing_engine_tests)

# What a host hears, through the dlopen boundary.
add_executable(playing_host_tests heard_through_host_test.cpp)
target_link_libraries(playing_host_tests PRIVATE hosted_machine GTest::gtest_main)
gtest_discover_tests(playing_host_tests)
