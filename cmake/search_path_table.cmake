# Writes the C++ table of the fixed default search paths from their one
# source, the default_search_path/3 facts of src/listener/search_paths.pl:
#   cmake -DSOURCE=<search_paths.pl> -DOUTPUT=<header> -P search_path_table.cmake
# Each fact default_search_path(Group, Alias, Alias2(Directory)). becomes the
# row {"Group", "Alias", "Alias2", "Directory"} (quotes of the directory
# dropped), in the file's order.
cmake_minimum_required(VERSION 3.16)
if(NOT SOURCE OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DSOURCE=search_paths.pl -DOUTPUT=header -P search_path_table.cmake")
endif()
file(STRINGS ${SOURCE} lines REGEX "^default_search_path\\(")
set(rows "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^default_search_path\\(([a-z_]+), ([a-z_]+), ([a-z_]+)\\('?([^')]*)'?\\)\\)\\.$")
    message(FATAL_ERROR "search path table: a line of another form: ${line}")
  endif()
  string(APPEND rows "    {\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\", \"${CMAKE_MATCH_3}\", \"${CMAKE_MATCH_4}\"},\n")
endforeach()
if(rows STREQUAL "")
  message(FATAL_ERROR "search path table: no default_search_path/3 facts in ${SOURCE}")
endif()
set(text "// Written by cmake/search_path_table.cmake from the default_search_path/3
// facts of src/listener/search_paths.pl: edit those, not this file.
#pragma once

namespace vr {

struct DefaultSearchPath {
  const char* group;
  const char* alias;
  const char* base_alias;
  const char* directory;
};

inline constexpr DefaultSearchPath kDefaultSearchPaths[] = {
${rows}};

}  // namespace vr
")
# Rewritten only when it changes, so that nothing rebuilds for nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
