# The installed tree: its layout, and tickhost run from it.
add_executable(install_tests ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_cli.cpp ${CMAKE_CURRENT_SOURCE_DIR}/install_test.cpp)
target_link_libraries(install_tests PRIVATE tickhost_core GTest::gtest_main)
target_compile_definitions(install_tests PRIVATE
  TICKHOST_BINARY="$<TARGET_FILE:tickhost>"
  TICKHOST_BUILD_DIR="${CMAKE_BINARY_DIR}"
  INSTALLS_LV2=$<BOOL:${MORVENDA_BUILD_LV2}>)
# Everything cmake --install copies.
add_dependencies(install_tests tickhost morvenda-wavetables)
if(MORVENDA_BUILD_LV2)
  add_dependencies(install_tests morvenda2_lv2)
endif()
gtest_discover_tests(install_tests)
