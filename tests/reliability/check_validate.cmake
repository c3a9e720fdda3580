# The validator passes this machine and reports each fault of the broken one without dying of it:
# run with -DTICKHOST=... -DMACHINE=... -DBROKEN=...
# A sanitizer build would catch the broken machine's crash itself and exit; the validator is to see
# the signal, as it does in a plain build.
set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:handle_segv=0")
execute_process(COMMAND ${TICKHOST} validate --machine ${MACHINE} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\n0 failed|[0-9]+ passed, 0 failed\n$")
  message(FATAL_ERROR "validate failed on the machine (exit ${rc}):\n${out}")
endif()
execute_process(COMMAND ${TICKHOST} validate --machine ${BROKEN} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "validate passed the broken machine:\n${out}")
endif()
foreach(expected
    "FAIL load: exports only GetInfo and CreateMachine -- also exports BrokenHelper"
    "FAIL lifecycle: track count up and down while voices sound -- crashed"
    "FAIL values: value texts null or terminated for any parameter and value"
    "FAIL rates: 44100 Hz[^\n]*not finite"
    "ok   load: description: every text terminated"
    "[0-9]+ passed, [1-9][0-9]* failed\n$")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "validate did not report \"${expected}\" for the broken machine:\n${out}")
  endif()
endforeach()
