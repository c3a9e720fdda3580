# The engine's own elementary functions against MPFR's correctly rounded values. MPFR serves these
# tests alone; the engine and the machine never link it. The functions give the same bits on every
# target, so the build machine's run suffices: a cross build leaves these out, and the pinned
# sweep of the tables (arithmetic_golden_tests) checks the target.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(MPFR IMPORTED_TARGET mpfr)
  endif()
  if(MPFR_FOUND)
    add_executable(correct_rounding_tests ${CMAKE_CURRENT_SOURCE_DIR}/correct_rounding_test.cpp)
    target_link_libraries(correct_rounding_tests PRIVATE morvenda_engine PkgConfig::MPFR GTest::gtest_main)
    gtest_discover_tests(correct_rounding_tests)
  else()
    message(WARNING "MPFR not found (libmpfr-dev): the correct-rounding tests are not built")
  endif()
endif()

add_test(NAME machine_calls_no_inexact_libm_function
  COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:morvenda2> -P ${CMAKE_CURRENT_SOURCE_DIR}/check_libm_calls.cmake)
