# A file compiled for a wider instruction set (AVX-512, AVX2) shares no code with the others: it
# defines no weak or unique symbol (an inline function or template the linker could pick for every
# file, so that a processor without that set would run its copy). Its own entry points are strong
# symbols, called only once the processor was found to have the set.
execute_process(COMMAND nm --defined-only ${ARCHIVE} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${ARCHIVE}")
endif()
string(REGEX MATCH "\n${OBJECT}:\n[^\n]*(\n[^\n]+)*" section "\n${symbols}")
if(section STREQUAL "")
  message(FATAL_ERROR "${ARCHIVE} holds no ${OBJECT}")
endif()
string(REGEX MATCHALL "\n[0-9a-f]+ [VWuiv] [^\n]+" shared "${section}")
# The unwinder's pointer to the personality routine is data every file may carry, not code.
list(FILTER shared EXCLUDE REGEX " DW\\.ref\\.__gxx_personality_v0$")
if(shared)
  message(FATAL_ERROR "${OBJECT} defines symbols other files may link to:${shared}")
endif()
