# corvane(1) and corvane-sandbox(1): each program prints its page (--man)
# from the tables its --help prints; gzip -9n, as Debian wants, for the
# install rules (cmake/CorvaneDeb.cmake). The roff stays beside, for tests.
function(corvane_man_page target name)
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  add_custom_command(OUTPUT ${page} ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "\"$1\" --man > \"$2\"" sh $<TARGET_FILE:${target}> ${page}
    COMMAND gzip -9nkf ${page}
    DEPENDS ${target}
    VERBATIM)
  set(CORVANE_MAN_FILES ${CORVANE_MAN_FILES} ${page} ${page}.gz PARENT_SCOPE)
endfunction()

set(CORVANE_MAN_FILES)
corvane_man_page(corvane_cli corvane)
corvane_man_page(corvane-sandbox corvane-sandbox)
add_custom_target(corvane_man_pages ALL DEPENDS ${CORVANE_MAN_FILES})
