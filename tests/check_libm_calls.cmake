# The machine library calls none of the maths library's functions whose last bit differs between
# platforms (sines, arc tangents, powers, exponentials, logarithms, in double and float): its
# sound is the engine's own arithmetic. Left are the ones IEEE 754 defines exactly (sqrt, fmod).
# Run as: cmake -DLIB=... -P check_libm_calls.cmake
set(inexact sin cos tan asin acos atan atan2 sincos sinh cosh tanh asinh acosh atanh exp exp2 exp10 expm1
  log log2 log10 log1p pow cbrt hypot erf erfc lgamma tgamma)
execute_process(COMMAND nm -D --undefined-only ${LIB} OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
set(found "")
foreach(name ${inexact})
  if(undefined MATCHES "[ \t]U[ \t]+(__)?${name}[fl]?(_finite)?(@[^\n]*)?\n")
    list(APPEND found ${CMAKE_MATCH_0})
  endif()
endforeach()
if(found)
  string(REGEX REPLACE "[ \t\n]+" " " found "${found}")
  message(FATAL_ERROR "the machine calls the maths library:${found}")
endif()
