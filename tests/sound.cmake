# The playing machine: voices, block rendering and the output filter.
add_executable(sound_engine_tests voice_test.cpp render_test.cpp output_filter_test.cpp)
target_link_libraries(sound_engine_tests PRIVATE morvenda_engine GTest::gtest_main)
gtest_discover_tests(sound_engine_tests)

# What a host hears, through the dlopen boundary.
add_executable(sound_host_tests heard_through_host_test.cpp)
target_link_libraries(sound_host_tests PRIVATE hosted_machine GTest::gtest_main)
gtest_discover_tests(sound_host_tests)
