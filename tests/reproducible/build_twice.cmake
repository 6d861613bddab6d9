# The image pipeline gives the same bytes for the same input: one source
# file through stage 0, then the system's item streams through vrc_replay,
# vof2obj and vrlink, twice, in two scratch folders. The second run differs
# from the first in everything that must not matter: its clock is moved
# ahead (the preloaded clock-shift library), its temporary folder, home
# folder, locale and working folder are others, SOURCE_DATE_EPOCH is unset
# in both, and the source is named by a relative path instead of an
# absolute one. The VOF files, objects and executables must be equal.
#   cmake -DSWIPL= -DLOADER= -DINSTRUCTIONS= -DSOURCE_ROOT= -DSOURCE=<relative to SOURCE_ROOT>
#         -DREPLAY= -DVOF2OBJ= -DVRLINK= -DVOFDUMP= -DITEMS_LIST=<file of item paths>
#         -DSHIFT=<clock-shift library> -DSCRATCH= -P build_twice.cmake
include(${CMAKE_CURRENT_LIST_DIR}/compare_outputs.cmake)

file(STRINGS ${ITEMS_LIST} items)
file(REMOVE_RECURSE ${SCRATCH})

function(run dir)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "COMMAND;ENV" ${ARGN})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH ${ARG_ENV} ${ARG_COMMAND}
    WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(GET ARG_COMMAND 0 program)
    message(FATAL_ERROR "${program} failed in ${dir} (${status}):\n${out}${err}")
  endif()
endfunction()

foreach(side first second)
  set(dir ${SCRATCH}/${side})
  file(MAKE_DIRECTORY ${dir}/tmp ${dir}/home ${dir}/work/deeper ${dir}/out ${dir}/bin)
  if(side STREQUAL "first")
    set(env TMPDIR=${dir}/tmp HOME=${dir}/home LC_ALL=C LANG=C)
    set(source ${SOURCE_ROOT}/${SOURCE})
    set(cwd ${dir}/work)
  else()
    # The sanitizer run time must come first among the libraries; the
    # preloaded shift stands before it, which it is told to accept.
    set(env TMPDIR=${dir}/tmp HOME=${dir}/home LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=Pacific/Kiritimati
            LD_PRELOAD=${SHIFT} ASAN_OPTIONS=verify_asan_link_order=0)
    set(source ${SOURCE})
    set(cwd ${SOURCE_ROOT})
  endif()
  run(${dir} WORKING_DIRECTORY ${cwd} ENV ${env}
      COMMAND ${SWIPL} -q -g "consult('${LOADER}')" -g stage0_main -t halt
              -- ${INSTRUCTIONS} ${source} system ${dir}/out/source.items)
  run(${dir} WORKING_DIRECTORY ${dir}/work/deeper ENV ${env}
      COMMAND ${REPLAY} -o ${dir}/out/image.vof ${items})
  run(${dir} WORKING_DIRECTORY ${dir}/work ENV ${env}
      COMMAND ${VOF2OBJ} -w ${dir}/out/image.vof -o ${dir}/out/image.obj)
  run(${dir} WORKING_DIRECTORY ${dir}/work ENV ${env}
      COMMAND ${VRLINK} -o ${dir}/bin/image ${dir}/out/image.obj)
endforeach()

compare_outputs(${SCRATCH}/first ${SCRATCH}/second "${VOFDUMP}"
                out/source.items out/image.vof out/image.obj bin/image)
message(STATUS "the same bytes from both builds")
