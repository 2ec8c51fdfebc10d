# Reads Kalmet.dll's export and import tables with the cross toolchain's
# objdump: exactly the ten entry points, by their plain names, and nothing
# imported but the system's own libraries (no compiler run-time DLLs an
# installer would have to ship beside it).
#   cmake -DOBJDUMP=... -DLIBRARY=.../Kalmet.dll -P check_dll_tables.cmake
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${LIBRARY}")
endif()

# The export names follow the "[Ordinal/Name Pointer] Table" heading, one
# "[   n] Name" line each. The brackets go before the text becomes a list:
# CMake does not split a list inside square brackets.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]*\\[[ 0-9]+\\][^\n]*\n)*)" table "${dump}")
string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\][ \t]*" "" names "${CMAKE_MATCH_1}")
string(STRIP "${names}" names)
string(REPLACE "\n" ";" exports "${names}")
list(SORT exports)
set(expected GetServiceState Kalmet_DebugOff Kalmet_DebugOn Kalmet_SetLogFile ServiceCreate
    ServiceRemove ServiceStart ServiceStop StartServiceEx StopServiceEx)
list(SORT expected)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "exports are [${exports}], expected [${expected}]")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(system_libraries kernel32.dll advapi32.dll msvcrt.dll user32.dll ntdll.dll)
foreach(line ${imports})
  string(REGEX REPLACE "^DLL Name: " "" library "${line}")
  string(STRIP "${library}" library)
  string(TOLOWER "${library}" folded)
  list(FIND system_libraries "${folded}" found)
  if(found EQUAL -1 AND NOT folded MATCHES "^api-ms-win-")
    message(FATAL_ERROR "imports ${library}, which is not one of the system's own libraries")
  endif()
endforeach()
message(STATUS "exports: ${exports}; imports: ${imports}")
