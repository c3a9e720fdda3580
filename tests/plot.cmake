# Pictures and wavetables: the sheet's spectrogram data, the files tickhost plot and
# morvenda-wavetables write, and their errors. expat (which cairo's fontconfig brings along) checks
# that an SVG is well-formed XML.
if(NOT TARGET tickhost_picture)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)

# The web page's transform too, which its picture reads through instead of FFTW.
add_executable(plot_tests ${CMAKE_CURRENT_SOURCE_DIR}/plot_test.cpp ${PROJECT_SOURCE_DIR}/web/engine_transform.cpp)
target_link_libraries(plot_tests PRIVATE morvenda_wavetable_export tickhost_picture tickhost_core morvenda_engine PkgConfig::EXPAT
  GTest::gtest_main)
target_compile_definitions(plot_tests PRIVATE
  TICKHOST_BINARY="$<TARGET_FILE:tickhost>"
  WAVETABLES_BINARY="$<TARGET_FILE:morvenda-wavetables>"
  PLOT_MACHINE_PATH="$<TARGET_FILE:morvenda2>"
  PLOT_EXAMPLES="${CMAKE_SOURCE_DIR}/examples")
add_dependencies(plot_tests tickhost morvenda-wavetables morvenda2)
gtest_discover_tests(plot_tests)
