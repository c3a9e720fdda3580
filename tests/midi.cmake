# MIDI: the host kit's player (voice allocation, timing, controllers, bend) and tickhost's MIDI files.
add_executable(midi_tests ${CMAKE_CURRENT_SOURCE_DIR}/midi_note_player_test.cpp)
target_link_libraries(midi_tests PRIVATE hostkit GTest::gtest_main)
gtest_discover_tests(midi_tests)

add_executable(midi_file_tests ${CMAKE_CURRENT_SOURCE_DIR}/midi_file_test.cpp)
target_link_libraries(midi_file_tests PRIVATE formats GTest::gtest_main)
gtest_discover_tests(midi_file_tests)

# tickhost render FILE.mid as a user runs it.
add_executable(midi_render_tests tickhost_cli.cpp midi_render_test.cpp)
target_link_libraries(midi_render_tests PRIVATE tickhost_core hosted_machine GTest::gtest_main)
target_compile_definitions(midi_render_tests PRIVATE TICKHOST_BINARY="$<TARGET_FILE:tickhost>"
  TICKHOST_EXAMPLES="${CMAKE_SOURCE_DIR}/examples")
add_dependencies(midi_render_tests tickhost)
gtest_discover_tests(midi_render_tests)
