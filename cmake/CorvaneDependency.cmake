# corvane_dependency(<package> [COMPONENTS c...] TARGET <target> [PUBLIC]
#                    [PC <pkg-config module>] [LIBS_PRIVATE flags...])
#
# One library dependency, said once: finds the package, records the target
# that client/ links to the library, the find_dependency line of
# CorvaneConfig.cmake and the Requires.private module (or linker flags) of corvane.pc.
# Call it from the top-level CMakeLists before add_subdirectory(client).
function(corvane_dependency package)
  cmake_parse_arguments(D "PUBLIC" "TARGET;PC" "COMPONENTS;LIBS_PRIVATE" ${ARGN})
  if(NOT D_TARGET)
    message(FATAL_ERROR "corvane_dependency(${package}) needs a TARGET")
  endif()
  set(find_args ${package})
  if(D_COMPONENTS)
    list(APPEND find_args COMPONENTS ${D_COMPONENTS})
  endif()
  find_package(${find_args} REQUIRED)

  if(D_PUBLIC)
    list(APPEND CORVANE_PUBLIC_LINKS ${D_TARGET})
  else()
    list(APPEND CORVANE_PRIVATE_LINKS ${D_TARGET})
  endif()
  list(JOIN find_args " " find_line)
  string(APPEND CORVANE_FIND_DEPENDENCIES "find_dependency(${find_line})\n")
  if(D_PC)
    list(APPEND CORVANE_PC_REQUIRES ${D_PC})
  endif()
  list(APPEND CORVANE_PC_LIBS ${D_LIBS_PRIVATE})

  foreach(var CORVANE_PUBLIC_LINKS CORVANE_PRIVATE_LINKS CORVANE_FIND_DEPENDENCIES
              CORVANE_PC_REQUIRES CORVANE_PC_LIBS)
    set(${var} "${${var}}" PARENT_SCOPE)
  endforeach()
endfunction()
