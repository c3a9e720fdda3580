# MIDI: the host kit's player (voice allocation, timing, controllers, bend) and tickhost's MIDI files.
add_executable(midi_tests ${CMAKE_CURRENT_SOURCE_DIR}/midi_note_player_test.cpp)
target_link_libraries(midi_tests PRIVATE hostkit GTest::gtest_main)
gtest_discover_tests(midi_tests)

add_executable(midi_file_tests ${CMAKE_CURRENT_SOURCE_DIR}/midi_file_test.cpp)
target_link_libraries(midi_file_tests PRIVATE tickhost_midi GTest::gtest_main)
gtest_discover_tests(midi_file_tests)
