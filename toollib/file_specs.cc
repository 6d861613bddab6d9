// File specifications and suffixes (see file_specs.h).
#include "toollib/file_specs.h"

#include <cstdlib>
#include <cstring>

#include "toollib/alloc.h"
#include "toollib/status.h"
#include "vr/vof.h"

namespace vr::tool {

namespace {

int spec_error(int32_t status, const char* text, FileSpecNode** list, FileSpecNode* built) {
  // In either list order the head reaches every node built so far, so this one call releases the
  // whole partial list.
  free_file_spec(built, true);
  *list = nullptr;
  set_error(status);
  vof_report(text);
  return 0;
}

}  // namespace

// The loop takes one name per pass and goes round again only after "(". For "a(b(c))" it stores a,
// b and c with depth at 2, the run of ")" brings depth back to 0, and the result is 3. With
// innermost_first the list reads c, b, a.
int parse_file_spec(const char* text, bool innermost_first, FileSpecNode** list) {
  FileSpecNode* head = nullptr;
  FileSpecNode* tail = nullptr;
  int count = 0;
  int depth = 0;
  const char* p = text;
  for (;;) {
    const char* start = p;
    while (*p && *p != '(' && *p != ')') ++p;
    // No characters before a parenthesis or the end means an empty name, so "", "(a)" and "a()"
    // all fail here.
    if (p == start) return spec_error(VOF_FILE_SPEC_SYNTAX, text, list, head);
    auto* node = static_cast<FileSpecNode*>(emalloc(sizeof(FileSpecNode)));
    // emalloc zero-fills, so the extra byte already terminates the text, and the node's next
    // pointer is already null.
    node->text = static_cast<char*>(emalloc(static_cast<size_t>(p - start) + 1));
    std::memcpy(node->text, start, static_cast<size_t>(p - start));
    if (innermost_first) {
      node->next = head;
      head = node;
    } else {
      if (tail) tail->next = node;
      else head = node;
      tail = node;
    }
    ++count;
    if (*p == '(') {
      ++depth;
      ++p;
      continue;
    }
    if (*p == '\0') {
      if (depth != 0) return spec_error(VOF_MISMATCHED_PARENS, text, list, head);
      break;
    }
    // A run of ")" closes that many levels; then the end or a full stop.
    while (*p == ')') --depth, ++p;
    // Depth can be wrong in both directions: "a(b(c)" leaves 1, while "a)" leaves -1.
    if (depth != 0) return spec_error(VOF_MISMATCHED_PARENS, text, list, head);
    // A full stop after the closing run ends the parse, and what follows it goes into no node:
    // "a(b).c" gives a and b. A full stop inside a name is an ordinary character.
    if (*p != '\0' && *p != '.') return spec_error(VOF_FILE_SPEC_SYNTAX, text, list, head);
    break;
  }
  *list = head;
  return count;
}

void free_file_spec(FileSpecNode* list, bool free_texts) {
  while (list) {
    // The link is read before the node is freed, as it lies inside that node.
    FileSpecNode* next = list->next;
    if (free_texts) std::free(list->text);
    std::free(list);
    list = next;
  }
}

// Only one suffix is removed, and case matters: "x.pl.vof" has 8 characters and gives 4, leaving
// "x.pl".
int base_name_length(const char* name) {
  int n = static_cast<int>(std::strlen(name));
  if (n < 3) return n;
  if (std::strcmp(name + n - 3, ".pl") == 0) return n - 3;
  if (n >= 4 && std::strcmp(name + n - 4, ".vof") == 0) return n - 4;
  return n;
}

// The result is either the caller's own pointer or a new heap block, so compare it with name
// before freeing. "a.vof" with "pl" has base 1 and needs 1 + 2 + 2 = 5 bytes for "a.pl" and its
// terminator.
const char* add_file_suffix(const char* name, const char* extension) {
  if (!extension || !*extension) return name;
  int base = base_name_length(name);
  if (std::strcmp(name + base, extension) == 0) return name;
  size_t ext = std::strlen(extension);
  auto* text = static_cast<char*>(emalloc(static_cast<size_t>(base) + ext + 2));
  std::memcpy(text, name, static_cast<size_t>(base));
  text[base] = '.';
  std::memcpy(text + base + 1, extension, ext + 1);
  return text;
}

char* strip_suffix(const char* suffix, char* name) {
  size_t n = std::strlen(name), s = std::strlen(suffix);
  // The length test comes first because n - s is unsigned and would wrap for a suffix longer than
  // the name. "main.pl" without ".pl" is cut at 7 - 3 = 4.
  if (n >= s && std::strcmp(name + n - s, suffix) == 0) name[n - s] = '\0';
  return name;
}

void print_dependency(std::FILE* stream, const unsigned char* path_codes, const char* name,
                      const char* source) {
  // Counts the codes while their aliases are printed, so that the parentheses can be closed after
  // the name. Two known codes with aliases A and B, name n and source s print "A(B(n)) from s".
  int closing = 0;
  if (path_codes) {
    for (const unsigned char* c = path_codes; *c; ++c, ++closing) {
      const char* alias = path_code_alias(*c);
      if (alias) std::fprintf(stream, "%s(", alias);
      else std::fprintf(stream, "\nUnknown path code: '%d'\n", static_cast<signed char>(*c));
    }
  }
  std::fputs(name, stream);
  for (int i = 0; i < closing; ++i) std::fputc(')', stream);
  if (source) std::fprintf(stream, " from %s", source);
  std::fputc('\n', stream);
}

}  // namespace vr::tool
