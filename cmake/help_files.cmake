# Writes the help files the help system reads from one source text
# (src/help/manual.txt): run as
#   cmake -DSOURCE=<manual.txt> -DOUTPUT=<folder> -P help_files.cmake
# and writes into the folder (helpsys(...), docs/help.md):
#   menuindex   one line per index entry: its text and {manual(Ref)}
#   manuals     one line per manual: its title and {manual(Name)}
#   <Name>.a    the manual's sections, an `ar` archive: member <Name> is its
#               contents, member <Name>NNNMMM... the section Name-N-M-...
#
# The source, line by line:
#   @manual Name Title            a manual; its sections follow
#   @section Ref Title            a section (Ref: Name-N-M..., each N 0..999)
#   @index Text                   an index line for the current section
#   anything else                 the section's text
#   a line starting with "#"      a comment
cmake_minimum_required(VERSION 3.16)

if(NOT SOURCE OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DSOURCE=manual.txt -DOUTPUT=folder -P help_files.cmake")
endif()

# CMake lists split at ";" and pair "[" with "]": the text keeps them as
# stand-ins while it is handled line by line.
file(READ ${SOURCE} text)
string(REPLACE ";" "@SEMI@" text "${text}")
string(REPLACE "[" "@OPEN@" text "${text}")
string(REPLACE "]" "@CLOSE@" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

function(restore var value)
  string(REPLACE "@SEMI@" ";" value "${value}")
  string(REPLACE "@OPEN@" "[" value "${value}")
  string(REPLACE "@CLOSE@" "]" value "${value}")
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

# The archive member of a reference: Name, or Name and each number in three
# digits.
function(member_of ref var)
  string(REPLACE "-" ";" parts "${ref}")
  list(POP_FRONT parts member)
  foreach(n ${parts})
    if(NOT n MATCHES "^[0-9]+$" OR n GREATER 999)
      message(FATAL_ERROR "help source: bad section reference ${ref}")
    endif()
    string(LENGTH "${n}" len)
    while(len LESS 3)
      string(PREPEND n "0")
      math(EXPR len "${len} + 1")
    endwhile()
    string(APPEND member "${n}")
  endforeach()
  string(LENGTH "${member}" len)
  if(len GREATER 15)
    message(FATAL_ERROR "help source: member name too long for ${ref}")
  endif()
  set(${var} ${member} PARENT_SCOPE)
endfunction()

# One archive member: a 60-byte header, the data, a newline to an even size.
function(ar_member archive name data)
  restore(data "${data}")
  string(LENGTH "${data}" size)
  string(LENGTH "${name}/" n)
  set(header "${name}/")
  set(pad "                ")
  math(EXPR fill "16 - ${n}")
  string(SUBSTRING "${pad}" 0 ${fill} spaces)
  string(APPEND header "${spaces}")
  # mtime (12), uid (6), gid (6), mode (8), size (10), then "`\n".
  foreach(field "0:12" "0:6" "0:6" "644:8" "${size}:10")
    string(REPLACE ":" ";" f "${field}")
    list(GET f 0 value)
    list(GET f 1 width)
    string(LENGTH "${value}" len)
    math(EXPR fill "${width} - ${len}")
    string(SUBSTRING "${pad}" 0 ${fill} spaces)
    string(APPEND header "${value}${spaces}")
  endforeach()
  string(APPEND header "`\n")
  math(EXPR odd "${size} % 2")
  if(odd)
    string(APPEND data "\n")
  endif()
  file(APPEND ${archive} "${header}${data}")
endfunction()

set(manual "")
set(manual_list "")
set(section "")
set(index_text "")
set(manuals_text "")
foreach(line IN LISTS lines)
  if(line MATCHES "^#")
    continue()
  elseif(line MATCHES "^@manual ([^ ]+) (.*)$")
    set(manual ${CMAKE_MATCH_1})
    list(APPEND manual_list ${manual})
    set(title_${manual} "${CMAKE_MATCH_2}")
    set(sections_${manual} "")
    string(APPEND manuals_text "${CMAKE_MATCH_2} {manual(${manual})}\n")
    set(section "")
  elseif(line MATCHES "^@section ([^ ]+) (.*)$")
    set(section ${CMAKE_MATCH_1})
    set(title "${CMAKE_MATCH_2}")
    if(NOT manual OR NOT section MATCHES "^${manual}-")
      message(FATAL_ERROR "help source: section ${section} outside its manual")
    endif()
    member_of(${section} member)
    list(APPEND sections_${manual} ${member})
    set(body_${member} "${title}\n\n")
    string(APPEND contents_${manual} "${section}  ${title}\n")
  elseif(line MATCHES "^@index (.*)$")
    if(NOT section)
      message(FATAL_ERROR "help source: index line outside a section: ${line}")
    endif()
    string(APPEND index_text "${CMAKE_MATCH_1} {manual(${section})}\n")
  elseif(section)
    string(APPEND body_${member} "${line}\n")
  endif()
endforeach()

file(MAKE_DIRECTORY ${OUTPUT})
restore(index_text "${index_text}")
restore(manuals_text "${manuals_text}")
file(WRITE ${OUTPUT}/menuindex "${index_text}")
file(WRITE ${OUTPUT}/manuals "${manuals_text}")
# Each member's data ends with the line "(end of text)": the editor's
# page turning finds the text sections of an archive by its last word.
foreach(m IN LISTS manual_list)
  set(archive ${OUTPUT}/${m}.a)
  file(WRITE ${archive} "!<arch>\n")
  ar_member(${archive} ${m} "${title_${m}}\n\n${contents_${m}}\n(end of text)\n")
  foreach(member IN LISTS sections_${m})
    string(STRIP "${body_${member}}" body)
    ar_member(${archive} ${member} "${body}\n\n(end of text)\n")
  endforeach()
endforeach()
