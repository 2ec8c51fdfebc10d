# The packages users install, made by CPack from the install rules
# (cmake/install.cmake):
#   Linux:   vardo_<version>_<arch>.deb, installed under /usr; its
#            dependencies come from the binaries through dpkg-shlibdeps
#   Windows: vardo-<version>-windows-<arch>.zip with the programs, the
#            libraries and a text on where each goes
# scripts/package makes both; the files land in <build>/packages.
set(CPACK_PACKAGE_NAME vardo)
set(CPACK_PACKAGE_VENDOR "Vardo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "document-delivery desktop tools: uploader, font subsetting, services")
set(CPACK_PACKAGE_CONTACT "Vardo developers <vardo-devel@localhost>")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vardo-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # CPack indents every line itself.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Dravik uploads spooled print documents to a FileUploadWS server in chunks and
opens the server's wizard page in the browser; Glypter.so, a submit plug-in,
subsets the TrueType fonts a document embeds; Kalmet.so and the kalmet tool
manage systemd services for installer scripts; pmftool inspects, builds and
shrinks printer meta files; uploadws-server is the reference server for demos
and tests. The demo runs as /usr/share/vardo/demo.")
  # Dialogs, the desktop's browser, and the fonts the demo embeds.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-dejavu-core, fonts-liberation")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zenity")
endif()

include(CPack)
