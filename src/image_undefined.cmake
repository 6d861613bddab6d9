# The undefined-procedure check of a linked image: every procedure that the
# image's code calls must be defined by one of its files, or stand in the
# allow-list with the reason it may stay undefined. Run by CMake:
#
#   cmake -DVOF2OBJ=<vof2obj> -DVOF=<image.vof> -DALLOWED=<list> -DSCRATCH=<dir>
#         [-DSTAMP=<file>] -P image_undefined.cmake
#
# vof2obj converts the image's VOF file (into SCRATCH) and names each called
# procedure that nothing defines ("Undefined: Module:Name/Arity"). ALLOWED
# is one allow-list file or several (a CMake list); each holds one such name
# a line followed by "#" and the reason;
# blank lines and lines that begin with "#" are comments. The check fails
# on an undefined procedure the list does not hold, on an entry without a
# reason, and when vof2obj fails; an entry whose procedure is defined now is
# reported, to be taken out of the list. STAMP is written only when the
# check passes.
cmake_minimum_required(VERSION 3.25)

foreach(var VOF2OBJ VOF ALLOWED SCRATCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "image_undefined.cmake: ${var} is not set")
  endif()
endforeach()
if(DEFINED STAMP)
  file(REMOVE ${STAMP})
endif()
get_filename_component(image ${VOF} NAME)

# The allowed names; the entries without a reason.
# A ";" in a text would split it as a CMake list: it stands as "<semicolon>"
# in the lines read here and in vof2obj's names alike.
set(lines)
foreach(list_file IN LISTS ALLOWED)
  file(READ ${list_file} text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" list_lines "${text}")
  list(APPEND lines ${list_lines})
endforeach()
set(allowed)
set(bad_entries)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(line MATCHES "^([^#]*[^# \t])[ \t]+#[ \t]*(.+)$")
    list(APPEND allowed "${CMAKE_MATCH_1}")
  else()
    list(APPEND bad_entries "${line}")
  endif()
endforeach()

# What vof2obj finds undefined.
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(
  COMMAND ${VOF2OBJ} ${VOF} -o ${SCRATCH}/undefined_check.obj
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
file(REMOVE ${SCRATCH}/undefined_check.obj)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vof2obj could not convert ${VOF} (status ${status}):\n${out}${err}")
endif()
string(REPLACE ";" "<semicolon>" err "${out}\n${err}")
string(REPLACE "\n" ";" err_lines "${err}")
set(undefined)
foreach(line IN LISTS err_lines)
  if(line MATCHES "Undefined: (.+)$")
    list(APPEND undefined "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES undefined)

set(refused)
foreach(name IN LISTS undefined)
  if(name IN_LIST allowed)
    message(STATUS "${image}: undefined, allowed: ${name}")
  else()
    list(APPEND refused "${name}")
  endif()
endforeach()
foreach(name IN LISTS allowed)
  if(NOT name IN_LIST undefined)
    message(STATUS "${image}: ${name} is defined now: take it out of the allow-list")
  endif()
endforeach()

set(failures)
foreach(entry IN LISTS bad_entries)
  string(APPEND failures "\n  entry without a reason: ${entry}")
endforeach()
foreach(name IN LISTS refused)
  string(APPEND failures "\n  called but defined by no file: ${name}")
endforeach()
if(failures)
  message(FATAL_ERROR "${image}: undefined procedures not in the allow-list${failures}\n"
          "Define each, remove the calls, or add it to the allow-list (${ALLOWED}) with the reason.")
endif()
if(DEFINED STAMP)
  file(WRITE ${STAMP} "${undefined}\n")
endif()
