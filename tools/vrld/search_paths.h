// The link editor's file search: a table of search-path aliases, each an
// ordered list of definitions (file specifications such as vrlib(library),
// or directories), the built-in table, and the search that turns a
// specification such as library(foo) into an existing file.
#pragma once

#include <string>
#include <vector>

#include "link_state.h"

namespace vr::vrld {

// A parsed path: "/" when absolute, then the components.
struct PathRecord {
  bool absolute = false;
  std::vector<std::string> components;
};
PathRecord path_parse(const std::string& text);
std::string path_to_text(const PathRecord& p);
// The base followed by the relative path, unless the relative path is
// absolute or begins with a component starting with "-".
PathRecord path_concat(const PathRecord& base, const PathRecord& relative);
// The path less its last component ("." for a one-component path).
PathRecord path_parent(const PathRecord& p);

enum AddMode { ADD_FIRST = 0, ADD_LAST = 1, ADD_FIRST_UNLESS_PRESENT = 2, ADD_LAST_UNLESS_PRESENT = 3 };

// Adds a definition to an alias (created at the head of the table when
// new). A definition that is no file specification ends the run with the
// parser's status (39 or 40).
void add_search_path_entry(const std::string& alias, const std::string& definition, int mode);
// The same for a directory taken as it stands (never parsed as a
// specification), as the directories of the LIB variable are.
void add_search_directory(const std::string& alias, const std::string& directory, int mode);
// "name:spec" of the -f (ADD_LAST) and -F (ADD_FIRST) options.
void add_search_path_option(const std::string& text, int mode);
// The built-in table; runtime_dir is where the tools are installed.
void set_default_search_paths(const std::string& runtime_dir);
void clear_search_paths();

// Resolves a specification (with path codes when codes is not empty) from
// a directory (empty: none). Returns the absolute name of the readable file
// found, or "" (reported as "File not found" and counted when report).
std::string resolve_file_spec(const std::string& directory, const std::string& codes,
                              const std::string& name, const char* extension, bool report);

// Resolves a queued node (Part of the link editor's queue handling): 0, or
// 17 when reporting and nothing is found.
int32_t resolve_queued_input(QueueNode& node, std::vector<QueueNode>& list, size_t index, bool report,
                             bool static_libraries);

// The static variant of a library name ("s" before ".lib").
std::string static_library_name(const std::string& name);

// Prints the definitions of an alias ("*": every alias).
void print_search_paths(const std::string& alias, bool absolute);

}  // namespace vr::vrld
