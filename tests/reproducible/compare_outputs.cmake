# compare_outputs(<first dir> <second dir> <vofdump> <files...>): the files
# (paths relative to both folders) must be equal byte for byte. The first
# that differs stops the run naming it; for a VOF file the difference of
# the two vofdump listings is shown too. Included by the tests that build
# an output twice and compare.
function(compare_outputs first second vofdump)
  foreach(f ${ARGN})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first}/${f} ${second}/${f}
                    RESULT_VARIABLE differ)
    if(differ EQUAL 0)
      continue()
    endif()
    set(shown "")
    if(f MATCHES "\\.vof$" AND vofdump)
      execute_process(COMMAND ${vofdump} ${first}/${f} OUTPUT_FILE ${first}/${f}.dump ERROR_QUIET)
      execute_process(COMMAND ${vofdump} ${second}/${f} OUTPUT_FILE ${second}/${f}.dump ERROR_QUIET)
      find_program(diff_program diff)
      if(diff_program)
        execute_process(COMMAND ${diff_program} ${first}/${f}.dump ${second}/${f}.dump
                        OUTPUT_VARIABLE shown)
        string(LENGTH "${shown}" length)
        if(length GREATER 4000)
          string(SUBSTRING "${shown}" 0 4000 shown)
          string(APPEND shown "\n...")
        endif()
        set(shown "\nvofdump difference:\n${shown}")
      endif()
    endif()
    message(FATAL_ERROR "not reproducible: ${f} differs between ${first} and ${second}${shown}")
  endforeach()
endfunction()

# Run as a script (-DFIRST= -DSECOND= -DFILES= [-DVOFDUMP=]): compares.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  string(REPLACE "," ";" files "${FILES}")
  compare_outputs(${FIRST} ${SECOND} "${VOFDUMP}" ${files})
endif()
