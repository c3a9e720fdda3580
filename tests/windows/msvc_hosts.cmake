# The host suites again, with the fixture's call sites (tests/host_calls.cpp) compiled by clang for
# the MSVC ABI, as a Windows host built with MSVC compiles them: each operation, `delete` and each
# field of the machine object is reached as MSVC reaches it (thiscall on x86). The rest of each
# program is MinGW's. The call sites see only the host interface, so no MSVC header is needed;
# include/ stands in for the two C++ headers the interface includes. Included by tests/cross on
# Windows, with its variables.
find_program(MORVENDA_CLANG NAMES clang clang-14 REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(msvc_target i686-pc-windows-msvc)
else()
  set(msvc_target x86_64-pc-windows-msvc)
endif()
set(msvc_calls ${CMAKE_CURRENT_BINARY_DIR}/host_calls_msvc.obj)
add_custom_command(OUTPUT ${msvc_calls}
  COMMAND ${MORVENDA_CLANG} -target ${msvc_target} -std=c++20 -O2 -ffreestanding -fno-exceptions -fno-rtti
          -fno-autolink -Wall -Wextra -Werror -I${PROJECT_SOURCE_DIR} -isystem ${PROJECT_SOURCE_DIR}/tests/windows/include
          -c ${tests}/host_calls.cpp -o ${msvc_calls}
  DEPENDS ${tests}/host_calls.cpp ${tests}/host_calls.h ${PROJECT_SOURCE_DIR}/host/machine_interface.h
  COMMENT "Compiling the test host's call sites for the MSVC ABI (${msvc_target})"
  VERBATIM)
set_source_files_properties(${msvc_calls} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)

add_library(msvc_hosted_machine STATIC ${tests}/hosted_machine.cpp ${tests}/message_box_watch.cpp
            ${PROJECT_SOURCE_DIR}/hostkit/machine_library.cpp ${msvc_calls})
target_include_directories(msvc_hosted_machine PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(msvc_hosted_machine PUBLIC MORVENDA_MACHINE_PATH="$<TARGET_FILE:morvenda2>")
target_link_libraries(msvc_hosted_machine PUBLIC GTest::gtest_main user32)
add_dependencies(msvc_hosted_machine morvenda2)

foreach(program golden_tests host_tests sound_host_tests)
  add_executable(msvc_${program} ${${program}})
  target_link_libraries(msvc_${program} PRIVATE msvc_hosted_machine)
  add_test(NAME msvc_${program} COMMAND msvc_${program})
  # A host that calls the wrong slot crashes; where wine then waits in its crash dialog, this ends it.
  set_tests_properties(msvc_${program} PROPERTIES TIMEOUT 300)
endforeach()

# The DLL as a host's loader sees it: the two entry points alone, by name, and only system DLLs.
add_test(NAME dll_exports_only_entry_points_and_needs_only_system_dlls
  COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:morvenda2> -DOBJDUMP=${CMAKE_OBJDUMP}
          -P ${PROJECT_SOURCE_DIR}/tests/windows/check_dll.cmake)
