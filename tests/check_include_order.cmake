# The folders in their order of dependence: each one includes only the folders before it (and
# itself), so that wavetable/ and output/ can be tested alone, a voice knows no machine and the
# machine no entry point. hostkit/ sees only host/ of the engine and none of the programs above
# it: what a host needs comes from the description or the host interface. The readers of outside
# files and the conductor sit on the host kit, tickhost and the LV2 instrument on them; tickhost
# reaches machines only through the loader, so it too sees no folder of the engine but host/.
# Run as: cmake -DSOURCE_DIR=... -P check_include_order.cmake
cmake_minimum_required(VERSION 3.20)
set(engine host wavetable output voice machine entry)
set(above formats conductor analysis tickhost lv2 tools tests bench fuzz examples web)
set(sees_host host)
set(sees_wavetable host wavetable)
set(sees_output host output)
set(sees_voice host wavetable output voice)
set(sees_machine host wavetable output voice machine)
set(sees_entry ${engine})
# maths/ holds the engine's own elementary functions: it includes nothing of the engine, and every
# engine folder may use it.
set(sees_maths maths)
foreach(folder ${engine})
  list(APPEND sees_${folder} maths)
endforeach()
list(PREPEND engine maths)
set(sees_formats host hostkit formats)
set(sees_conductor host hostkit formats conductor)
# A render's picture as data knows no other folder: whoever draws it hands it an FFT.
set(sees_analysis analysis)
set(sees_tickhost host hostkit formats conductor analysis tickhost)
set(sees_lv2 ${engine} hostkit formats lv2)
# The web page's engine plays the machine itself, as the LV2 instrument does, with its control table,
# and renders songs through the conductor, as tickhost does.
set(sees_web ${engine} hostkit formats conductor analysis lv2 web)

set(faults "")
foreach(folder ${engine} hostkit formats conductor analysis tickhost lv2 web)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    file(READ ${SOURCE_DIR}/${source} text)
    string(REGEX MATCHALL "(^|\n)[ \t]*#[ \t]*include[ \t]*\"[^\"]*\"" includes "${text}")
    foreach(include IN LISTS includes)
      # Its line: one after the line breaks before it, the one it was matched with included.
      string(FIND "${text}" "${include}" at)
      string(SUBSTRING "${text}" 0 ${at} before)
      string(REGEX MATCHALL "\n" breaks "${before}${include}")
      list(LENGTH breaks number)
      math(EXPR number "${number} + 1")
      string(REGEX MATCH "\"([^\"]*)\"" quoted "${include}")
      set(included ${CMAKE_MATCH_1})
      if(NOT included MATCHES "^([^/]+)/")
        list(APPEND faults "${source}:${number}: includes \"${included}\" without its folder")
        continue()
      endif()
      set(target ${CMAKE_MATCH_1})
      if(folder STREQUAL "hostkit")
        if(target IN_LIST above OR (target IN_LIST engine AND NOT target STREQUAL "host"))
          list(APPEND faults "${source}:${number}: includes ${included}, but hostkit/ sees only host/ of the engine and no folder above it")
        endif()
      elseif(NOT target IN_LIST sees_${folder})
        string(REPLACE ";" "/ " seen "${sees_${folder}}")
        list(APPEND faults "${source}:${number}: includes ${included}, but ${folder}/ sees only ${seen}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n" faults "${faults}")
  message("${faults}")
  message(FATAL_ERROR "${count} includes against the folders' order")
endif()
