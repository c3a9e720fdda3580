# Pictures and wavetables: cairo draws and writes PNG, SVG and PDF, FFTW's float real transforms
# give the spectra and the resampled cycles. Included from tickhost's folder after tickhost itself.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-png cairo-svg cairo-pdf fontconfig)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)

# The sheets, independent of any machine: the pictures module that tickhost's plot and render
# --plot open links them, and so do tests.
add_library(tickhost_picture STATIC picture_file.cpp picture_stft.cpp picture_sheet.cpp
  wavetable_export.cpp)
target_link_libraries(tickhost_picture PUBLIC tickhost_sheet tickhost_output PkgConfig::CAIRO PkgConfig::FFTW3F PkgConfig::SNDFILE)
set_target_properties(tickhost_picture PROPERTIES POSITION_INDEPENDENT_CODE ON)
tickhost_module(tickhost-pictures pictures_module.cpp)
target_link_libraries(tickhost-pictures PRIVATE tickhost_picture)

# The wavetable export links the engine for its generator, which tickhost never does.
add_executable(morvenda-wavetables wavetable_export_main.cpp)
target_include_directories(morvenda-wavetables PRIVATE ${CLI11_INCLUDE_DIR})
target_link_libraries(morvenda-wavetables PRIVATE tickhost_picture morvenda_engine)
# Its messages are made printable as tickhost's are.
target_link_libraries(morvenda-wavetables PRIVATE hostkit)
install(TARGETS morvenda-wavetables RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
