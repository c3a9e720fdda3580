# Pictures and wavetables: cairo draws and writes PNG, SVG and PDF, FFTW's float real transforms
# give the spectra and the resampled cycles. Included from tickhost's folder after tickhost itself.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-png cairo-svg cairo-pdf fontconfig)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)

# The sheets, independent of any machine: the pictures module that tickhost's plot and render
# --plot open links them, and so do tests.
add_library(tickhost_picture STATIC pictures/picture_file.cpp pictures/fftw_transform.cpp
  pictures/picture_sheet.cpp)
target_link_libraries(tickhost_picture PUBLIC tickhost_sheet tickhost_output morvenda_analysis PkgConfig::CAIRO PkgConfig::FFTW3F
  PkgConfig::SNDFILE)
set_target_properties(tickhost_picture PROPERTIES POSITION_INDEPENDENT_CODE ON)
tickhost_module(tickhost-pictures pictures/pictures_module.cpp)
target_link_libraries(tickhost-pictures PRIVATE tickhost_picture)
