# Project-wide build settings and helpers.

add_library(vardo_warnings INTERFACE)
target_compile_options(vardo_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                       -Wno-missing-field-initializers)
if(VARDO_WERROR)
  target_compile_options(vardo_warnings INTERFACE -Werror)
endif()

# Fuzz builds instrument every library, so the fuzzers see coverage inside the
# code they drive and not only in their own entry points.
if(VARDO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Shared modules are linked with every symbol resolved, so a missing one fails
# the build rather than the load; not in fuzz builds, where clang leaves the
# sanitizer runtime to the fuzzer executable that loads the module.
set(VARDO_NO_UNDEFINED -Wl,--no-undefined)
if(VARDO_FUZZ)
  set(VARDO_NO_UNDEFINED "")
endif()

if(VARDO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The platform backend folder for this system: the build picks it, so no
# subsystem code needs to ask which system it runs on.
if(WIN32)
  set(VARDO_BACKEND win32)
else()
  set(VARDO_BACKEND posix)
endif()

# Marks a function a test library exports, in the object format's own way.
if(WIN32)
  add_compile_definitions("VARDO_EXPORT=__declspec(dllexport)")
else()
  add_compile_definitions("VARDO_EXPORT=__attribute__((visibility(\"default\")))")
endif()

if(WIN32 AND MINGW)
  # Everything static, the compiler's run-time and threads included, so that
  # a program or library built here needs nothing but the system's own DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  set(ZLIB_USE_STATIC_LIBS ON)
  # Tests of a cross build run under Wine, through a wrapper that keeps one
  # private prefix and one Wine server for the whole test run.
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR
     AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(VARDO_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run ${VARDO_WINE_STATE})
  endif()
endif()

# vardo_add_library(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A subsystem library with its public headers in include/.
function(vardo_add_library name)
  cmake_parse_arguments(A "SHARED;STATIC" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(kind STATIC)
  if(A_SHARED)
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE vardo_warnings ${A_PRIVATE_DEPS})
endfunction()

# vardo_add_native(port SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# The native backend of one port (or of a small group of ports):
# platform_native_<port>. Every backend folder defines the same set of names,
# so a deliverable names the ports it uses and links those backends alone.
function(vardo_add_native port)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(platform_native_${port} STATIC ${A_SOURCES})
  target_include_directories(platform_native_${port} PRIVATE ${PROJECT_SOURCE_DIR}/platform/src
                             ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(platform_native_${port} PUBLIC platform ${A_DEPS}
                        PRIVATE vardo_warnings ${A_PRIVATE_DEPS})
endfunction()

# vardo_add_test(name SOURCES ... [DEPS ...] [LABELS ...] [POSIX_ONLY])
# One GoogleTest executable; its cases are found when CTest runs, so a build
# never has to execute test binaries. POSIX_ONLY: the test needs what only
# the POSIX systems have (fork, /proc, the Linux reference server, Linux
# oracles) and is not built for Windows; a caller that adds to the target
# checks `if(TARGET name)`.
function(vardo_add_test name)
  if(NOT VARDO_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "POSIX_ONLY" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(A_POSIX_ONLY AND WIN32)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest GTest::gtest_main vardo_warnings)
  set(labels unit)
  if(A_LABELS)
    set(labels ${A_LABELS})
  endif()
  set(properties LABELS "${labels}" TIMEOUT 600)
  if(VARDO_WINE_STATE)
    list(APPEND properties FIXTURES_REQUIRED wine)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${properties})
endfunction()

# Under Wine: the prefix and the server come up before the first test (the
# wrapper also makes them on demand, for the listing of test cases) and go
# down after the last, so nothing is left running.
function(vardo_add_wine_fixture)
  if(NOT VARDO_TESTS OR NOT VARDO_WINE_STATE)
    return()
  endif()
  add_test(NAME wine.start COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run ${VARDO_WINE_STATE} --start)
  add_test(NAME wine.stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run ${VARDO_WINE_STATE} --stop)
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine LABELS wine TIMEOUT 300)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine TIMEOUT 120)
endfunction()

# vardo_add_fuzzer(name SOURCES ... DEPS ... [CORPUS dir] [MAX_LEN bytes])
# With VARDO_FUZZ: a libFuzzer executable, listed for scripts/fuzz in
# <build>/fuzz-targets/<name> (binary, corpus, longest input). Otherwise: the
# same target file linked with a small driver that replays every file of the
# corpus folder (and any files given on its command line), registered as a
# CTest test, so whatever a campaign kept stays checked in every build.
function(vardo_add_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS;MAX_LEN" "SOURCES;DEPS" ${ARGN})
  if(NOT A_MAX_LEN)
    set(A_MAX_LEN 65536)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} vardo_warnings)
  if(VARDO_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}
         CONTENT "$<TARGET_FILE:${name}>\n${A_CORPUS}\n${A_MAX_LEN}\n")
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(VARDO_TESTS AND A_CORPUS)
      add_test(NAME fuzz_replay.${name} COMMAND ${name} ${A_CORPUS})
      set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
      if(VARDO_WINE_STATE)
        set_tests_properties(fuzz_replay.${name} PROPERTIES FIXTURES_REQUIRED wine)
      endif()
    endif()
  endif()
endfunction()
