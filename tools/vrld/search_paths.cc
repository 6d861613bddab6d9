// Search-path aliases and file search (see search_paths.h).
#include "search_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "toollib/file_specs.h"
#include "toollib/files.h"
#include "toollib/runtime.h"
#include "toollib/status.h"
#include "vr/host_type.h"
#include "vr/vof.h"

namespace vr::vrld {
namespace {

// Keeps a table of search-path aliases and turns specifications such as library(foo) into the
// absolute name of a readable file. A specification is split into names, outermost first; search
// expands every name but the last through the table, going into nested definitions by recursion,
// and hands each complete path to a callback that tests it with final_check. The first hit stops
// the search. set_default_search_paths empties the shared table before it fills it, so additions
// from options must come after that call. resolve_queued_input applies the search to queue nodes
// and marks duplicates.
struct Definition {
  std::vector<std::string> names;  // outermost first; the last is a name or directory
};
// Definitions are searched from front to back. An alias name occurs once in the table, since
// add_definition looks it up before inserting.
struct Alias {
  std::string name;
  std::vector<Definition> definitions;
};
std::vector<Alias> table;  // newest first

// Aliases defined in terms of themselves would search for ever.
constexpr int kMaxDepth = 64;

// The pointer leads into the table's vector and holds until the next new alias is inserted. With
// fatal the run ends on an unknown name, so such callers need no null test.
Alias* find_alias(const std::string& name, bool fatal) {
  for (Alias& a : table)
    if (a.name == name) return &a;
  if (fatal) {
    tool::set_error(VOF_UNDEFINED_SEARCH_PATH);
    tool::fatal_error(name.c_str());
  }
  return nullptr;
}

// The names of a specification, outermost first; a syntax error ends the run.
std::vector<std::string> parse_spec(const std::string& text) {
  tool::FileSpecNode* list = nullptr;
  if (tool::parse_file_spec(text.c_str(), false, &list) == 0) tool::tool_exit(tool::error_cell());
  std::vector<std::string> names;
  // The texts are copied because the list is freed below: libdir(system(.)) becomes libdir, system
  // and ".".
  for (tool::FileSpecNode* n = list; n; n = n->next) names.push_back(n->text);
  tool::free_file_spec(list, true);
  return names;
}

void add_definition(const std::string& alias, Definition d, int mode) {
  Alias* a = find_alias(alias, false);
  if (!a) {
    // mode plays no part for a new alias: it starts with this one definition and goes to the front
    // of the table.
    table.insert(table.begin(), Alias{alias, {std::move(d)}});
    return;
  }
  bool present = false;
  for (const Definition& e : a->definitions) present = present || e.names == d.names;
  switch (mode) {
    case ADD_FIRST: a->definitions.insert(a->definitions.begin(), std::move(d)); break;
    case ADD_LAST: a->definitions.push_back(std::move(d)); break;
    case ADD_FIRST_UNLESS_PRESENT:
      if (!present) a->definitions.insert(a->definitions.begin(), std::move(d));
      break;
    case ADD_LAST_UNLESS_PRESENT:
      if (!present) a->definitions.push_back(std::move(d));
      break;
    default: break;
  }
}

std::string expand_home(const std::string& text) {
  if (text.empty() || text[0] != '~') return text;
  size_t slash = text.find('/');
  std::string first = text.substr(0, slash);
  if (first != "~") return text;  // ~user stays as it is
  const char* home = std::getenv("HOME");
  if (!home || !*home) return text;
  return std::string(home) + (slash == std::string::npos ? "" : text.substr(slash));
}

// The readable file a directory path names: the name without a final
// ".pl", or with the extension.
std::string final_check(const PathRecord& dir, const char* extension) {
  std::string text = path_to_text(dir);
  // foo.pl is cut to foo, so a name given as a source file leads to foo or, with the extension
  // vof, to foo.vof. The text ".pl" alone stays whole.
  if (text.size() > 3 && text.compare(text.size() - 3, 3, ".pl") == 0) text.resize(text.size() - 3);
  if (!text.empty() && tool::file_readable(text.c_str())) return text;
  if (extension && *extension) {
    const char* suffixed = tool::add_file_suffix(text.c_str(), extension);
    std::string with = suffixed;
    // add_file_suffix may hand back its argument, whose memory belongs to text; a different
    // pointer is freed, after the copy above.
    if (suffixed != text.c_str()) std::free(const_cast<char*>(suffixed));
    if (with != text && tool::file_readable(with.c_str())) return with;
  }
  return "";
}

// Searches names[i..] from the directory; each complete expansion is
// handed to the continuation, the first result found is kept.
bool search(const std::vector<std::string>& names, size_t i, const PathRecord& dir, int depth,
            const std::function<bool(const PathRecord&)>& then) {
  // Too deep a nesting counts as a miss on this branch, not as an error, so the remaining
  // definitions are still tried.
  if (depth > kMaxDepth) return false;
  if (i + 1 >= names.size()) return then(path_concat(dir, path_parse(names[i])));
  Alias* a = find_alias(names[i], true);
  std::vector<Definition> definitions = a->definitions;  // the table may grow while searching
  for (const Definition& d : definitions) {
    // Expands d fully, then carries on with names[i + 1] from each directory d2 it yields; a false
    // result brings the search back for the next one. With vantrel as /v, library(foo) takes the
    // built-in vrlib(library) first: vrlib leads through vantrel(src) to /v/src, the definition to
    // /v/src/library, and the callback gets /v/src/library/foo.
    if (search(d.names, 0, dir, depth + 1,
               [&](const PathRecord& d2) { return search(names, i + 1, d2, depth + 1, then); }))
      return true;
  }
  return false;
}

// Removes "." and ".." by text alone, without following symbolic links: /v/bin/../src/./x becomes
// /v/src/x. A path spelled in two such ways thus yields equal text, which the duplicate test in
// resolve_queued_input compares.
std::string absolute_path(const std::string& found) {
  PathRecord p = path_parse(found);
  if (!p.absolute) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) p = path_concat(path_parse(cwd), p);
  }
  PathRecord out;
  out.absolute = p.absolute;
  for (const std::string& c : p.components) {
    if (c == "." || c.empty()) continue;
    if (c == "..") {
      // At the root of an absolute path ".." is dropped; a path still relative because getcwd
      // failed keeps its leading ones.
      if (!out.components.empty() && out.components.back() != "..") out.components.pop_back();
      else if (!out.absolute) out.components.push_back(c);
      continue;
    }
    out.components.push_back(c);
  }
  return path_to_text(out);
}

const char* code_alias(unsigned char code) {
  switch (code) {
    case PATH_VANTREL: return "vantrel";
    case PATH_LIBRARY: return "library";
    case PATH_SYSTEM: return "system";
    case PATH_LANGUAGE: return "language";
    default: return nullptr;
  }
}

std::string search_one(const std::string& directory, const std::string& codes, const std::string& name,
                        const char* extension, bool report) {
  std::vector<std::string> names;
  // With codes, each known byte stands for an outer alias and the name is taken as it is, not
  // parsed: PATH_LIBRARY with foo is searched like library(foo). Unknown bytes are skipped.
  if (!codes.empty()) {
    for (unsigned char c : codes) {
      const char* alias = code_alias(c);
      if (alias) names.push_back(alias);
    }
    names.push_back(name);
  } else {
    names = parse_spec(name);
  }
  std::string found;
  PathRecord start = directory.empty() ? PathRecord{} : path_parse(directory);
  search(names, 0, start, 0, [&](const PathRecord& p) {
    found = final_check(p, extension);
    return !found.empty();
  });
  if (!found.empty()) return absolute_path(found);
  if (report) {
    tool::set_error(VOF_FILE_NOT_FOUND);
    tool::report_error(nullptr);
    std::fflush(stdout);
    tool::print_dependency(stderr, reinterpret_cast<const unsigned char*>(codes.c_str()), name.c_str(),
                           nullptr);
  }
  return "";
}

}  // namespace

PathRecord path_parse(const std::string& raw) {
  std::string text = expand_home(raw);
  for (char& c : text)
    if (c == '\\') c = '/';
  PathRecord p;
  size_t at = 0;
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
    // A drive letter has no meaning here: the path stays as written.
  }
  if (at < text.size() && text[at] == '/') {
    p.absolute = true;
    ++at;
  }
  std::string rest = text.substr(at);
  size_t start = 0;
  for (;;) {
    size_t slash = rest.find('/', start);
    // A final slash stays on the last component, so /v/bin/ gives v and "bin/", and path_parent
    // still yields /v. Empty text gives one empty component, so a parsed path has at least one.
    if (slash == std::string::npos || slash + 1 == rest.size()) {
      p.components.push_back(rest.substr(start));
      break;
    }
    p.components.push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }
  return p;
}

std::string path_to_text(const PathRecord& p) {
  std::string t = p.absolute ? "/" : "";
  for (size_t i = 0; i < p.components.size(); ++i) t += (i ? "/" : "") + p.components[i];
  return t;
}

PathRecord path_concat(const PathRecord& base, const PathRecord& relative) {
  bool dash = !relative.components.empty() && !relative.components[0].empty() &&
              relative.components[0][0] == '-';
  // A relative part starting with "-" is kept whole, so that a linker option is not joined to a
  // directory.
  if (base.components.empty() || relative.absolute || dash) return relative;
  PathRecord out = base;
  out.components.insert(out.components.end(), relative.components.begin(), relative.components.end());
  return out;
}

PathRecord path_parent(const PathRecord& p) {
  if (p.components.size() <= 1) return path_parse(".");
  PathRecord out = p;
  out.components.pop_back();
  return out;
}

void add_search_path_entry(const std::string& alias, const std::string& definition, int mode) {
  add_definition(alias, Definition{parse_spec(definition)}, mode);
}

void add_search_directory(const std::string& alias, const std::string& directory, int mode) {
  // As the sole name of its definition it is also the last, which search joins to the path without
  // an alias lookup.
  add_definition(alias, Definition{{directory}}, mode);
}

void add_search_path_option(const std::string& text, int mode) {
  // The first colon splits, so later ones belong to the definition. Without a colon, or with
  // nothing after it, the definition is ".".
  size_t colon = text.find(':');
  std::string name = text.substr(0, colon);
  std::string definition = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (definition.empty()) definition = ".";
  if (definition.size() >= 2 && (definition[0] == '\'' || definition[0] == '"') &&
      definition.back() == definition[0])
    definition = definition.substr(1, definition.size() - 2);
  add_search_path_entry(name, definition, mode);
}

void clear_search_paths() { table.clear(); }

void set_default_search_paths(const std::string& runtime_dir) {
  // ADD_FIRST puts a new definition before the older ones, so where several are added that way the
  // last is searched first. Definitions may name aliases added further down, such as vrlib,
  // because names are looked up during a search and not here.
  table.clear();
  // syslib: the tools' directory, ".", then each directory of LIB.
  add_search_directory("syslib", runtime_dir, ADD_LAST);
  add_search_directory("syslib", ".", ADD_LAST);
  if (const char* lib = std::getenv("LIB")) {
    std::string dirs = lib;
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t colon = dirs.find(':', start);
      std::string d = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (!d.empty()) add_search_directory("syslib", d, ADD_LAST);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  add_search_path_entry("package", "vantrel(vrpanel3.4)", ADD_FIRST);
  add_search_path_entry("package", "vrlib(structs)", ADD_FIRST);
  add_search_path_entry("tutorial", "package(tutorial)", ADD_FIRST);
  add_search_path_entry("tutorial", "vantrel(src/tutorial)", ADD_FIRST);
  for (const char* d : {"package(demo)", "vrlib(IPC/RPC/demo)", "vrlib(IPC/TCP/demo)"})
    add_search_path_entry("demo", d, ADD_FIRST);
  for (const char* d : {"wafer", "search", "menu", "math", "curses", "chat", "bench"})
    add_search_path_entry("demo", std::string("vantrel(src/demo/") + d + ")", ADD_FIRST);
  add_search_path_entry("language", "english", ADD_FIRST);
  const char* language = std::getenv("VANTREL_LANGUAGE");
  if (language && *language && std::string(language) != "english")
    add_search_directory("language", language, ADD_FIRST);
  add_search_path_entry("messages", "vrlib(embed)", ADD_LAST);
  // system: the host type, cut at its last "." when it has one, then at
  // its last "-" when it has one, then ".".
  const std::string host = VR_HOST_TYPE;
  add_search_directory("system", host, ADD_LAST);
  // Both cuts start from the full host type: a-b-5.4 gives a-b-5.4, a-b-5, a-b and ".", searched
  // in that order.
  if (size_t dot = host.rfind('.'); dot != std::string::npos)
    add_search_directory("system", host.substr(0, dot), ADD_LAST);
  if (size_t dash = host.rfind('-'); dash != std::string::npos)
    add_search_directory("system", host.substr(0, dash), ADD_LAST);
  add_search_directory("system", ".", ADD_LAST);
  add_search_path_entry("vrlib", "vantrel(src)", ADD_FIRST);
  for (const char* d : {"package(library)", "vrlib(IPC/RPC)", "vrlib(IPC/TCP)", "vrlib(tools)",
                        "vrlib(library)"})
    add_search_path_entry("library", d, ADD_FIRST);
  add_search_path_entry("libdir", "vantrel(lib)", ADD_FIRST);
  add_search_path_entry("runtime", "libdir(system(.))", ADD_FIRST);
  add_search_directory("runtime", runtime_dir, ADD_FIRST);
  // The parent of the tools' directory becomes the root of the tree: /v/bin makes vantrel /v, and
  // so vrlib /v/src and libdir /v/lib.
  add_search_directory("vantrel", path_to_text(path_parent(path_parse(runtime_dir))), ADD_FIRST);
}

std::string resolve_file_spec(const std::string& directory, const std::string& codes,
                              const std::string& name, const char* extension, bool report) {
  return search_one(directory, codes, name, extension, report);
}

std::string static_library_name(const std::string& name) {
  // Closing parentheses are stepped over so that the s lands in the innermost name:
  // library(foo.lib) becomes library(foos.lib), and plain foo becomes foos.
  size_t end = name.size();
  while (end > 0 && name[end - 1] == ')') --end;
  if (end >= 4 && name.compare(end - 4, 4, ".lib") == 0) end -= 4;
  return name.substr(0, end) + "s" + name.substr(end);
}

int32_t resolve_queued_input(QueueNode& node, std::vector<QueueNode>& list, size_t index, bool report,
                             bool static_libraries) {
  // A library node whose text starts with "-" is meant for the linker: no file is looked for and
  // no duplicate is marked.
  if (node.kind == 3 && !node.spec.empty() && node.spec[0] == '-') {
    node.resolved = node.spec;
    return VOF_OK;
  }
  if (!node.resolved.empty()) {
    if (!tool::file_readable(node.resolved.c_str())) {
      if (!report) return VOF_OK;
      tool::set_error(VOF_FILE_NOT_FOUND);
      tool::report_error(nullptr);
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", node.resolved.c_str());
      return VOF_FILE_NOT_FOUND;
    }
  } else {
    // The text recorded after a dependency is where it was declared (the
    // compiler back end writes the source file's name); it is searched as a
    // directory only when it names one. Otherwise the search starts from
    // the folder of the file that names the dependency.
    struct stat st;
    const bool search_directory = node.has_directory && ::stat(node.directory.c_str(), &st) == 0 &&
                                  S_ISDIR(st.st_mode);
    std::string directory = search_directory ? node.directory
                            : !node.source.empty() ? path_to_text(path_parent(path_parse(node.source)))
                                                   : ".";
    const char* extension = node.kind == 1 ? "vof" : node.kind == 2 ? "obj"
                            : node.kind == 3 || node.kind == 4 ? "lib" : nullptr;
    std::string found;
    // The static name is tried without a report, since a miss falls back to the plain library name
    // below.
    if (node.kind == 4 && static_libraries)
      found = resolve_file_spec(directory, node.codes, static_library_name(node.spec), extension, false);
    // An object dependency recorded without its suffix is also looked for
    // as name.o, the foreign loader's object files on this platform.
    if (found.empty() && node.kind == 2) {
      found = resolve_file_spec(directory, node.codes, node.spec, extension, false);
      if (found.empty()) found = resolve_file_spec(directory, node.codes, node.spec, "o", false);
    }
    // For kind 2 this repeats the first failed search, so that with report set a miss is reported
    // once and under the recorded name.
    if (found.empty()) found = resolve_file_spec(directory, node.codes, node.spec, extension, report);
    if (found.empty()) {
      // Without report a miss also returns VOF_OK; the empty node.resolved tells it from a hit.
      if (!report) return VOF_OK;
      node.kind = 0;
      return VOF_FILE_NOT_FOUND;
    }
    node.resolved = found;
  }
  // The earliest node for a file keeps its kind and a later one gets 0, which marks it as a
  // repeat. Libraries are exempt: a linker may need the same one at several places in its order.
  if (node.kind != 3) {
    for (size_t i = 0; i < index && i < list.size(); ++i)
      if (list[i].resolved == node.resolved) {
        node.kind = 0;
        break;
      }
  }
  return VOF_OK;
}

void print_search_paths(const std::string& alias, bool absolute) {
  for (const Alias& a : table) {
    if (alias != "*" && a.name != alias) continue;
    for (const Definition& d : a.definitions) {
      std::printf("%s:", a.name.c_str());
      // Rebuilds the written form from the name list: libdir, system and "." print as
      // libdir(system(.)).
      for (size_t i = 0; i + 1 < d.names.size(); ++i) std::printf("%s(", d.names[i].c_str());
      std::printf("%s", d.names.back().c_str());
      for (size_t i = 0; i + 1 < d.names.size(); ++i) std::printf(")");
      if (absolute) {
        std::string found;
        // Expands the definition itself, from no directory and with no extension to try; the first
        // readable path is shown, or <null> when there is none.
        search(d.names, 0, PathRecord{}, 0, [&](const PathRecord& p) {
          found = final_check(p, nullptr);
          return !found.empty();
        });
        std::printf(":%s\n", found.empty() ? "<null>" : absolute_path(found).c_str());
      } else {
        std::printf("\n");
      }
    }
  }
}

}  // namespace vr::vrld
