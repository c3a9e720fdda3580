# The engine's arithmetic pinned bit for bit against stored golden data, and the tool that wrote it.
add_library(arithmetic_readings STATIC ${CMAKE_CURRENT_SOURCE_DIR}/arithmetic_readings.cpp)
target_link_libraries(arithmetic_readings PUBLIC morvenda_engine)

add_executable(make_arithmetic_golden ${CMAKE_CURRENT_SOURCE_DIR}/make_arithmetic_golden.cpp)
target_link_libraries(make_arithmetic_golden PRIVATE arithmetic_readings)

add_executable(arithmetic_golden_tests ${CMAKE_CURRENT_SOURCE_DIR}/arithmetic_golden_test.cpp)
target_link_libraries(arithmetic_golden_tests PRIVATE arithmetic_readings GTest::gtest_main)
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/arithmetic_golden_test.cpp APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/data/arithmetic_golden.inc)
gtest_discover_tests(arithmetic_golden_tests)
