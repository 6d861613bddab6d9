// vrwin's stand-in for the load list's "+p" and "+P" entries (see
// search_paths.h).
#include "search_paths.h"

#include "search_path_table.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
const char* VR_get_vrpath(int which);
int V9002675(const char** name);
int V9002477(int n, const char* variable, const char** out);
}

namespace vr {
namespace {

constexpr int LOAD_FILE = 1;
constexpr int LOAD_SEARCH_PATH = 2;
constexpr int LOAD_ABSOLUTE_PATH = 3;
constexpr int MAX_ALIAS_DEPTH = 300;

// A definition: a directory ({"dir"}) or an alias applied to a relative
// path ({"alias", "rel/path"}).
struct SearchPath {
  std::string alias;
  std::vector<std::string> spec;
};

std::string installation_path(int which) {
  const char* p = VR_get_vrpath(which);
  return p ? p : "";
}

// The default search paths of the development system, in their order.
std::vector<SearchPath> default_search_paths() {
  std::vector<SearchPath> table;
  auto add = [&](const char* alias, std::vector<std::string> spec) {
    table.push_back({alias, std::move(spec)});
  };
  add("vantrel", {installation_path(3)});
  const std::string runtime = installation_path(2);
  add("runtime", {runtime});
  if (!runtime.empty()) add("runtime", {""});
  // The host type, its successive prefixes (cut at the first "." or, with
  // none, at the first "-"), then the empty directory.
  for (std::string host = installation_path(4); !host.empty();) {
    add("system", {host});
    size_t cut = host.find('.');
    if (cut == std::string::npos) cut = host.find('-');
    if (cut == std::string::npos) break;
    host.resize(cut);
  }
  add("system", {""});
  // The fixed paths come from the system's own table
  // (default_search_path/3 of src/listener/search_paths.pl), group by group
  // in the places the development system puts them.
  auto add_group = [&](std::string_view group) {
    for (const DefaultSearchPath& p : kDefaultSearchPaths)
      if (group == p.group) add(p.alias, {p.base_alias, p.directory});
  };
  add_group("development");
  add_group("base");
  add_group("libraries");
  const char* language = std::getenv("VANTREL_LANGUAGE");
  const std::string named = language ? language : "";
  if (!named.empty()) add("language", {named});
  if (named != "english") add("language", {"english"});
  add_group("late");
  const char* dir = nullptr;
  for (int n = 0; V9002477(n, "PATH", &dir) == 1; ++n) add("syslib", {dir});
  return table;
}

std::string spec_text(const std::vector<std::string>& spec) {
  std::string text;
  for (size_t i = 0; i + 1 < spec.size(); ++i) text += spec[i] + "(";
  if (!spec.empty()) text += spec.back();
  text.append(spec.empty() ? 0 : spec.size() - 1, ')');
  return text;
}

std::string join(const std::string& directory, const std::string& relative) {
  if (directory.empty() || directory == ".") return relative;
  if (relative.empty()) return directory;
  return directory + "/" + relative;
}

// Every directory a definition stands for, in search order.
void expand(const std::vector<SearchPath>& table, const std::vector<std::string>& spec, int depth,
            std::vector<std::string>& out) {
  if (spec.empty() || depth > MAX_ALIAS_DEPTH) return;
  if (spec.size() == 1) {
    out.push_back(spec[0]);
    return;
  }
  for (const SearchPath& p : table) {
    if (p.alias != spec[0]) continue;
    std::vector<std::string> bases;
    expand(table, p.spec, depth + 1, bases);
    for (const std::string& base : bases) out.push_back(join(base, spec[1]));
  }
}

// The first existing directory a definition stands for, absolute; empty
// when there is none.
std::string found_directory(const std::vector<SearchPath>& table, const SearchPath& p) {
  std::vector<std::string> candidates;
  expand(table, p.spec, 0, candidates);
  for (const std::string& listed : candidates) {
    const char* candidate = listed.empty() ? "." : listed.c_str();
    struct stat st;
    char absolute[PATH_MAX];
    if (stat(candidate, &st) == 0 && S_ISDIR(st.st_mode) && realpath(candidate, absolute))
      return absolute;
  }
  return "";
}

void print_search_paths(std::FILE* out, const std::vector<SearchPath>& table,
                        std::string_view alias, bool absolute) {
  for (const SearchPath& p : table) {
    const bool chosen =
        absolute ? p.alias.compare(0, alias.size(), alias) == 0 : alias.empty() || p.alias == alias;
    if (!chosen) continue;
    std::fprintf(out, "%s:%s", p.alias.c_str(), spec_text(p.spec).c_str());
    if (absolute) {
      const std::string dir = found_directory(table, p);
      std::fprintf(out, ":%s", dir.empty() ? "<null>" : dir.c_str());
    }
    std::fputc('\n', out);
  }
}

}  // namespace

bool act_on_load_list(std::FILE* out, std::FILE* err) {
  bool printed = false;
  std::vector<SearchPath> table;
  const char* name = nullptr;
  for (int kind = V9002675(&name); kind != 0; kind = V9002675(&name)) {
    if (kind == LOAD_FILE) {
      std::fprintf(err, "vrwin: this image has no loader; %s was not loaded\n", name);
      continue;
    }
    if (kind != LOAD_SEARCH_PATH && kind != LOAD_ABSOLUTE_PATH) continue;
    if (table.empty()) table = default_search_paths();
    print_search_paths(out, table, name, kind == LOAD_ABSOLUTE_PATH);
    printed = true;
  }
  std::fflush(out);
  return printed;
}

}  // namespace vr
