# Cross-building for Windows with MinGW-w64 (the posix thread model, which
# has std::thread and std::mutex). VARDO_MINGW_ARCH is x86_64 or i686; the
# preset sets it. Expat and GoogleTest for Windows come from the prefix that
# scripts/bootstrap-windows fills; zlib is packaged under /usr/<triple>.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT VARDO_MINGW_ARCH)
  set(VARDO_MINGW_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${VARDO_MINGW_ARCH})
set(_triple ${VARDO_MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

if(NOT VARDO_MINGW_PREFIX)
  if(DEFINED ENV{VARDO_MINGW_PREFIX})
    set(VARDO_MINGW_PREFIX $ENV{VARDO_MINGW_PREFIX})
  else()
    set(VARDO_MINGW_PREFIX /opt/vardo-mingw)
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${VARDO_MINGW_PREFIX}/${VARDO_MINGW_ARCH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only, so that what we build imports nothing but the
# system's own DLLs.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
