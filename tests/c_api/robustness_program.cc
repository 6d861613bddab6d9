// The C interface probed as a careless caller would: forged, zero and
// misaligned term references, invalid atoms, forged predicate and query
// handles, impossible sizes, repeated closes and over-long texts. Every
// probe runs in a child process of its own against the test image, so a
// crash, a hang or a fatal exit shows as that probe's failure instead of
// ending the run; each probe must end with clear error returns.
//
// Usage: vr_c_robustness_program            run every probe
//        vr_c_robustness_program NAME       run one probe in this process
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vr/vr.h"

extern "C" int start_test_image(int argc, char** argv);
extern "C" int32_t VR_errno;

namespace {

constexpr int kBadArgument = 1010;  // VR_errno for a value the interface refuses

struct Probe {
  const char* name;
  std::function<bool()> run;  // true: every answer was the clear error expected
};

bool failed = false;
void expect(bool ok, const char* what) {
  if (!ok) {
    std::printf("    not as expected: %s\n", what);
    failed = true;
  }
}

// A reference made and then released by nothing: one above the top is
// never handed out, so it is as forged as any number.
std::vector<VR_term> forged_term_refs() {
  VR_term issued = VR_new_term_ref();
  return {0u, 1u, 2u, 3u, issued + 1, issued + 2, issued + 4 * 40, issued & ~1023u,
          0xFFFFFFFCu, 0xFFFFFFFFu, 0x7FFFFFF0u, 0x00100000u};
}

// Every term function given a forged reference leaves the reference alone
// and answers with its failure value and VR_errno 1010.
bool forged_term_refs_are_refused() {
  VR_term good = VR_new_term_ref();
  VR_put_integer(good, 5);
  for (VR_term bad : forged_term_refs()) {
    long i = 0;
    double f = 0;
    VR_atom a = 0;
    const char* s = nullptr;
    int n = 0;
    VR_db_ref r{};
    auto refused = [&](bool answer, const char* what) {
      expect(answer && VR_errno == kBadArgument, what);
      VR_errno = 0;
    };
    VR_errno = 0;
    VR_put_variable(bad), refused(true, "VR_put_variable");
    VR_put_integer(bad, 1), refused(true, "VR_put_integer");
    VR_put_float(bad, 1.5), refused(true, "VR_put_float");
    VR_put_atom(bad, VR_atom_from_string("a")), refused(true, "VR_put_atom");
    VR_put_string(bad, "text"), refused(true, "VR_put_string");
    VR_put_term(bad, good), refused(true, "VR_put_term (to)");
    VR_put_term(good, bad), refused(true, "VR_put_term (from)");
    VR_put_list(bad), refused(true, "VR_put_list");
    VR_put_functor(bad, VR_atom_from_string("f"), 2), refused(true, "VR_put_functor");
    VR_cons_functor(bad, VR_atom_from_string("f"), 1, good), refused(true, "VR_cons_functor (to)");
    VR_cons_functor(good, VR_atom_from_string("f"), 2, good, bad),
        refused(true, "VR_cons_functor (an argument)");
    VR_cons_list(bad, good, good), refused(true, "VR_cons_list (to)");
    VR_cons_list(good, bad, good), refused(true, "VR_cons_list (head)");
    VR_put_nil(bad), refused(true, "VR_put_nil");
    VR_put_db_reference(bad, r), refused(true, "VR_put_db_reference");
    refused(VR_get_integer(bad, &i) == 0, "VR_get_integer");
    refused(VR_get_float(bad, &f) == 0, "VR_get_float");
    refused(VR_get_atom(bad, &a) == 0, "VR_get_atom");
    refused(VR_get_string(bad, &s) == 0, "VR_get_string");
    refused(VR_get_functor(bad, &a, &n) == 0, "VR_get_functor");
    refused(VR_get_arg(1, bad, good) == 0, "VR_get_arg (term)");
    refused(VR_get_list(bad, good, good) == 0, "VR_get_list");
    refused(VR_get_head(bad, good) == 0, "VR_get_head");
    refused(VR_get_tail(bad, good) == 0, "VR_get_tail");
    refused(VR_get_db_reference(bad, &r) == 0, "VR_get_db_reference");
    refused(VR_get_nil(bad) == 0, "VR_get_nil");
    refused(VR_term_type(bad) == 0, "VR_term_type");
    refused(VR_is_variable(bad) == 0, "VR_is_variable");
    refused(VR_is_atomic(bad) == 0, "VR_is_atomic");
    refused(VR_is_list(bad) == 0, "VR_is_list");
    refused(VR_unify(bad, good) == -2, "VR_unify");
    refused(VR_compare(good, bad) == -2, "VR_compare");
  }
  // The good reference still holds its integer.
  long v = 0;
  expect(VR_get_integer(good, &v) == 1 && v == 5, "the issued reference is untouched");
  return !failed;
}

// A reference into a compound term must not be written through a forged
// output reference either: VR_get_arg's and VR_get_list's outputs.
bool forged_output_refs_are_refused() {
  VR_term t = VR_new_term_ref();
  VR_term a = VR_new_term_ref();
  VR_cons_functor(t, VR_atom_from_string("f"), 1, a);
  VR_errno = 0;
  expect(VR_get_arg(1, t, 0) == 0 && VR_errno == kBadArgument, "VR_get_arg into reference 0");
  VR_term l = VR_new_term_ref();
  VR_put_list(l);
  VR_errno = 0;
  expect(VR_get_list(l, a, 6) == 0 && VR_errno == kBadArgument, "VR_get_list into a misaligned tail");
  expect(VR_get_integer(a, nullptr) == 0, "VR_get_integer into a null pointer");
  expect(VR_get_functor(t, nullptr, nullptr) == 0, "VR_get_functor into null pointers");
  return !failed;
}

// Invalid atom words: refused where a term is built, no predicate where one
// is looked up, no text where one is asked for.
bool invalid_atoms_are_refused() {
  const VR_atom bad_atoms[] = {0u, 3u, 0x10u, 0xFFFFFFFFu, 0x7FFFFFF7u, 0x00FFFFF7u};
  VR_term t = VR_new_term_ref();
  VR_put_integer(t, 9);
  for (VR_atom bad : bad_atoms) {
    VR_errno = 0;
    VR_put_atom(t, bad);
    expect(VR_errno == kBadArgument, "VR_put_atom of an invalid atom: 1010");
    VR_errno = 0;
    VR_put_functor(t, bad, 1);
    expect(VR_errno == kBadArgument, "VR_put_functor with an invalid name: 1010");
    VR_errno = 0;
    VR_cons_functor(t, bad, 1, t);
    expect(VR_errno == kBadArgument, "VR_cons_functor with an invalid name: 1010");
    expect(VR_string_from_atom(bad) == nullptr, "no text for an invalid atom");
    expect(VR_pred(bad, 0, VR_atom_from_string("system")) == (VR_pred_ref)-2 &&
               V9002461() == VR_ERR_NO_PREDICATE,
           "VR_pred with an invalid name: error 2");
    expect(VR_pred(VR_atom_from_string("test_number"), 1, bad) == (VR_pred_ref)-2,
           "VR_pred with an invalid module: error 2");
  }
  long v = 0;
  expect(VR_get_integer(t, &v) == 1 && v == 9, "the reference kept its integer");
  return !failed;
}

// Arities no structure can have.
bool impossible_arities_are_refused() {
  VR_term t = VR_new_term_ref();
  VR_put_integer(t, 4);
  for (int arity : {0, -1, 256, 1 << 20, -2147483647 - 1}) {
    VR_errno = 0;
    VR_put_functor(t, VR_atom_from_string("f"), arity);
    expect(VR_errno == ERANGE, "VR_put_functor with an impossible arity: ERANGE");
    VR_errno = 0;
    VR_cons_functor(t, VR_atom_from_string("f"), arity);
    expect(VR_errno == ERANGE, "VR_cons_functor with an impossible arity: ERANGE");
  }
  long v = 0;
  expect(VR_get_integer(t, &v) == 1 && v == 4, "the reference kept its integer");
  expect(VR_pred(VR_atom_from_string("test_number"), -1, VR_atom_from_string("system")) ==
             (VR_pred_ref)-2,
         "VR_pred with a negative arity");
  expect(VR_predicate("test_number", 1 << 30, "system") == (VR_pred_ref)-2,
         "VR_predicate with a huge arity");
  return !failed;
}

// Predicate handles the engine never gave: interface error 2, never read.
bool forged_predicates_are_refused() {
  VR_term t = VR_new_term_ref();
  VR_pred_ref real = VR_predicate("test_number", 1, "system");
  const VR_pred_ref forged[] = {0u,          1u,          16u,         real + 4,
                                real + 1,    real - 16,   0xFFFFFFF0u, 0x7FFFFFF0u,
                                t,           0x00100000u, 0x00FF0000u, (VR_pred_ref)-3};
  int x = 0;
  for (VR_pred_ref p : forged) {
    expect(VR_query(p, &x) == -2 && V9002461() == VR_ERR_NO_PREDICATE, "VR_query: error 2");
    expect(VR_open_query(p, &x) == (VR_qid)-2 && V9002461() == VR_ERR_NO_PREDICATE,
           "VR_open_query: error 2");
  }
  expect(VR_query(real, &x) == 0 && x == 1, "the real predicate still runs");
  return !failed;
}

// Query handles: forged ids, a handle used after its close, closes repeated.
bool query_handles_are_checked() {
  VR_pred_ref number = VR_predicate("test_number", 1, "system");
  int x = 0;
  for (VR_qid q : {0u, 1u, 3u, 11u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x7FFFFFF0u}) {
    expect(VR_next_solution(q) == -2, "VR_next_solution of a forged id: -2");
    expect(VR_cut_query(q) == -2, "VR_cut_query of a forged id: -2");
    expect(VR_close_query(q) == -2 && V9002461() == VR_ERR_NOT_INNERMOST,
           "VR_close_query of a forged id: error 4");
  }
  VR_qid q = VR_open_query(number, &x);
  expect(VR_next_solution(q) == 0, "a real query runs");
  expect(VR_close_query(q) == 0, "and closes");
  expect(VR_close_query(q) == -2 && V9002461() == VR_ERR_NOT_INNERMOST, "a second close: error 4");
  expect(VR_cut_query(q) == -2, "a cut after the close: -2");
  expect(VR_next_solution(q) == -2, "a solution after the close: -2");
  expect(VR_query(number, &x) == 0 && x == 1, "queries still run afterwards");
  return !failed;
}

// Texts no atom can hold and null texts.
bool long_and_null_texts_are_refused() {
  std::string long_text(1 << 20, 'x');
  VR_errno = 0;
  expect(VR_atom_from_string(long_text.c_str()) == 0 && VR_errno != 0,
         "VR_atom_from_string of a 1 MB text: 0 with an error number");
  VR_term t = VR_new_term_ref();
  VR_put_integer(t, 3);
  VR_put_string(t, long_text.c_str());
  long v = 0;
  expect(VR_get_integer(t, &v) == 1 && v == 3, "VR_put_string of a 1 MB text leaves the reference");
  expect(VR_predicate(long_text.c_str(), 0, "system") == (VR_pred_ref)-2 &&
             V9002461() == VR_ERR_NO_PREDICATE,
         "VR_predicate with a 1 MB name: error 2");
  expect(VR_predicate("test_number", 1, long_text.c_str()) == (VR_pred_ref)-2,
         "VR_predicate with a 1 MB module name: error 2");
  expect(VR_predicate(nullptr, 0, "system") == (VR_pred_ref)-2, "VR_predicate with no name");
  return !failed;
}

const Probe kProbes[] = {
    {"forged term references", forged_term_refs_are_refused},
    {"forged output references", forged_output_refs_are_refused},
    {"invalid atoms", invalid_atoms_are_refused},
    {"impossible arities", impossible_arities_are_refused},
    {"forged predicates", forged_predicates_are_refused},
    {"query handles", query_handles_are_checked},
    {"long and null texts", long_and_null_texts_are_refused},
};

// Runs one probe in this process: the test image started, the probe run.
int run_probe(const Probe& p, int argc, char** argv) {
  if (start_test_image(argc, argv) != 0) {
    std::printf("    the test image did not start\n");
    return 2;
  }
  return p.run() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (const Probe& p : kProbes)
      if (std::strcmp(p.name, argv[1]) == 0) return run_probe(p, 1, argv);
    std::fprintf(stderr, "no probe named %s\n", argv[1]);
    return 2;
  }
  int failures = 0;
  for (const Probe& p : kProbes) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
      alarm(30);  // a hang ends the child with SIGALRM
      std::_Exit(run_probe(p, 1, argv));
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      std::printf("ok      %s\n", p.name);
      continue;
    }
    ++failures;
    if (WIFSIGNALED(status))
      std::printf("FAILED  %s: signal %d (%s)\n", p.name, WTERMSIG(status), strsignal(WTERMSIG(status)));
    else
      std::printf("FAILED  %s: exit status %d\n", p.name, WEXITSTATUS(status));
  }
  return failures == 0 ? 0 : 1;
}
