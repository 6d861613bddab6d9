# Two output folders whose second file differs: the comparison stops at it
# and names it (the test expects the name in the message).
include(${CMAKE_CURRENT_LIST_DIR}/compare_outputs.cmake)
file(REMOVE_RECURSE ${SCRATCH})
string(TIMESTAMP now "%s")
math(EXPR later "${now} + 1")
file(WRITE ${SCRATCH}/a/out/same.vof "same bytes")
file(WRITE ${SCRATCH}/b/out/same.vof "same bytes")
file(WRITE ${SCRATCH}/a/out/stamped.obj "stamp ${now}")
file(WRITE ${SCRATCH}/b/out/stamped.obj "stamp ${later}")
file(WRITE ${SCRATCH}/a/out/after.obj "x")
file(WRITE ${SCRATCH}/b/out/after.obj "y")
compare_outputs(${SCRATCH}/a ${SCRATCH}/b "" out/same.vof out/stamped.obj out/after.obj)
