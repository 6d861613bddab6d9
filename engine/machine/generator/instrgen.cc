// instrgen: the build-time generator of every instruction table.
//
// Reads include/vr/instructions.tbl (the one source of instruction facts),
// checks it, numbers the opcodes and writes three files into the build tree:
//   include/vr/instruction_numbers.h   named rows, counts, fixed opcodes
//   instructions/instruction_tables.cc V9000061, V9002143, InstrLength, the
//                                      plain and instrumented maps, the
//                                      opcode lookup and per-opcode header
//                                      word tables, the table fingerprint
//   prolog/instructions.pl             opcode/2 and the register families
//                                      for the clause compiler
//   prolog/kernel_records.pl           the layout of the dynamic clause and
//                                      index records and the virtual opcodes
//                                      of their bodies, for the kernel's
//                                      Prolog that builds clause records
// It also reads the compiler's own instruction list and refuses a table whose
// compiler names disagree with it.
//
// Opcode numbering. An opcode indexes the emulator's dispatch table, so the
// numbers are small and dense. The fixed points: 0 is the return
// continuation and stands in no row; 1-4 are unused; 5 is the trap of
// `illegal` and `illegal_alternative`, 6 `box_block`, 7 `clause_end`; `noop`
// follows the trap at 8. The other rows follow in row order (a two-form row
// takes its unpadded, then its padded opcode), then the C-return exits
// `pop_choice_fail`, `return_to_c_pop`, `return_to_c_pop_2`,
// `return_to_c_1`..`return_to_c_6` in one contiguous run, then the handlers
// without rows, and `handler_area_end` last and highest.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "memory/dynamic_clauses.h"

namespace {

constexpr int kRows = 1087;
constexpr int kVirtual = 2 * kRows;
constexpr int kClasses = 54;

// Byte length of an instruction of each operand class, opcode and pad word
// included; 0 for classes whose length is not a property of the class.
constexpr int16_t kInstrLength[kClasses] = {0,  6,  8,  8, 10, 10, 12, 14, 16, 6,  8,  8, 10, 6,
                                            8,  8,  10, 6, 8,  8,  10, 10, 12, 8,  10, 2, 2,  10,
                                            12, 12, 14, 6, 8,  6,  8,  2,  2,  2,  4,  6, 2,  8,
                                            12, 2,  2,  4, 6,  0,  2,  4,  6,  12, 6,  6};

// Classes that belong to no instruction.
constexpr int kUnusedClasses[] = {0, 25, 26, 42, 46, 48};

// Operands after the opcode word of each class, one letter an operand:
// 32-bit C constant, F functor, P procedure, B box (self-relative), A C
// function address, R raw word, I raw integer, L code link; 16-bit X register
// (frame offset), Y permanent variable (environment offset), E environment
// size, S size, H any other 16-bit operand (a count, an immediate, a label:
// see the "label" flag); p the 0 pad word of a padded variant. Empty for a
// class with no operands or none of its own (40, 47); checked against
// kInstrLength below.
const char* const kOperandLayout[kClasses] = {
    "",     "C",    "pC",   "XC",   "pXC",  "CC",      "pCC", "CCC", "pCCC", "B",    "pB",
    "XB",   "pXB",  "F",    "pF",   "XF",   "pXF",     "P",   "pP",  "PE",   "pPE",  "YPE",
    "pYPE", "AH",   "pAH",  "",     "",     "CP",      "pCP", "CPE", "pCPE", "R",    "pR",
    "I",    "pI",   "",     "",     "",     "H",       "HH",  "",    "SL",   "HHHHH", "",
    "",     "H",    "HH",   "",     "",     "H",       "HH",  "HHHHH", "XH", "HH"};

int layout_bytes(const char* layout) {
  int n = 2;
  for (const char* l = layout; *l; ++l) n += std::strchr("CFPBARIL", *l) ? 4 : 2;
  return n;
}

constexpr uint16_t kReturnOpcode = 0;
constexpr uint16_t kTrapOpcode = 5;
constexpr uint16_t kBoxBlockOpcode = 6;
constexpr uint16_t kClauseEndOpcode = 7;
constexpr uint16_t kNoVirtualOpcode = 0xFFFF;

// Header-word kinds, in the order of the enums of vr/instructions.h.
const std::vector<std::string> kAltKinds = {"none",        "self", "write",      "float",
                                            "not_integer", "body", "first_call", "once",
                                            "trap",        "fail", "row"};
const std::vector<std::string> kAlt2Kinds = {"none", "report",  "result", "plain",
                                             "hook", "c_frame", "margin"};
const std::vector<std::string> kFamilies = {
    "control", "cut",      "choice", "index",  "put",     "get",         "unify", "builtin",
    "dynamic", "typetest", "arith",  "memory", "foreign", "return_to_c", "charIO"};
// The order flags, bit 0 up, as the kOrder* bits of code_order.
const std::vector<std::string> kOrderFlags = {"args", "list", "arg", "list_step", "try", "retry", "trust", "commit",
                                               "arith_load", "arith_op"};
const std::vector<std::string> kTwinKinds = {"debug", "counted", "hooked", "hook_a", "profiled"};

struct Row {
  int number = -1;
  std::string name, family, alt, alt2, compiler, aka, effect;
  int cls = 0;
  int alt_row = -1;         // for alt "=ROW"
  int operation_code = -1;  // -1: none
  bool reg1 = false, reg2 = false, padded_trap = false;
  bool label = false;  // its last 16-bit operand is a code label
  bool ends = false;   // control never passes on to the next instruction
  int order = 0;       // its order flags (kOrder* bits)
  bool two_forms() const { return cls < 37 && cls % 2 == 1; }
};

struct Unlisted {
  std::string name, effect;
};

std::string table_path;
int line_number = 0;

[[noreturn]] void fail(const std::string& msg) {
  std::fprintf(stderr, "instrgen: %s:%d: %s\n", table_path.c_str(), line_number, msg.c_str());
  std::exit(1);
}
[[noreturn]] void fail_check(const std::string& msg) {
  std::fprintf(stderr, "instrgen: %s: %s\n", table_path.c_str(), msg.c_str());
  std::exit(1);
}

int to_int(const std::string& s) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno != 0 || v < -100000 || v > 100000)
    fail("not a number: '" + s + "'");
  return static_cast<int>(v);
}

int kind_index(const std::vector<std::string>& kinds, const std::string& k, const char* what) {
  auto it = std::find(kinds.begin(), kinds.end(), k);
  if (it == kinds.end()) fail(std::string("unknown ") + what + " '" + k + "'");
  return static_cast<int>(it - kinds.begin());
}

bool valid_identifier(const std::string& s) {
  if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

struct Table {
  std::vector<Row> rows;
  std::vector<std::pair<int, int>> twins;  // plain row, twin row
  std::vector<std::string> twin_kinds;
  std::vector<std::pair<int, int>> plain_only;  // row, plain row
  std::vector<Unlisted> unlisted;
};

Table read_table(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail_check("cannot read the table");
  Table t;
  std::string line, section;
  while (std::getline(in, line)) {
    ++line_number;
    std::string body = trim(line);
    if (body.empty() || body[0] == '#') continue;
    if (body[0] == '@') {
      section = body.substr(1);
      if (section != "rows" && section != "twins" && section != "plain_only" &&
          section != "unlisted")
        fail("unknown section '" + section + "'");
      continue;
    }
    std::string effect;
    size_t bar = body.find('|');
    if (bar != std::string::npos) {
      effect = trim(body.substr(bar + 1));
      body = body.substr(0, bar);
    }
    std::istringstream fields(body);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (section == "rows") {
      if (f.size() != 10 || effect.empty()) fail("a row needs ten fields and an effect");
      Row r;
      r.number = to_int(f[0]);
      if (r.number != static_cast<int>(t.rows.size())) fail("rows must run 0, 1, 2, ... in order");
      r.name = f[1];
      if (!valid_identifier(r.name)) fail("bad name '" + r.name + "'");
      r.cls = to_int(f[2]);
      if (r.cls < 1 || r.cls >= kClasses) fail("class out of range");
      for (int u : kUnusedClasses)
        if (r.cls == u) fail("class " + f[2] + " belongs to no instruction");
      if (r.cls < 37 && r.cls % 2 == 0) fail("a row gives the class of its unpadded variant (odd)");
      r.family = f[3];
      kind_index(kFamilies, r.family, "family");
      if (f[4].size() > 1 && f[4][0] == '=') {
        r.alt = "row";
        r.alt_row = to_int(f[4].substr(1));
      } else {
        r.alt = f[4];
        if (r.alt == "row") fail("write '=ROW' for the handler of another row");
      }
      kind_index(kAltKinds, r.alt, "alternate entry kind");
      r.alt2 = f[5];
      kind_index(kAlt2Kinds, r.alt2, "second alternate entry kind");
      if (f[6] != "-") {
        r.operation_code = to_int(f[6]);
        if (r.operation_code < 0 || r.operation_code > 127) fail("operation code out of range");
      }
      r.compiler = f[7] == "-" ? "" : f[7];
      r.aka = f[8] == "-" ? "" : f[8];
      if (!r.compiler.empty() && !valid_identifier(r.compiler)) fail("bad compiler name");
      if (!r.aka.empty() && !valid_identifier(r.aka)) fail("bad other name");
      if (f[9] != "-") {
        std::istringstream fl(f[9]);
        for (std::string flag; std::getline(fl, flag, ',');) {
          if (flag == "reg1")
            r.reg1 = true;
          else if (flag == "reg2")
            r.reg2 = true;
          else if (flag == "padded_trap")
            r.padded_trap = true;
          else if (flag == "label")
            r.label = true;
          else if (flag == "ends")
            r.ends = true;
          else if (std::find(kOrderFlags.begin(), kOrderFlags.end(), flag) != kOrderFlags.end())
            r.order |= 1 << (std::find(kOrderFlags.begin(), kOrderFlags.end(), flag) - kOrderFlags.begin());
          else
            fail("unknown flag '" + flag + "'");
        }
      }
      r.effect = effect;
      t.rows.push_back(r);
    } else if (section == "twins") {
      if (f.size() != 3 || !effect.empty()) fail("a twin line is: plain twin kind");
      t.twins.emplace_back(to_int(f[0]), to_int(f[1]));
      kind_index(kTwinKinds, f[2], "twin kind");
      t.twin_kinds.push_back(f[2]);
    } else if (section == "plain_only") {
      if (f.size() != 2 || !effect.empty()) fail("a plain_only line is: row plain");
      t.plain_only.emplace_back(to_int(f[0]), to_int(f[1]));
    } else if (section == "unlisted") {
      if (f.size() != 1 || effect.empty()) fail("an unlisted line is: name | effect");
      if (!valid_identifier(f[0])) fail("bad name '" + f[0] + "'");
      t.unlisted.push_back({f[0], effect});
    } else {
      fail("data outside a section");
    }
  }
  return t;
}

int row_named(const Table& t, const std::string& name) {
  for (const Row& r : t.rows)
    if (r.name == name) return r.number;
  fail_check("no row named " + name);
}

// Structural checks of the table as read: names, twins, families.
void check_table(const Table& t) {
  if (static_cast<int>(t.rows.size()) != kRows)
    fail_check("the table must hold " + std::to_string(kRows) + " rows");
  std::map<std::string, int> names;
  for (const Row& r : t.rows) {
    if (!names.emplace(r.name, r.number).second) fail_check("name used twice: " + r.name);
    if (r.alt == "row" && (r.alt_row < 0 || r.alt_row >= kRows || r.alt_row == r.number))
      fail_check("row " + std::to_string(r.number) + ": bad alternate row");
  }
  for (const Row& r : t.rows)
    if (!r.aka.empty() && names.count(r.aka) && names[r.aka] == r.number)
      fail_check("row " + std::to_string(r.number) + ": other name equals its name");
  for (int c = 0; c < kClasses; ++c)
    if (c != 0 && c != 47 && layout_bytes(kOperandLayout[c]) != kInstrLength[c])
      fail_check("operand layout of class " + std::to_string(c) + " disagrees with its length");
  for (const Row& r : t.rows)
    if (r.label && r.cls != 49 && r.cls != 50)
      fail_check("row " + std::to_string(r.number) + ": a label operand needs class 49 or 50");
  int two_forms = 0;
  for (const Row& r : t.rows) two_forms += r.two_forms();
  if (two_forms != 109)
    fail_check("109 rows must have two forms, found " + std::to_string(two_forms));

  // Twins: same operand class, each row in at most one pair.
  std::set<int> plain_rows, twin_rows;
  auto in_range = [](int r) { return r >= 0 && r < kRows; };
  for (auto [p, q] : t.twins) {
    if (!in_range(p) || !in_range(q) || p == q) fail_check("bad twin pair");
    if (t.rows[p].cls != t.rows[q].cls)
      fail_check("twins " + std::to_string(p) + " and " + std::to_string(q) + " differ in class");
    if (!plain_rows.insert(p).second || !twin_rows.insert(q).second)
      fail_check("row " + std::to_string(p) + " or " + std::to_string(q) + " in two twin pairs");
  }
  for (int p : plain_rows)
    if (twin_rows.count(p)) fail_check("row " + std::to_string(p) + " is both plain and twin");
  if (t.twins.size() != 141) fail_check("141 twin pairs expected");
  for (auto [h, p] : t.plain_only) {
    if (!in_range(h) || !in_range(p) || h == p) fail_check("bad plain_only pair");
    if (t.rows[h].cls != t.rows[p].cls) fail_check("plain_only pair differs in class");
    if (plain_rows.count(h) || twin_rows.count(h) || twin_rows.count(p))
      fail_check("plain_only row " + std::to_string(h) +
                 " must be no twin and map to a plain form");
    if (!twin_rows.insert(h).second) fail_check("plain_only row listed twice");
  }

  // Register families: every row the compiler does not name is a form of
  // exactly one family; of the family forms, only the A1 forms of the get
  // instructions with indexed first arguments carry a compiler name.
  std::vector<int> owner(kRows, -1);
  int singles = 0, doubles = 0;
  for (const Row& r : t.rows) {
    if (!r.reg1 && !r.reg2) continue;
    if (r.reg1 && r.reg2) fail_check("row in two family kinds");
    if (r.compiler.empty()) fail_check("family row " + r.name + " needs a compiler name");
    int span = r.reg1 ? 4 : 24;
    (r.reg1 ? singles : doubles)++;
    if (r.number < span) fail_check("family row too low");
    for (int k = r.number - span; k < r.number; ++k) {
      if (owner[k] >= 0) fail_check("row " + std::to_string(k) + " in two families");
      owner[k] = r.number;
    }
  }
  if (singles != 93 || doubles != 8)
    fail_check("93 single and 8 double register families expected");
  int compiler_rows = 0;
  for (const Row& r : t.rows) {
    if (r.compiler.empty()) {
      if (owner[r.number] < 0) fail_check("row " + r.name + " has no compiler name and no family");
    } else {
      ++compiler_rows;
      if (owner[r.number] >= 0) {
        bool a1_form = r.number == owner[r.number] - 4 && r.name.size() > 3 &&
                       r.name.compare(r.name.size() - 3, 3, "_a1") == 0 &&
                       r.name.compare(0, 4, "get_") == 0;
        if (!a1_form) fail_check("family form " + r.name + " carries a compiler name");
      }
    }
  }
  if (compiler_rows != 527) fail_check("527 compiler names expected");

  // Rows whose handler has no header words carry no kinds.
  for (const Row& r : t.rows)
    if (r.alt == "none" && (r.alt2 != "none" || r.operation_code >= 0))
      fail_check("row " + r.name + ": header kinds without header words");
}

// The compiler's list must name exactly the rows the table gives it.
void check_compiler_list(const Table& t, const std::string& path) {
  std::ifstream in(path);
  if (!in) fail_check("cannot read the compiler list " + path);
  std::vector<std::pair<std::string, int>> listed;
  for (std::string line; std::getline(in, line);) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string name;
    int vop = -1;
    if (!(f >> name >> vop)) fail_check("bad line in the compiler list: " + line);
    listed.emplace_back(name, vop);
  }
  std::vector<std::pair<std::string, int>> ours;
  for (const Row& r : t.rows)
    if (!r.compiler.empty()) ours.emplace_back(r.compiler, 2 * r.number);
  if (ours != listed) {
    for (size_t i = 0; i < std::max(ours.size(), listed.size()); ++i) {
      std::string a = i < ours.size() ? ours[i].first + " " + std::to_string(ours[i].second) : "-";
      std::string b =
          i < listed.size() ? listed[i].first + " " + std::to_string(listed[i].second) : "-";
      if (a != b)
        fail_check("compiler list differs at entry " + std::to_string(i) + ": table '" + a +
                   "', list '" + b + "'");
    }
  }
}

struct Numbering {
  std::vector<uint16_t> unpadded, padded;  // per row
  std::vector<uint16_t> unlisted;          // per unlisted handler
  int limit = 0;                           // highest opcode + 1
};

Numbering number_opcodes(const Table& t) {
  Numbering n;
  n.unpadded.assign(kRows, 0);
  n.padded.assign(kRows, 0);
  const int illegal = row_named(t, "illegal");
  const int illegal_alternative = row_named(t, "illegal_alternative");
  const int box_block = row_named(t, "box_block");
  const int clause_end = row_named(t, "clause_end");
  const int noop = row_named(t, "noop");
  const int last = row_named(t, "handler_area_end");
  const std::vector<int> c_return = {
      row_named(t, "pop_choice_fail"),   row_named(t, "return_to_c_pop"),
      row_named(t, "return_to_c_pop_2"), row_named(t, "return_to_c_1"),
      row_named(t, "return_to_c_2"),     row_named(t, "return_to_c_3"),
      row_named(t, "return_to_c_4"),     row_named(t, "return_to_c_5"),
      row_named(t, "return_to_c_6")};
  std::set<int> placed = {illegal, illegal_alternative, box_block, clause_end, noop, last};
  placed.insert(c_return.begin(), c_return.end());
  for (int r : placed)
    if (t.rows[r].two_forms()) fail_check("fixed-point row " + t.rows[r].name + " has two forms");

  int next = kClauseEndOpcode + 1;
  auto assign = [&](int r) {
    n.unpadded[r] = static_cast<uint16_t>(next++);
    n.padded[r] = t.rows[r].two_forms() ? static_cast<uint16_t>(next++) : n.unpadded[r];
  };
  auto fixed = [&](int r, uint16_t op) { n.unpadded[r] = n.padded[r] = op; };
  fixed(illegal, kTrapOpcode);
  fixed(illegal_alternative, kTrapOpcode);
  fixed(box_block, kBoxBlockOpcode);
  fixed(clause_end, kClauseEndOpcode);
  assign(noop);
  for (int r = 0; r < kRows; ++r)
    if (!placed.count(r)) assign(r);
  for (int r : c_return) assign(r);
  for (size_t i = 0; i < t.unlisted.size(); ++i)
    n.unlisted.push_back(static_cast<uint16_t>(next++));
  assign(last);
  n.limit = next;
  if (n.limit > 0x10000) fail_check("opcodes do not fit 16 bits");
  return n;
}

uint32_t fnv1a(uint32_t h, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

template <class T>
uint32_t fnv1a_le(uint32_t h, const std::vector<T>& v) {
  for (T x : v)
    for (size_t b = 0; b < sizeof(T); ++b) {
      unsigned char byte = static_cast<unsigned char>(static_cast<uint64_t>(x) >> (8 * b));
      h = fnv1a(h, &byte, 1);
    }
  return h;
}

// A file whose text is unchanged keeps its time stamp, so that a change of
// the table that leaves a generated file as it was rebuilds nothing that
// depends on that file.
void write_file(const std::string& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.good() || in.eof())
      if (old == text) return;
  }
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) fail_check("cannot write " + path);
}

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

template <class T>
std::string array_body(const std::vector<T>& v, int per_line = 12) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i % per_line == 0) s += "\n   ";
    s += " " + std::to_string(static_cast<long long>(v[i])) + ",";
  }
  return s + "\n";
}

std::string c_string(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

std::string prolog_atom(const std::string& s) { return valid_identifier(s) ? s : "'" + s + "'"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: instrgen TABLE COMPILER_LIST OUTPUT_DIR\n");
    return 2;
  }
  table_path = argv[1];
  const std::string out_dir = argv[3];
  Table t = read_table(table_path);
  check_table(t);
  check_compiler_list(t, argv[2]);
  Numbering n = number_opcodes(t);

  // The opcode table read as 2174 words, one per virtual opcode, and the
  // operand class of each virtual opcode.
  std::vector<uint32_t> word(kVirtual + 1, 0);
  std::vector<uint8_t> operand_info(kVirtual, 0);
  for (const Row& r : t.rows) {
    word[2 * r.number] = n.unpadded[r.number];
    word[2 * r.number + 1] = n.padded[r.number];
    operand_info[2 * r.number] = static_cast<uint8_t>(r.cls);
    operand_info[2 * r.number + 1] = static_cast<uint8_t>(r.two_forms() ? r.cls + 1 : r.cls);
  }

  // The maps: every virtual opcode to itself, twins across.
  std::vector<uint32_t> plain_map(word), instrumented_map(word);
  for (auto [p, q] : t.twins)
    for (int pad = 0; pad < 2; ++pad) {
      instrumented_map[2 * p + pad] = word[2 * q + pad];
      plain_map[2 * q + pad] = word[2 * p + pad];
    }
  for (auto [h, p] : t.plain_only)
    for (int pad = 0; pad < 2; ++pad) plain_map[2 * h + pad] = word[2 * p + pad];

  // Opcode to virtual opcode: the first virtual opcode that carries it wins.
  std::vector<uint16_t> to_virtual(n.limit, kNoVirtualOpcode);
  for (int v = 0; v < kVirtual; ++v)
    if (to_virtual[word[v]] == kNoVirtualOpcode) to_virtual[word[v]] = static_cast<uint16_t>(v);

  // Checks of the numbering that every client relies on.
  {
    std::map<uint32_t, std::set<int>> rows_of;
    for (int v = 0; v < kVirtual; ++v) rows_of[word[v]].insert(v / 2);
    for (auto& [op, rows] : rows_of) {
      if (op == kReturnOpcode) fail_check("a row holds the return opcode");
      if (rows.size() > 1 && op != kTrapOpcode) fail_check("opcode shared by two rows");
    }
    if (rows_of.size() != 1195) fail_check("1195 distinct opcodes expected");
    const int last = row_named(t, "handler_area_end");
    if (word[2 * last] + 1 != static_cast<uint32_t>(n.limit))
      fail_check("handler_area_end must have the highest opcode");
  }

  // Per-opcode header-word tables for the emulator.
  const int n_op = n.limit;
  std::vector<int> info_vop(n_op, kNoVirtualOpcode), info_alt(n_op, 0), info_alt2(n_op, 0),
      info_opcode(n_op, -1), info_alt_row(n_op, 0xFFFF), info_flags(n_op, 0);
  enum { kPadded = 1, kTrap = 2, kUnlisted = 4 };
  for (int op = 0; op < n_op; ++op) {
    int v = to_virtual[op];
    if (v == kNoVirtualOpcode) continue;
    const Row& r = t.rows[v / 2];
    info_vop[op] = v;
    info_alt[op] = kind_index(kAltKinds, r.alt, "alternate entry kind");
    info_alt2[op] = kind_index(kAlt2Kinds, r.alt2, "second alternate entry kind");
    info_opcode[op] = r.operation_code;
    if (r.alt == "row") info_alt_row[op] = r.alt_row;
    bool padded = (v & 1) != 0;
    info_flags[op] = (padded ? kPadded : 0) | ((op == kTrapOpcode || op == kBoxBlockOpcode ||
                                                op == kClauseEndOpcode || (padded && r.padded_trap))
                                                   ? kTrap
                                                   : 0);
  }
  for (uint16_t op : n.unlisted) info_flags[op] = kUnlisted;

  uint32_t fingerprint = 2166136261u;
  fingerprint = fnv1a_le(fingerprint, word);
  fingerprint = fnv1a_le(fingerprint, n.unlisted);
  fingerprint = fnv1a_le(fingerprint, operand_info);
  fingerprint = fnv1a_le(fingerprint, std::vector<int16_t>(kInstrLength, kInstrLength + kClasses));
  fingerprint = fnv1a_le(fingerprint, plain_map);
  fingerprint = fnv1a_le(fingerprint, instrumented_map);

  // Named constants for C++. A name that the engine, the aka column or the
  // clause compiler gives to another row is left out, so that no constant
  // can stand for the wrong row; such a row is named by another, unambiguous
  // name.
  std::map<std::string, std::set<int>> claims;
  for (const Row& r : t.rows) {
    claims[r.name].insert(r.number);
    if (!r.compiler.empty()) claims[r.compiler].insert(r.number);
    if (!r.aka.empty()) claims[r.aka].insert(r.number);
  }
  std::string h =
      "// Generated by instrgen from include/vr/instructions.tbl. Do not edit.\n"
      "// Instruction numbers (rows of the opcode table) by name, and the\n"
      "// counts and fixed opcodes of the table; see vr/instructions.h.\n"
      "#pragma once\n\n#include <cstdint>\n\nnamespace vr {\n\n";
  h += "inline constexpr int kInstructionCount = " + std::to_string(kRows) + ";\n";
  h += "inline constexpr int kVirtualOpcodeCount = " + std::to_string(kVirtual) + ";\n";
  h += "inline constexpr int kOperandClassCount = " + std::to_string(kClasses) + ";\n";
  h += "inline constexpr int kOpcodeLimit = " + std::to_string(n.limit) +
       ";  // highest opcode + 1\n";
  h += "inline constexpr int kUnlistedHandlerCount = " + std::to_string(t.unlisted.size()) + ";\n";
  h += "inline constexpr uint16_t kNoVirtualOpcode = 0xFFFF;\n";
  h += "// Opcodes that are the same in every build.\n";
  h += "inline constexpr uint16_t kReturnOpcode = " + std::to_string(kReturnOpcode) + ";\n";
  h += "inline constexpr uint16_t kTrapOpcode = " + std::to_string(kTrapOpcode) + ";\n";
  h += "inline constexpr uint16_t kBoxBlockOpcode = " + std::to_string(kBoxBlockOpcode) + ";\n";
  h += "inline constexpr uint16_t kClauseEndOpcode = " + std::to_string(kClauseEndOpcode) + ";\n";
  h += "// FNV-1a of the opcode table, the unlisted opcodes, OperandInfo,\n"
       "// InstrLength and both maps: images record it and refuse another table.\n";
  h += "inline constexpr uint32_t kInstructionTableFingerprint = " + hex(fingerprint) + ";\n\n";
  h += "// Instruction numbers.\n";
  for (const Row& r : t.rows) {
    bool named = false;
    for (const std::string& c : {r.name, r.aka}) {
      if (c.empty() || claims[c].size() != 1) continue;
      h += "inline constexpr uint16_t I_" + c + " = " + std::to_string(r.number) + ";\n";
      named = true;
    }
    if (!named && !r.compiler.empty() && claims[r.compiler].size() == 1) {
      h += "inline constexpr uint16_t I_" + r.compiler + " = " + std::to_string(r.number) + ";\n";
      named = true;
    }
    if (!named) fail_check("row " + r.name + " has no unambiguous name");
  }
  // The row of each first name, as instruction_by_name() answers it, as
  // row_named::row_<name>: the emulator binds its handlers, which are named
  // by first names, through these at compile time instead of looking the
  // names up at start-up (the prefix lets keyword names such as `float` in).
  h += "\n// Rows by first name (the first row that carries the name).\nnamespace row_named {\n";
  {
    std::set<std::string> seen;
    for (const Row& r : t.rows)
      if (seen.insert(r.name).second)
        h += "inline constexpr uint16_t row_" + r.name + " = " + std::to_string(r.number) + ";\n";
  }
  h += "}  // namespace row_named\n";
  h += "\n// Handlers that have an opcode but no row (unlisted_opcode()).\n";
  h += "enum class Unlisted : uint8_t {\n";
  for (const Unlisted& u : t.unlisted) h += "  " + u.name + ",\n";
  h += "};\n\n}  // namespace vr\n";

  std::string c =
      "// Generated by instrgen from include/vr/instructions.tbl. Do not edit.\n"
      "// The instruction tables; the contract is vr/instructions.h.\n"
      "#include \"vr/instructions.h\"\n\n";
  c += "extern \"C\" {\n\nconst vr::OpcodeTable V9000061 = {{\n";
  for (int r = 0; r < kRows; ++r)
    c += "    {" + std::to_string(word[2 * r]) + ", " + std::to_string(word[2 * r + 1]) +
         "},  // " + std::to_string(r) + " " + t.rows[r].name + "\n";
  c += "}, 0};\n\nconst uint8_t V9002143[vr::kVirtualOpcodeCount] = {" +
       array_body(operand_info, 24) + "};\n\n}  // extern \"C\"\n\nnamespace vr {\n\n";
  c += "const int16_t InstrLength[kOperandClassCount] = {" +
       array_body(std::vector<int16_t>(kInstrLength, kInstrLength + kClasses), 18) + "};\n\n";
  c += "const char* const operand_layouts[kOperandClassCount] = {\n";
  for (int k = 0; k < kClasses; ++k) c += "    " + c_string(kOperandLayout[k]) + ",\n";
  c += "};\n\n";
  {
    std::vector<uint8_t> label(kRows, 0), ends(kRows, 0);
    for (const Row& r : t.rows) label[r.number] = r.label ? 1 : 0;
    for (const Row& r : t.rows) ends[r.number] = r.ends ? 1 : 0;
    c += "const uint8_t label_operand[kInstructionCount] = {" + array_body(label, 24) + "};\n\n";
    c += "const uint8_t ends_straight_code[kInstructionCount] = {" + array_body(ends, 24) + "};\n\n";
    std::vector<uint16_t> order(kRows, 0);
    for (const Row& r : t.rows) order[r.number] = uint16_t(r.order);
    c += "const uint16_t code_order[kInstructionCount] = {" + array_body(order, 24) + "};\n\n";
    // The 16-bit operands of the register-family classes (38, 39) are X
    // registers or permanent variables as the row's name says: its "x" and
    // "y" words (unify_void_n's operand is a count). A double-register row
    // takes the register its name gives last first (get_variable_y_x: the
    // X register, then the permanent variable), as its handler reads them.
    c += "const char* const register_operands[kInstructionCount] = {\n";
    for (const Row& r : t.rows) {
      std::string kinds;
      if (r.cls == 38 || r.cls == 39) {
        std::istringstream words(r.name);
        for (std::string w; std::getline(words, w, '_');)
          if (w == "x" || w == "y") kinds += w == "x" ? 'X' : 'Y';
        if (r.cls == 39) std::reverse(kinds.begin(), kinds.end());
        if (!kinds.empty() && kinds.size() != std::strlen(kOperandLayout[r.cls]))
          fail_check("row " + std::to_string(r.number) + ": its name names " + std::to_string(kinds.size()) +
                     " registers for " + std::to_string(std::strlen(kOperandLayout[r.cls])) + " operands");
      }
      c += "    " + c_string(kinds) + ",\n";
    }
    c += "};\n\n";
  }
  c += "const uint32_t plain_map[kVirtualOpcodeCount + 1] = {" + array_body(plain_map) + "};\n\n";
  c += "const uint32_t instrumented_map[kVirtualOpcodeCount + 1] = {" +
       array_body(instrumented_map) + "};\n\n";
  c += "const uint16_t opcode_to_virtual[kOpcodeLimit] = {" + array_body(to_virtual) + "};\n\n";
  c += "const uint16_t unlisted_opcodes[kUnlistedHandlerCount] = {" + array_body(n.unlisted) +
       "};\n\n";
  c += "const OpcodeInfo opcode_info[kOpcodeLimit] = {\n";
  for (int op = 0; op < n_op; ++op) {
    c += "    {" + std::to_string(info_vop[op]) + ", " + std::to_string(info_alt_row[op]) +
         ", AlternateEntry(" + std::to_string(info_alt[op]) + "), SecondAlternateEntry(" +
         std::to_string(info_alt2[op]) + "), " + std::to_string(info_opcode[op]) + ", " +
         std::to_string(info_flags[op]) + "},\n";
  }
  c += "};\n\nconst char* const instruction_names[kInstructionCount] = {\n";
  for (const Row& r : t.rows) c += "    " + c_string(r.name) + ",\n";
  c += "};\n\nconst char* const instruction_effects[kInstructionCount] = {\n";
  for (const Row& r : t.rows) c += "    " + c_string(r.effect) + ",\n";
  c += "};\n\n}  // namespace vr\n";

  std::string pl =
      "% Generated by instrgen from include/vr/instructions.tbl. Do not edit.\n"
      "% The clause compiler's instruction table: opcode(Name, VirtualOpcode),\n"
      "% the register-specialised families (a general instruction whose forms\n"
      "% for fast registers are the rows just before it), and the fingerprint\n"
      "% of the engine's instruction table.\n\n";
  for (const Row& r : t.rows)
    if (!r.compiler.empty())
      pl += "opcode(" + prolog_atom(r.compiler) + ", " + std::to_string(2 * r.number) + ").\n";
  pl += "\n";
  for (const Row& r : t.rows)
    if (r.reg1) pl += "single_register_instruction(" + prolog_atom(r.compiler) + ").\n";
  pl += "\n";
  for (const Row& r : t.rows)
    if (r.reg2) pl += "double_register_instruction(" + prolog_atom(r.compiler) + ").\n";
  pl += "\ninstruction_table_fingerprint(" + std::to_string(fingerprint) + ").\n";

  // The kernel builds DynClause records itself: field offsets from the
  // record's first byte, as the engine's own record types lay them out.
  std::string records =
      "% Generated by instrgen from include/vr/instructions.tbl and the engine's\n"
      "% dynamic clause records. Do not edit.\n"
      "% dynclause_offset(Field, Offset): a DynClause header field, in bytes from\n"
      "% the record's first byte; dynindex_offset/2 the same for a DynIndex;\n"
      "% dynclause_body_vop/1 and dynindex_body_vop/1: the virtual opcodes of\n"
      "% the second instruction word of a clause and of an index.\n\n";
  const std::pair<const char*, size_t> fields[] = {
      {"size", offsetof(vr::DynRecordHead, size)},
      {"prev", offsetof(vr::DynRecordHead, prev)},
      {"chain_opcode", offsetof(vr::DynRecordHead, opcode)},
      {"body_opcode", offsetof(vr::DynRecordHead, body_opcode)},
      {"birth", offsetof(vr::DynRecordHead, birth)},
      {"death", offsetof(vr::DynRecordHead, death)},
      {"next", offsetof(vr::DynRecordHead, next)},
      {"term", sizeof(vr::DynRecordHead)}};
  for (auto [name, offset] : fields)
    records += "dynclause_offset(" + std::string(name) + ", " + std::to_string(offset) + ").\n";
  records += "\ndynindex_offset(first_clause, " +
             std::to_string(offsetof(vr::DynIndexRecord, first_clause)) + ").\n";
  records += "\ndynclause_body_vop(" + std::to_string(2 * row_named(t, "dynamic_clause")) + ").\n";
  records += "dynindex_body_vop(" + std::to_string(2 * row_named(t, "dynamic_switch")) + ").\n";

  for (const char* sub : {"/include/vr", "/instructions", "/prolog"}) {
    std::error_code ec;
    std::filesystem::create_directories(out_dir + sub, ec);
    if (ec) fail_check("cannot create " + out_dir + sub);
  }
  write_file(out_dir + "/include/vr/instruction_numbers.h", h);
  write_file(out_dir + "/instructions/instruction_tables.cc", c);
  write_file(out_dir + "/prolog/instructions.pl", pl);
  write_file(out_dir + "/prolog/kernel_records.pl", records);
  return 0;
}
