# Golden renders: the machine's exact output for a handful of songs, through the dlopen host.
add_executable(golden_tests ${CMAKE_CURRENT_SOURCE_DIR}/golden_test.cpp)
target_link_libraries(golden_tests PRIVATE hosted_machine GTest::gtest_main)
gtest_discover_tests(golden_tests)

# The vectorised forms of the audio arithmetic against their one-sample forms.
add_executable(table_read_tests ${CMAKE_CURRENT_SOURCE_DIR}/table_read_test.cpp)
target_link_libraries(table_read_tests PRIVATE morvenda_engine GTest::gtest_main)
gtest_discover_tests(table_read_tests)
