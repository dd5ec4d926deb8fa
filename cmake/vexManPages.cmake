# Writes vexhost.1 and vexpal.1 into VEX_MAN_DIR from the installed programs in VEX_MAN_BIN,
# with help2man. Run by `cmake --install`; without help2man it says so and installs none.
find_program(VEX_HELP2MAN help2man)
if(NOT VEX_HELP2MAN)
  message(WARNING "help2man not found: no man pages installed (apt-get install help2man)")
  return()
endif()
file(MAKE_DIRECTORY "${VEX_MAN_DIR}")
set(vex_man_vexhost "render an effect module through the reference host engine")
set(vex_man_vexpal "make and preview palette files for the plasma effect")
foreach(program vexhost vexpal)
  set(page "${VEX_MAN_DIR}/${program}.1")
  message(STATUS "Installing: ${page}")
  # A fixed width, so that the page does not depend on the terminal install ran in.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env COLUMNS=80
            ${VEX_HELP2MAN} --no-info --no-discard-stderr --name "${vex_man_${program}}"
            --output "${page}" "${VEX_MAN_BIN}/${program}"
    RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man failed for ${program}: ${error}")
  endif()
endforeach()
