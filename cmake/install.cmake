# What `cmake --install` puts where, in the usual GNU layout:
#   bin/                  Dravik, pmftool, uploadws-server, kalmet
#   lib/vardo/            Glypter.so and Kalmet.so: loaded by path (a print
#                         driver names the plug-in, installer scripts load
#                         Kalmet), never linked, so they stay out of the
#                         linker's folders and carry no lib prefix
#   lib/vardo/Vardo Shared/
#                         where the separate trace library VardoLog.so goes:
#                         the folder Dravik looks in when no registry file
#                         names another (it is not part of this project)
#   share/man/man1/       a page for every program
#   share/doc/vardo/      README, the tools' READMEs, an example registry file
# The registry file is an example only: installing it as /etc/vardo/registry.reg
# would change what every user's browser association says.
#
# Windows builds install the same targets flat into one folder, the way they
# are shipped (see cmake/packaging.cmake).
include(GNUInstallDirs)

set(VARDO_INSTALL_PRIVATE_LIBDIR "lib/vardo" CACHE STRING
    "Folder under the prefix for the libraries loaded by path (Glypter, Kalmet)")
set(VARDO_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/vardo")

if(WIN32)
  foreach(target Dravik pmftool kalmet)
    if(TARGET ${target})
      install(TARGETS ${target} RUNTIME DESTINATION . COMPONENT programs)
    endif()
  endforeach()
  foreach(target Glypter Kalmet)
    if(TARGET ${target})
      install(TARGETS ${target} RUNTIME DESTINATION . LIBRARY DESTINATION . COMPONENT programs)
    endif()
  endforeach()
  # The text on where each file goes, without the paragraphs of files this
  # build does not make.
  file(READ ${PROJECT_SOURCE_DIR}/doc/windows/WHERE-EACH-FILE-GOES.txt where)
  set(missing_files)
  foreach(pair "Kalmet:Kalmet.dll" "kalmet:kalmet.exe" "pmftool:pmftool.exe")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 target)
    list(GET pair 1 file_name)
    if(NOT TARGET ${target})
      list(APPEND missing_files ${file_name})
    endif()
  endforeach()
  foreach(file_name ${missing_files})
    string(REGEX REPLACE "\n${file_name} [^\n]*\n( [^\n]*\n)*\n" "\n" where "${where}")
  endforeach()
  # Line ends as Notepad expects them.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/WHERE-EACH-FILE-GOES.txt CONTENT "${where}" @ONLY
       NEWLINE_STYLE WIN32)
  install(FILES ${CMAKE_BINARY_DIR}/WHERE-EACH-FILE-GOES.txt DESTINATION . COMPONENT programs)
  return()
endif()

foreach(target Dravik pmftool uploadws-server kalmet)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  endif()
endforeach()
foreach(target Glypter Kalmet)
  if(TARGET ${target})
    install(TARGETS ${target} LIBRARY DESTINATION ${VARDO_INSTALL_PRIVATE_LIBDIR}
            COMPONENT programs)
  endif()
endforeach()
# Empty until the trace library is put there.
install(DIRECTORY DESTINATION "${VARDO_INSTALL_PRIVATE_LIBDIR}/Vardo Shared" COMPONENT programs)

# Man pages, with the release's version put in, compressed as Debian ships
# them when gzip is at hand; <build>/man holds them for `man -l`.
file(GLOB vardo_man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/man/*.1.in)
find_program(VARDO_GZIP gzip)
foreach(source ${vardo_man_sources})
  get_filename_component(name ${source} NAME_WLE)
  set(page ${CMAKE_BINARY_DIR}/man/${name})
  configure_file(${source} ${page} @ONLY)
  if(VARDO_GZIP)
    set(packed ${page}.gz)
    add_custom_command(OUTPUT ${packed}
                       COMMAND ${VARDO_GZIP} -9 -n -c ${page} > ${packed}
                       DEPENDS ${page} VERBATIM)
    list(APPEND vardo_packed_pages ${packed})
    install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  endif()
endforeach()
if(vardo_packed_pages)
  add_custom_target(vardo_man_pages ALL DEPENDS ${vardo_packed_pages})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/doc/examples/registry.reg
        DESTINATION ${VARDO_INSTALL_DOCDIR}/examples COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VARDO_INSTALL_DOCDIR}
        COMPONENT programs)
foreach(tool pmftool uploadws-server kalmet)
  if(TARGET ${tool} AND EXISTS ${PROJECT_SOURCE_DIR}/tools/${tool}/README.md)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/${tool}/README.md
            DESTINATION ${VARDO_INSTALL_DOCDIR} RENAME README.${tool}.md COMPONENT programs)
  endif()
endforeach()
if(TARGET Kalmet AND EXISTS ${PROJECT_SOURCE_DIR}/servicemgr/README.md)
  install(FILES ${PROJECT_SOURCE_DIR}/servicemgr/README.md DESTINATION ${VARDO_INSTALL_DOCDIR}
          RENAME README.Kalmet-library.md COMPONENT programs)
endif()

# The demo, run from the installed programs: PREFIX/share/vardo/demo.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/demo-run DESTINATION ${CMAKE_INSTALL_DATADIR}/vardo
        RENAME demo COMPONENT programs)
