// stubgen: reads the ForeignStub declarations (foreign_stub/4 facts of
// src/kernel/foreign_stubs.pl) and the engine's headers, and writes the
// engine's stub table (control/foreign_stubs.h): per stub its procedure,
// module, export, modes and, when a header declares the export, the typed
// call that the compiler admits only for a signature that fits the modes.
//
// Usage: vr_stubgen declarations.pl output.cc header-root=include-prefix...
//   Each header root is scanned for *.h files; a header found under root R
//   is included as "<prefix><path below R>".
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "stubgen: %s\n", what.c_str());
  std::exit(1);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- the declarations ------------------------------------------------------------------
// Tokens of the fact syntax: quoted or plain names, integers, punctuation.
struct Token {
  char kind;  // 'a' name, 'n' integer, or the punctuation character
  std::string text;
  int line;
};

std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  int line = 1;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '%') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '\'') {
      std::string t;
      for (++i;; ++i) {
        if (i >= s.size()) fail("unterminated quoted name on line " + std::to_string(line));
        if (s[i] == '\\' && i + 1 < s.size()) {
          t += s[++i];
        } else if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            t += '\'';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          t += s[i];
        }
      }
      out.push_back({'a', t, line});
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      out.push_back({'a', s.substr(i, j - i), line});
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({'n', s.substr(i, j - i), line});
      i = j;
    } else if (std::string("()[],/+-.").find(c) != std::string::npos) {
      out.push_back({c, std::string(1, c), line});
      ++i;
    } else {
      fail(std::string("unexpected character '") + c + "' on line " + std::to_string(line));
    }
  }
  return out;
}

struct Stub {
  std::string name, module, export_name;
  int arity = 0;
  std::vector<std::string> modes;  // enumerator names: in_integer, ret_term, ...
  std::vector<std::string> texts;  // as declared
  int line = 0;
};

const std::set<std::string> kKinds = {"integer", "address", "atom", "string",
                                      "single",  "double",  "term"};

class Parser {
 public:
  explicit Parser(std::vector<Token> t) : t_(std::move(t)) {}

  std::vector<Stub> stubs() {
    std::vector<Stub> out;
    while (i_ < t_.size()) {
      const Token& head = t_[i_];
      if (head.kind != 'a') error("a fact");
      if (head.text == "foreign_stub") {
        out.push_back(stub());
      } else {
        skip_fact();
      }
    }
    return out;
  }

 private:
  std::vector<Token> t_;
  size_t i_ = 0;

  [[noreturn]] void error(const std::string& wanted) {
    int line = i_ < t_.size() ? t_[i_].line : (t_.empty() ? 0 : t_.back().line);
    fail("line " + std::to_string(line) + ": expected " + wanted);
  }
  const Token& take(char kind, const char* wanted) {
    if (i_ >= t_.size() || t_[i_].kind != kind) error(wanted);
    return t_[i_++];
  }
  bool at(char kind) const { return i_ < t_.size() && t_[i_].kind == kind; }
  void skip_fact() {
    // Other facts (c_entry_stub/2) end at the first '.' outside brackets.
    int depth = 0;
    while (i_ < t_.size()) {
      char k = t_[i_++].kind;
      if (k == '(' || k == '[') ++depth;
      if (k == ')' || k == ']') --depth;
      if (k == '.' && depth == 0) return;
    }
    error("'.' ending a fact");
  }
  std::string mode(Stub& s) {
    bool ret = false;
    if (at('[')) {
      ++i_;
      ret = true;
    }
    char sign = at('+') ? '+' : at('-') ? '-' : 0;
    if (!sign) error("a mode (+Kind, -Kind or [-Kind])");
    ++i_;
    std::string kind = take('a', "a mode's kind").text;
    if (!kKinds.count(kind)) error("a known kind, not " + kind);
    if (ret) {
      take(']', "']' closing a return mode");
      if (sign != '-') error("a return mode of the form [-Kind]");
    }
    s.texts.push_back(ret ? "[-" + kind + "]" : std::string(1, sign) + kind);
    return (ret ? "ret_" : sign == '+' ? "in_" : "out_") + kind;
  }
  Stub stub() {
    Stub s;
    s.line = t_[i_].line;
    ++i_;
    take('(', "'('");
    s.name = take('a', "the procedure name").text;
    take('/', "'/'");
    s.arity = std::stoi(take('n', "the arity").text);
    take(',', "','");
    s.module = take('a', "the module").text;
    take(',', "','");
    s.export_name = take('a', "the export").text;
    take(',', "','");
    take('[', "the mode list");
    while (!at(']')) {
      s.modes.push_back(mode(s));
      if (at(','))
        ++i_;
      else if (!at(']'))
        error("',' or ']' in the mode list");
    }
    ++i_;
    take(')', "')'");
    take('.', "'.'");
    if (int(s.modes.size()) != s.arity)
      fail("line " + std::to_string(s.line) + ": " + s.name + "/" + std::to_string(s.arity) +
           " declares " + std::to_string(s.modes.size()) + " modes");
    int returns = 0;
    for (const std::string& m : s.modes) returns += m.rfind("ret_", 0) == 0;
    if (returns > 1) fail("line " + std::to_string(s.line) + ": more than one return mode");
    return s;
  }
};

// ---- the engine's headers --------------------------------------------------------------
// The headers that declare each export: a line that starts with a result
// type and names the export before '(' (comments and returns excluded).
std::map<std::string, std::string> declared_exports(
    const std::vector<std::pair<fs::path, std::string>>& roots) {
  static const std::regex decl(
      R"(^\s*(?:extern\s+"C"\s+)?(?:const\s+)?(?:unsigned\s+)?[A-Za-z_][A-Za-z0-9_:]*[\s\*]+\**\s*(V9[0-9]{6}|VR_[A-Za-z0-9_]+|VI_[A-Za-z0-9_]+)\s*\()");
  std::map<std::string, std::string> found;
  for (const auto& [root, prefix] : roots) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file() && e.path().extension() == ".h") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      std::istringstream in(read_file(f));
      std::string line;
      std::string include = prefix + fs::relative(f, root).generic_string();
      while (std::getline(in, line)) {
        std::smatch m;
        if (line.find("return ") != std::string::npos) continue;
        if (std::regex_search(line, m, decl)) found.emplace(m[1].str(), include);
      }
    }
  }
  return found;
}

// ---- output -----------------------------------------------------------------------------
uint32_t handle_of(const std::string& name) {
  if (name.size() == 8 && name.rfind("V9", 0) == 0)
    return 0x80000000u | uint32_t(std::stoul(name.substr(1)));
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return 0xC0000000u | (h & 0x3FFFFFFFu);
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) fail("usage: vr_stubgen declarations.pl output.cc root=prefix...");
  std::vector<Stub> stubs = Parser(tokenize(read_file(argv[1]))).stubs();
  std::vector<std::pair<fs::path, std::string>> roots;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    size_t eq = a.find('=');
    roots.emplace_back(a.substr(0, eq), eq == std::string::npos ? "" : a.substr(eq + 1));
  }
  std::map<std::string, std::string> declared = declared_exports(roots);

  std::map<uint32_t, std::string> handles;
  std::set<std::string> includes;
  for (const Stub& s : stubs) {
    uint32_t h = handle_of(s.export_name);
    auto [it, fresh] = handles.emplace(h, s.export_name);
    if (!fresh && it->second != s.export_name)
      fail("exports " + it->second + " and " + s.export_name + " share a handle");
    if (declared.count(s.export_name)) includes.insert(declared[s.export_name]);
  }

  std::ostringstream o;
  o << "// Generated by stubgen from " << fs::path(argv[1]).filename().string()
    << " and the engine's headers: do not edit.\n";
  o << "#include \"control/foreign_adapters.h\"\n";
  for (const std::string& inc : includes) o << "#include \"" << inc << "\"\n";
  o << "\nnamespace vr {\nnamespace {\nusing enum StubMode;\n";
  for (size_t i = 0; i < stubs.size(); ++i) {
    o << "constexpr StubMode m" << i << "[] = {";
    if (stubs[i].modes.empty()) o << "in_integer";  // unused: the stub has no arguments
    for (size_t k = 0; k < stubs[i].modes.size(); ++k) o << (k ? ", " : "") << stubs[i].modes[k];
    o << "};\n";
  }
  o << "\nconst ForeignStubDecl stubs[] = {\n";
  for (size_t i = 0; i < stubs.size(); ++i) {
    const Stub& s = stubs[i];
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08Xu", handle_of(s.export_name));
    o << "    {" << quoted(s.name) << ", " << s.arity << ", " << quoted(s.module) << ", "
      << quoted(s.export_name) << ", " << hex << ", m" << i << ", ";
    if (declared.count(s.export_name)) {
      std::string args =
          "&" + s.export_name + ", m" + std::to_string(i) + ", " + std::to_string(s.arity);
      o << "stub_adapters::call_if_fits<" << args << ">(), stub_adapters::gap_of<" << args << ">()";
    } else {
      o << "nullptr, StubGap::no_export";
    }
    o << "},\n";
  }
  o << "};\n\n}  // namespace\n\n"
    << "std::span<const ForeignStubDecl> foreign_stub_table() { return stubs; }\n\n"
    << "}  // namespace vr\n";

  // Write only when the text changed, so that nothing rebuilds needlessly.
  std::string text = o.str();
  fs::path out = argv[2];
  if (fs::exists(out) && read_file(out) == text) return 0;
  fs::create_directories(out.parent_path());
  std::ofstream f(out, std::ios::binary);
  f << text;
  if (!f) fail("cannot write " + out.string());
  return 0;
}
