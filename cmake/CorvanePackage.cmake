# The installed package: the library, its public headers, CorvaneConfig.cmake
# with its version file (find_package(Corvane 0.2) gives Corvane::corvane) and
# corvane.pc. The programs install their own targets beside their sources.
include(CMakePackageConfigHelpers)

set(CORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvane)

install(TARGETS corvane EXPORT CorvaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/corvane
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT CorvaneTargets NAMESPACE Corvane:: DESTINATION ${CORVANE_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CorvaneConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/CorvaneConfig.cmake
  INSTALL_DESTINATION ${CORVANE_CMAKE_DIR})
# 0.x: a minor version may break the interface, so 0.2 accepts only 0.2.*.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/CorvaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/CorvaneConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/CorvaneConfigVersion.cmake
  DESTINATION ${CORVANE_CMAKE_DIR})

# corvane.pc finds its prefix from its own place, so the tree can be installed
# with `cmake --install --prefix` anywhere and moved.
set(CORVANE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH CORVANE_PC_PREFIX /${CORVANE_PC_DIR} /)
string(REGEX REPLACE "/$" "" CORVANE_PC_PREFIX "\${pcfiledir}/${CORVANE_PC_PREFIX}")
list(JOIN CORVANE_PC_REQUIRES " " CORVANE_PC_REQUIRES)
list(JOIN CORVANE_PC_LIBS " " CORVANE_PC_LIBS)
# A shared libcorvane carries its dependencies; a static one needs them on
# every link, so they are public there. (Asking users for `pkg-config --static`
# instead would pull in libcurl's own static dependencies, which few systems have.)
get_target_property(CORVANE_TYPE corvane TYPE)
if(CORVANE_TYPE STREQUAL "SHARED_LIBRARY")
  set(CORVANE_PC_REQUIRES_KEY "Requires.private")
  set(CORVANE_PC_LIBS_PUBLIC "")
  set(CORVANE_PC_LIBS_PRIVATE "${CORVANE_PC_LIBS}")
else()
  set(CORVANE_PC_REQUIRES_KEY "Requires")
  set(CORVANE_PC_LIBS_PUBLIC " ${CORVANE_PC_LIBS}")
  set(CORVANE_PC_LIBS_PRIVATE "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/corvane.pc.in ${CMAKE_CURRENT_BINARY_DIR}/corvane.pc
  @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/corvane.pc DESTINATION ${CORVANE_PC_DIR})
include(${PROJECT_SOURCE_DIR}/cmake/CorvaneDeb.cmake)
