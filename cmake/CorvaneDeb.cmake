# The Debian package (`make package`, scripts/build-package): everything the
# install rules install, with the files Debian asks of every package in
# /usr/share/doc/corvane. CPack writes it; `cpack -G DEB` in a build
# configured with CMAKE_INSTALL_PREFIX=/usr.

set(CORVANE_DEB_MAINTAINER
  "Corvane maintainers <maintainers@users.noreply.c-seed-49f6ecd4.example>"
  CACHE STRING "The Maintainer field of the Debian package")
string(REGEX REPLACE ".*<(.*)>.*" "\\1" CORVANE_DEB_EMAIL "${CORVANE_DEB_MAINTAINER}")
set(CORVANE_DEB_RELEASE 1)
set(CORVANE_DEB_VERSION ${PROJECT_VERSION}-${CORVANE_DEB_RELEASE})
# SOURCE_DATE_EPOCH, when set, fixes the date, so the package can be rebuilt
# byte for byte.
string(TIMESTAMP CORVANE_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP CORVANE_DEB_YEAR "%Y" UTC)

set(CORVANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/corvane)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in
  ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
  ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian @ONLY)
# gzip -n: no name or time stamp inside, as Debian wants.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND gzip -9nkf ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian
  VERBATIM)
add_custom_target(corvane_deb_changelog ALL
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
  ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
  DESTINATION ${CORVANE_DOC_DIR})

# Manual pages and shell completion, made by the programs themselves at build
# time (cmake/CorvaneMan.cmake).
if(TARGET corvane_man_pages)
  install(FILES ${PROJECT_BINARY_DIR}/man/corvane.1.gz ${PROJECT_BINARY_DIR}/man/corvane-sandbox.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET corvane_completion)
  install(FILES ${PROJECT_BINARY_DIR}/completion/bash/corvane
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${PROJECT_BINARY_DIR}/completion/zsh/_corvane
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CORVANE_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client library and command-line tool for the Flickr API")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Corvane is a C++20 client for the Flickr REST API: signed REST calls (MD5
signatures or OAuth 1.0a), the browser login, result objects that load missing
values on demand, and photo upload.
.
This package holds the command-line tool corvane, corvane-sandbox (a local
stand-in of the service on 127.0.0.1, for trying everything without an API
key), the static library with its headers, and its CMake package files and
pkg-config file for building programs against it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CORVANE_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
