# The LV2 instrument: a lilv host loads the bundle from the build tree and plays it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)

add_executable(lv2_tests lv2_host.cpp lv2_plugin_test.cpp lv2_bend_test.cpp lv2_controller_test.cpp
  lv2_preset_test.cpp lv2_tuning_test.cpp lv2_density_test.cpp lv2_notify_test.cpp)
target_compile_definitions(lv2_tests PRIVATE
  MORVENDA_LV2_BUNDLE="${MORVENDA_LV2_BUNDLE}"
  MORVENDA_LV2_URI="urn:zt:morvenda2")
target_link_libraries(lv2_tests PRIVATE PkgConfig::LILV morvenda_lv2 hosted_machine hostkit GTest::gtest_main)
add_dependencies(lv2_tests morvenda2_lv2)
# Damaged and lying atoms, each at the end of a buffer of exactly its size.
target_sources(lv2_tests PRIVATE lv2_atom_test.cpp)
gtest_discover_tests(lv2_tests)

# The window's view, drawn into an image: no display needed.
if(TARGET morvenda_lv2_view)
  add_executable(lv2_ui_view_tests lv2_ui_view_test.cpp lv2_ui_meter_test.cpp lv2_ui_files_test.cpp
    lv2_ui_tuning_test.cpp)
  target_link_libraries(lv2_ui_view_tests PRIVATE morvenda_lv2_view GTest::gtest_main)
  gtest_discover_tests(lv2_ui_view_tests)
endif()

# The plug-in and `tickhost render FILE.mid` play the same events as the same samples.
add_executable(lv2_midi_file_tests lv2_host.cpp tickhost_cli.cpp lv2_midi_file_test.cpp)
target_compile_definitions(lv2_midi_file_tests PRIVATE
  MORVENDA_LV2_BUNDLE="${MORVENDA_LV2_BUNDLE}"
  MORVENDA_LV2_URI="urn:zt:morvenda2"
  TICKHOST_BINARY="$<TARGET_FILE:tickhost>")
target_link_libraries(lv2_midi_file_tests PRIVATE PkgConfig::LILV tickhost_core hosted_machine GTest::gtest_main)
add_dependencies(lv2_midi_file_tests morvenda2_lv2 tickhost)
gtest_discover_tests(lv2_midi_file_tests)

add_test(NAME lv2_exports_only_descriptor
  COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:morvenda2_lv2> -DEXPECTED=lv2_descriptor
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.cmake)

# Replacing the allocator conflicts with the sanitizers' own, so this one runs in the plain build.
if(NOT MORVENDA_SANITIZE)
  add_executable(lv2_realtime_tests lv2_host.cpp lv2_realtime_test.cpp realtime_watch.cpp)
  target_compile_definitions(lv2_realtime_tests PRIVATE
    MORVENDA_LV2_BUNDLE="${MORVENDA_LV2_BUNDLE}"
    MORVENDA_LV2_URI="urn:zt:morvenda2")
  target_include_directories(lv2_realtime_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(lv2_realtime_tests PRIVATE formats PkgConfig::LILV GTest::gtest_main ${CMAKE_DL_LIBS})
  add_dependencies(lv2_realtime_tests morvenda2_lv2)
  gtest_discover_tests(lv2_realtime_tests)
endif()

# 100 instance cycles, each loading and unloading the bundle's library, lose nothing: under
# valgrind in the plain build (the bundle with its own C++ runtime), under LeakSanitizer in the
# sanitizer build.
add_executable(lv2_instance_cycles lv2_instance_cycles.c)
target_link_libraries(lv2_instance_cycles PRIVATE PkgConfig::LILV ${CMAKE_DL_LIBS})
add_dependencies(lv2_instance_cycles morvenda2_lv2)
if(MORVENDA_SANITIZE)
  add_test(NAME lv2_instance_cycles_lose_nothing
    COMMAND lv2_instance_cycles $<TARGET_FILE:morvenda2_lv2> 100)
else()
  find_program(VALGRIND valgrind)
  if(VALGRIND)
    add_test(NAME lv2_instance_cycles_lose_nothing
      COMMAND ${VALGRIND} --quiet --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all
              --error-exitcode=1 $<TARGET_FILE:lv2_instance_cycles> $<TARGET_FILE:morvenda2_lv2> 100)
  else()
    message(STATUS "valgrind not found: lv2_instance_cycles_lose_nothing is left out")
  endif()
endif()
