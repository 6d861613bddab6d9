// File specifications of the form alias(alias(name)), file-name suffixes and
// the printing of a dependency entry in specification form.
//
// The aliases of a specification travel in VOF dependency entries as path
// codes (vr/vof.h: 1 vantrel, 2 library, 3 system, 4 language), outermost
// first, ended by a 0 byte.
#pragma once

#include <cstdio>

namespace vr::tool {

// One name of a parsed specification.
struct FileSpecNode {
  FileSpecNode* next;
  char* text;
};

// Splits a specification into its names, outermost first (innermost first
// when asked). Returns the number of names and stores the list; on a syntax
// error sets the error cell (39 mismatched parentheses, 40 syntax), reports
// it with the text as argument, stores null and returns 0.
int parse_file_spec(const char* text, bool innermost_first, FileSpecNode** list);
// Frees a list and, when asked, each node's text. A null list does nothing.
void free_file_spec(FileSpecNode* list, bool free_texts);

// The length of a name without a final ".pl" or ".vof" (names shorter than
// 3 characters are whole; ".vof" only in names of at least 4 characters).
int base_name_length(const char* name);
// The name itself when the extension is null or empty or already follows
// the base name; otherwise a new text: base name, ".", extension.
const char* add_file_suffix(const char* name, const char* extension);
// Cuts the suffix off the end of the name in place when it ends with it.
char* strip_suffix(const char* suffix, char* name);

// Prints a dependency in specification form: each path code's alias and "(",
// the name, one ")" per code, " from <source>" when given, and a line end.
// An unknown code prints "\nUnknown path code: '<code>'\n" and opens nothing.
void print_dependency(std::FILE* stream, const unsigned char* path_codes, const char* name,
                      const char* source);

}  // namespace vr::tool
