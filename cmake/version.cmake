# The release's version reaches the programs through one generated header, so
# that what `--version` prints and what the packages are called cannot differ.
# The number itself is set once, in the top project() call.
set(VARDO_VERSION_HEADER_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${VARDO_VERSION_HEADER_DIR}/vardo/version.h @ONLY)
add_library(vardo_version INTERFACE)
target_include_directories(vardo_version INTERFACE ${VARDO_VERSION_HEADER_DIR})

# vardo_use_version(target ...): gives each existing target the header.
function(vardo_use_version)
  foreach(target ${ARGN})
    if(TARGET ${target})
      target_link_libraries(${target} PRIVATE vardo_version)
    endif()
  endforeach()
endfunction()
