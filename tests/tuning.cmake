# Tuning from Scala files: the reader, the offsets it gives and the pitch a tuned machine plays.
add_executable(tuning_tests ${CMAKE_CURRENT_SOURCE_DIR}/scala_test.cpp)
target_link_libraries(tuning_tests PRIVATE formats hosted_machine GTest::gtest_main)
gtest_discover_tests(tuning_tests)
