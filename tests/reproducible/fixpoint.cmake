# The self-rebuild reaches its fixpoint: stage 2 (made by the stage-0
# vrwin) and stage 3 (made by stage 2's vrwin) are equal byte for byte,
# item streams, VOF file, object and executable. On a difference the first
# file that differs is named (with its vofdump difference for the VOF
# file). Whether the stage-0 item streams equal stage 2's is reported
# without failing: a difference there comes from the host Prolog.
#   cmake -DSTAGE2= -DSTAGE3= -DFILES=<outputs, ","-separated> -DSTAGE0_PAIRS=<stage-2 item
#         name=stage-0 item path, ","-separated> -DVOFDUMP= -P fixpoint.cmake
include(${CMAKE_CURRENT_LIST_DIR}/compare_outputs.cmake)
string(REPLACE "," ";" files "${FILES}")
compare_outputs(${STAGE2} ${STAGE3} "${VOFDUMP}" ${files})
message(STATUS "stages 2 and 3 are equal")

string(REPLACE "," ";" pairs "${STAGE0_PAIRS}")
set(differing 0)
foreach(pair ${pairs})
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 stage2_item)
  list(GET parts 1 stage0_item)
  files_equal(${STAGE2}/${stage2_item} ${stage0_item} equal)
  if(NOT equal)
    math(EXPR differing "${differing} + 1")
    message(STATUS "stage 0 differs from stage 2: ${stage2_item} (look at the host Prolog)")
  endif()
endforeach()
if(differing EQUAL 0)
  message(STATUS "the stage-0 item streams equal stage 2's")
endif()
