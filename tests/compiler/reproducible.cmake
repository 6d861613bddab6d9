# The stage-0 pipeline gives the same bytes for the same input: compiles a
# source to an item stream and a VOF file in a scratch folder and compares
# them with the ones the build made.
#   cmake -DSWIPL=... -DLOADER=... -DINSTRUCTIONS=... -DREPLAY=... -DSOURCE=...
#         -DITEMS=... -DVOF=... -DSCRATCH=... -P reproducible.cmake
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(
  COMMAND ${SWIPL} -q -g "consult('${LOADER}')" -g stage0_main -t halt
          -- ${INSTRUCTIONS} ${SOURCE} user ${SCRATCH}/again.items
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the stage-0 compiler failed: ${status}")
endif()
execute_process(COMMAND ${REPLAY} ${SCRATCH}/again.items ${SCRATCH}/again.vof RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vrc_replay failed: ${status}")
endif()
foreach(pair "${ITEMS};${SCRATCH}/again.items" "${VOF};${SCRATCH}/again.vof")
  list(GET pair 0 built)
  list(GET pair 1 again)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${built} ${again} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${again} differs from ${built}")
  endif()
endforeach()
