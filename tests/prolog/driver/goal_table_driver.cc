// The goal-table driver: runs every case of the goal tables linked into a
// test executable and reports the ones whose outcome differs from the
// expected one. It uses only the engine's C interface.
//
// The table expander (expand_cases.pl) turns each case(Title, Goal,
// Expected) into compiled clauses of module user, numbered from 1:
//   '$case'(N, Template) :- Goal.       Template: yields' template, else true
//   '$case_title'(N, File, Title).
//   '$case_expected'(N, Expected).
//   '$case_count'(Count).
// each with a C-entry stub. The image's first top level calls
// vr_run_goal_tables/0 through a foreign stub and ends the run with the
// status it returns: 0 when every case passed, 1 otherwise. With the
// environment variable VR_TABLE_TRACE set it names each case on standard
// error before running it.
//
// Outcomes are compared as variants: both sides are written as canonical
// text in which variables are numbered by first occurrence.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vr/vr.h"

namespace {

constexpr int kDepthLimit = 20000;

// Canonical text of a term, variables numbered by first occurrence.
class Canonical {
 public:
  std::string text(VR_term t) {
    std::string out;
    write(t, out, 0);
    return out;
  }

 private:
  std::vector<VR_term> seen_;  // a reference to each variable met so far

  size_t variable_number(VR_term v) {
    for (size_t i = 0; i < seen_.size(); ++i)
      if (VR_compare(v, seen_[i]) == 0) return i;
    VR_term copy = VR_new_term_ref();
    VR_put_term(copy, v);
    seen_.push_back(copy);
    return seen_.size() - 1;
  }

  static void atom_text(VR_atom a, std::string& out) {
    const char* s = VR_string_from_atom(a);
    std::string name = s ? s : "";
    bool plain = !name.empty() && name[0] >= 'a' && name[0] <= 'z';
    for (char c : name)
      if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
        plain = false;
    if (plain || name == "[]") {
      out += name;
      return;
    }
    out += '\'';
    for (char c : name) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    out += '\'';
  }

  void write(VR_term t, std::string& out, int depth) {
    if (depth > kDepthLimit) {
      out += "...";
      return;
    }
    switch (VR_term_type(t)) {
      case VR_TYPE_VARIABLE:
        out += "_G" + std::to_string(variable_number(t));
        return;
      case VR_TYPE_INTEGER: {
        long v = 0;
        VR_get_integer(t, &v);
        out += std::to_string(v);
        return;
      }
      case VR_TYPE_FLOAT: {
        double d = 0;
        VR_get_float(t, &d);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", d);
        out += buf;
        if (std::string(buf).find_first_of(".eni") == std::string::npos) out += ".0";
        return;
      }
      case VR_TYPE_ATOM: {
        VR_atom a = 0;
        VR_get_atom(t, &a);
        atom_text(a, out);
        return;
      }
      case VR_TYPE_DBREF:
        out += "'$dbref'";
        return;
      case VR_TYPE_COMPOUND:
        break;
      default:
        out += "'$unknown'";
        return;
    }
    VR_term head = VR_new_term_ref(), tail = VR_new_term_ref();
    if (VR_get_list(t, head, tail)) {
      // A list, written with its elements in a loop (long lists).
      out += '[';
      write(head, out, depth + 1);
      VR_term rest = VR_new_term_ref();
      VR_put_term(rest, tail);
      for (long n = 0;; ++n) {
        if (VR_get_nil(rest)) break;
        if (n > kDepthLimit * 50 || !VR_get_list(rest, head, tail)) {
          out += '|';
          write(rest, out, depth + 1);
          break;
        }
        out += ',';
        write(head, out, depth + 1);
        VR_put_term(rest, tail);
      }
      out += ']';
      return;
    }
    VR_atom name = 0;
    int arity = 0;
    VR_get_functor(t, &name, &arity);
    atom_text(name, out);
    out += '(';
    VR_term arg = VR_new_term_ref();
    for (int i = 1; i <= arity; ++i) {
      if (i > 1) out += ',';
      VR_get_arg(i, t, arg);
      write(arg, out, depth + 1);
    }
    out += ')';
  }
};

std::string canonical(VR_term t) { return Canonical().text(t); }

// A title: a code list as its text, anything else as canonical text.
std::string title_text(VR_term t) {
  std::string out;
  VR_term list = VR_new_term_ref(), head = VR_new_term_ref(), tail = VR_new_term_ref();
  VR_put_term(list, t);
  while (VR_get_list(list, head, tail)) {
    long c = 0;
    if (!VR_get_integer(head, &c) || c <= 0 || c > 0x10FFFF) return canonical(t);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)),
          out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F)),
          out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
    VR_put_term(list, tail);
  }
  if (VR_get_nil(list)) return out;
  return canonical(t);
}

// What a goal did: its answers (canonical template instances) and how it
// ended.
struct Outcome {
  std::vector<std::string> answers;
  enum { EXHAUSTED, STOPPED, RAISED, INTERFACE_ERROR } end = EXHAUSTED;
  std::string exception;
};

bool is_atom(VR_term t, const char* name) {
  VR_atom a;
  return VR_get_atom(t, &a) && a == VR_atom_from_string(name);
}

bool is_compound(VR_term t, const char* name, int arity) {
  VR_atom a;
  int n;
  return VR_get_functor(t, &a, &n) && n == arity && a == VR_atom_from_string(name);
}

struct Predicates {
  VR_pred_ref count, title, expected, goal;
  bool found() const {
    return int32_t(count) >= 0 && int32_t(title) >= 0 && int32_t(expected) >= 0 &&
           int32_t(goal) >= 0;
  }
};

// Runs case n, keeping at most `limit` answers.
Outcome run_case(const Predicates& p, long n, size_t limit) {
  Outcome o;
  VR_term tmpl = VR_new_term_ref();
  VR_qid q = VR_open_query(p.goal, int(n), tmpl);
  if (int32_t(q) < 0) {
    o.end = Outcome::INTERFACE_ERROR;
    o.exception = "the query could not be opened (interface error " + std::to_string(V9002461()) + ")";
    return o;
  }
  for (;;) {
    int r = VR_next_solution(q);
    if (r == 0) {
      o.answers.push_back(canonical(tmpl));
      if (o.answers.size() >= limit) {
        o.end = Outcome::STOPPED;
        VR_cut_query(q);
        return o;
      }
      continue;
    }
    if (r == -1) break;
    o.end = Outcome::RAISED;
    VR_term e = VR_new_term_ref();
    if (VR_exception_term(e) == 0)
      o.exception = canonical(e);
    else
      o.exception = "(no exception term: query status " + std::to_string(r) + ")";
    break;
  }
  VR_close_query(q);
  return o;
}

std::string describe(const Outcome& o) {
  std::string s;
  switch (o.end) {
    case Outcome::RAISED:
      s = "raises(" + o.exception + ")";
      break;
    case Outcome::INTERFACE_ERROR:
      return o.exception;
    default:
      s = o.answers.empty() ? "fails" : "succeeds";
  }
  s += " after " + std::to_string(o.answers.size()) + " answer(s)";
  if (!o.answers.empty()) {
    s += ": [";
    for (size_t i = 0; i < o.answers.size(); ++i) s += (i ? ", " : "") + o.answers[i];
    s += o.end == Outcome::STOPPED ? ", ...]" : "]";
  }
  return s;
}

// Checks one case; on a mismatch fills *expected_text and *actual_text.
bool check_case(const Predicates& p, long n, VR_term expected, std::string* expected_text,
                std::string* actual_text) {
  if (is_atom(expected, "fails")) {
    Outcome o = run_case(p, n, 1);
    *expected_text = "fails";
    *actual_text = describe(o);
    return o.end == Outcome::EXHAUSTED && o.answers.empty();
  }
  if (is_atom(expected, "true")) {
    Outcome o = run_case(p, n, 1);
    *expected_text = "true (at least one answer)";
    *actual_text = describe(o);
    return o.end != Outcome::RAISED && o.end != Outcome::INTERFACE_ERROR && !o.answers.empty();
  }
  if (is_compound(expected, "raises", 1)) {
    VR_term e = VR_new_term_ref();
    VR_get_arg(1, expected, e);
    *expected_text = "raises(" + canonical(e) + ")";
    Outcome o = run_case(p, n, 100);
    *actual_text = describe(o);
    return o.end == Outcome::RAISED && "raises(" + o.exception + ")" == *expected_text;
  }
  if (is_compound(expected, "yields", 2)) {
    VR_term answers = VR_new_term_ref(), head = VR_new_term_ref(), tail = VR_new_term_ref();
    VR_get_arg(2, expected, answers);
    std::vector<std::string> want;
    while (VR_get_list(answers, head, tail)) {
      want.push_back(canonical(head));
      VR_put_term(answers, tail);
    }
    if (!VR_get_nil(answers)) {
      *expected_text = "yields(_, " + canonical(answers) + ")";
      *actual_text = "the expected answers are not a list";
      return false;
    }
    *expected_text = "yields [";
    for (size_t i = 0; i < want.size(); ++i) *expected_text += (i ? ", " : "") + want[i];
    *expected_text += "]";
    Outcome o = run_case(p, n, want.size() + 1);
    *actual_text = describe(o);
    return o.end == Outcome::EXHAUSTED && o.answers == want;
  }
  *expected_text = canonical(expected);
  *actual_text = "not run: the expected outcome is none of fails, true, raises/1, yields/2";
  return false;
}

}  // namespace

extern "C" int vr_run_goal_tables(void) {
  Predicates p{VR_predicate("$case_count", 1, "user"), VR_predicate("$case_title", 3, "user"),
               VR_predicate("$case_expected", 2, "user"), VR_predicate("$case", 2, "user")};
  if (!p.found()) {
    std::printf("goal tables: the case procedures are missing from the image\n");
    std::fflush(stdout);
    return 1;
  }
  int count = 0;
  if (VR_query(p.count, &count) != 0) {
    std::printf("goal tables: the number of cases cannot be read\n");
    std::fflush(stdout);
    return 1;
  }
  // With VR_TABLE_TRACE set, each case is named on standard error before
  // it runs, so a case that ends the process can be found.
  const bool trace = std::getenv("VR_TABLE_TRACE") != nullptr;
  int failed = 0;
  for (long n = 1; n <= count; ++n) {
    VR_term file = VR_new_term_ref(), title = VR_new_term_ref(), expected = VR_new_term_ref();
    std::string where = "case " + std::to_string(n), name;
    if (VR_query(p.title, int(n), file, title) == 0) {
      VR_atom a;
      if (VR_get_atom(file, &a)) where = std::string(VR_string_from_atom(a)) + ", " + where;
      name = title_text(title);
    }
    if (trace) std::fprintf(stderr, "running %s: \"%s\"\n", where.c_str(), name.c_str());
    std::string expected_text, actual_text;
    bool ok = VR_query(p.expected, int(n), expected) == 0 &&
              check_case(p, n, expected, &expected_text, &actual_text);
    if (!ok) {
      ++failed;
      std::printf("FAILED %s: \"%s\"\n  expected: %s\n  actual:   %s\n", where.c_str(), name.c_str(),
                  expected_text.c_str(), actual_text.c_str());
    }
  }
  std::printf("goal tables: %d of %d cases passed\n", count - failed, count);
  std::fflush(stdout);
  return failed ? 1 : 0;
}
