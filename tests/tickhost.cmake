# tickhost: the song format, and the host's renders, errors and files as a user meets them.
add_executable(tickhost_song_tests ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_song_test.cpp)
target_link_libraries(tickhost_song_tests PRIVATE formats hosted_machine GTest::gtest_main)
gtest_discover_tests(tickhost_song_tests)

# Machine libraries a host must refuse or survive, one source built several ways.
foreach(fake no_exports only_get_info only_create_machine wrong_version no_machine)
  add_library(tickhost_fake_${fake} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_fake_machine.cpp)
  string(TOUPPER ${fake} variant)
  target_compile_definitions(tickhost_fake_${fake} PRIVATE FAKE_${variant})
  target_include_directories(tickhost_fake_${fake} PRIVATE ${CMAKE_SOURCE_DIR})
endforeach()

add_executable(tickhost_tests ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_cli.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_render_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_output_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_tuning_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_input_test.cpp)
target_link_libraries(tickhost_tests PRIVATE tickhost_core hosted_machine GTest::gtest_main)
target_compile_definitions(tickhost_tests PRIVATE
  TICKHOST_BINARY="$<TARGET_FILE:tickhost>"
  TICKHOST_EXAMPLES="${CMAKE_SOURCE_DIR}/examples"
  TICKHOST_BUILD_DIR="${CMAKE_BINARY_DIR}"
  WAVETABLES_BINARY="$<TARGET_FILE:morvenda-wavetables>"
  FAKE_NO_EXPORTS="$<TARGET_FILE:tickhost_fake_no_exports>"
  FAKE_WRONG_VERSION="$<TARGET_FILE:tickhost_fake_wrong_version>"
  FAKE_NO_MACHINE="$<TARGET_FILE:tickhost_fake_no_machine>")
add_dependencies(tickhost_tests tickhost tickhost_fake_no_exports tickhost_fake_wrong_version
  tickhost_fake_no_machine morvenda-wavetables)
gtest_discover_tests(tickhost_tests)

# The one loader of every command, through the host driver and through tickhost from a folder.
add_executable(tickhost_loader_tests ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_loader_test.cpp)
target_link_libraries(tickhost_loader_tests PRIVATE hostkit GTest::gtest_main)
target_compile_definitions(tickhost_loader_tests PRIVATE
  TICKHOST_BINARY="$<TARGET_FILE:tickhost>"
  MORVENDA_MACHINE_PATH="$<TARGET_FILE:morvenda2>"
  FAKE_NO_EXPORTS="$<TARGET_FILE:tickhost_fake_no_exports>"
  FAKE_ONLY_GET_INFO="$<TARGET_FILE:tickhost_fake_only_get_info>"
  FAKE_ONLY_CREATE_MACHINE="$<TARGET_FILE:tickhost_fake_only_create_machine>")
add_dependencies(tickhost_loader_tests tickhost tickhost_fake_no_exports tickhost_fake_only_get_info
  tickhost_fake_only_create_machine)
gtest_discover_tests(tickhost_loader_tests)

# The modules tickhost opens to play and to draw: what runs without them, what each command loads,
# and the refusals of a missing, broken or foreign module, with a copy of tickhost in a folder of
# its own.
foreach(fake module dependency needs_dependency)
  if(fake STREQUAL "dependency")
    add_library(tickhost_fake_${fake} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_fake_module.cpp)
  else()
    add_library(tickhost_fake_${fake} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_fake_module.cpp)
  endif()
  string(TOUPPER ${fake} variant)
  target_compile_definitions(tickhost_fake_${fake} PRIVATE FAKE_${variant})
  target_include_directories(tickhost_fake_${fake} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(tickhost_fake_${fake} PROPERTIES CXX_VISIBILITY_PRESET hidden)
endforeach()
# Without a search path to its dependency's folder, the dynamic loader cannot find that library.
target_link_libraries(tickhost_fake_needs_dependency PRIVATE tickhost_fake_dependency)
set_target_properties(tickhost_fake_needs_dependency PROPERTIES SKIP_BUILD_RPATH TRUE)
add_executable(tickhost_module_tests ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_cli.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_module_test.cpp)
target_link_libraries(tickhost_module_tests PRIVATE tickhost_core GTest::gtest_main)
target_compile_definitions(tickhost_module_tests PRIVATE
  TICKHOST_BINARY="$<TARGET_FILE:tickhost>"
  TICKHOST_MODULES_FROM_BIN="${TICKHOST_MODULES_FROM_BIN}"
  MORVENDA_MACHINE_PATH="$<TARGET_FILE:morvenda2>"
  PLAY_MODULE="$<TARGET_FILE:tickhost-play>"
  PICTURES_MODULE="$<TARGET_FILE:tickhost-pictures>"
  FAKE_NO_EXPORTS="$<TARGET_FILE:tickhost_fake_no_exports>"
  FAKE_MODULE="$<TARGET_FILE:tickhost_fake_module>"
  FAKE_NEEDS_DEPENDENCY="$<TARGET_FILE:tickhost_fake_needs_dependency>"
  FAKE_DEPENDENCY_FILE="$<TARGET_FILE_NAME:tickhost_fake_dependency>")
add_dependencies(tickhost_module_tests tickhost tickhost_fake_no_exports tickhost_fake_module
  tickhost_fake_needs_dependency)
gtest_discover_tests(tickhost_module_tests)

# The JACK client the playing tests record with, in place of a sound card.
find_package(PkgConfig REQUIRED)
pkg_check_modules(JACK_CLIENT REQUIRED IMPORTED_TARGET jack)

# The player: its engine, positions and terminal without a sound card.
add_library(play_songs STATIC ${CMAKE_CURRENT_SOURCE_DIR}/play_songs.cpp)
target_link_libraries(play_songs PUBLIC tickhost_core hosted_machine GTest::gtest)
add_executable(tickhost_play_tests ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_play_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_play_midi_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_density_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_play_kinds_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/conductor_test.cpp)
target_link_libraries(tickhost_play_tests PRIVATE play_songs GTest::gtest_main)
gtest_discover_tests(tickhost_play_tests)
# The callback's real-time rules; the allocator it replaces is the sanitizers', so plain builds only.
if(NOT MORVENDA_SANITIZE)
  add_executable(play_realtime_tests ${CMAKE_CURRENT_SOURCE_DIR}/play_realtime_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/realtime_watch.cpp ${CMAKE_CURRENT_SOURCE_DIR}/jack_recorder.cpp)
  target_link_libraries(play_realtime_tests PRIVATE play_songs tickhost_sound PkgConfig::JACK_CLIENT GTest::gtest_main)
  gtest_discover_tests(play_realtime_tests PROPERTIES RUN_SERIAL TRUE SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()

# Playing through a JACK server with a recording client; skipped when no server runs.
add_executable(tickhost_play_cli_tests ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_play_cli_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/jack_recorder.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tickhost_cli.cpp)
target_link_libraries(tickhost_play_cli_tests PRIVATE play_songs PkgConfig::JACK_CLIENT GTest::gtest_main)
target_compile_definitions(tickhost_play_cli_tests PRIVATE TICKHOST_BINARY="$<TARGET_FILE:tickhost>")
add_dependencies(tickhost_play_cli_tests tickhost)
# Alone: each plays in real time, and a loaded machine makes a server miss its deadlines.
gtest_discover_tests(tickhost_play_cli_tests PROPERTIES RUN_SERIAL TRUE SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

