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

# Shell completion, printed the same way by corvane --completion SHELL from
# the command, option and method tables; named as each shell looks it up.
set(CORVANE_COMPLETION_FILES)
foreach(shell_file IN ITEMS "bash;bash/corvane" "zsh;zsh/_corvane")
  list(GET shell_file 0 shell)
  list(GET shell_file 1 file)
  set(script ${PROJECT_BINARY_DIR}/completion/${file})
  add_custom_command(OUTPUT ${script}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/completion/${shell}
    COMMAND sh -c "\"$1\" --completion $2 > \"$3\"" sh $<TARGET_FILE:corvane_cli> ${shell} ${script}
    DEPENDS corvane_cli
    VERBATIM)
  list(APPEND CORVANE_COMPLETION_FILES ${script})
endforeach()
add_custom_target(corvane_completion ALL DEPENDS ${CORVANE_COMPLETION_FILES})
