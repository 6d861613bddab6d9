# files_equal(<a> <b> <var>): var is TRUE when both files exist and have
# the same bytes (compared by their SHA-256 digests, in this process: a
# comparison program a file made the many small item streams slow).
function(files_equal a b var)
  set(equal FALSE)
  if(EXISTS ${a} AND EXISTS ${b})
    file(SHA256 ${a} da)
    file(SHA256 ${b} db)
    if(da STREQUAL db)
      set(equal TRUE)
    endif()
  endif()
  set(${var} ${equal} PARENT_SCOPE)
endfunction()

# compare_outputs(<first dir> <second dir> <vofdump> <files...>): the files
# (paths relative to both folders) must be equal byte for byte. The first
# that differs stops the run naming it; for a VOF file the difference of
# the two vofdump listings is shown too. Included by the tests that build
# an output twice and compare.
function(compare_outputs first second vofdump)
  foreach(f ${ARGN})
    files_equal(${first}/${f} ${second}/${f} equal)
    if(equal)
      continue()
    endif()
    set(shown "")
    find_program(cmp_program cmp)
    if(cmp_program)
      execute_process(COMMAND ${cmp_program} ${first}/${f} ${second}/${f} OUTPUT_VARIABLE where
                      ERROR_VARIABLE where)
      set(shown "\n${where}")
    endif()
    if(f MATCHES "\\.vof$" AND vofdump)
      # The header, the procedures, atoms, modules and dependencies as
      # vofdump lists them (code bytes are not listed: cmp gives the offset).
      foreach(side first second)
        set(listing "")
        foreach(view -h "" -A -M -D)
          execute_process(COMMAND ${vofdump} ${view} ${${side}}/${f} OUTPUT_VARIABLE part ERROR_QUIET)
          string(APPEND listing "${part}")
        endforeach()
        file(WRITE ${${side}}/${f}.dump "${listing}")
      endforeach()
      find_program(diff_program diff)
      if(diff_program)
        execute_process(COMMAND ${diff_program} ${first}/${f}.dump ${second}/${f}.dump
                        OUTPUT_VARIABLE listed)
        string(LENGTH "${listed}" length)
        if(length GREATER 4000)
          string(SUBSTRING "${listed}" 0 4000 listed)
          string(APPEND listed "\n...")
        endif()
        if(listed STREQUAL "")
          set(listed "(the listings agree: the difference is in the code or data bytes)\n")
        endif()
        string(APPEND shown "vofdump difference:\n${listed}")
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
