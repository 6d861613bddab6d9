/* A C program that runs queries against the test image through the C
 * interface alone: solutions in order, once-queries, cut and close, nested
 * open queries, and the interface error codes. Prints one line per failed
 * check and exits with the number of failures. */
#include <stdio.h>

#include "vr/vr.h"

int start_test_image(int argc, char** argv);

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

int main(int argc, char** argv) {
  int x = 0, y = 0;
  check(VR_query((VR_pred_ref)-2) == -2 && V9002461() == VR_ERR_NOT_STARTED,
        "a query before start-up: error 1");
  check(start_test_image(argc, argv) == 0, "the test image starts");

  VR_pred_ref number = VR_predicate("test_number", 1, "system");
  check(number != (VR_pred_ref)-2, "_test_number/1 is found");

  /* Every solution in order, then no more. */
  VR_qid q = VR_open_query(number, &x);
  int seen[4] = {0, 0, 0, 0}, n = 0;
  while (n < 4 && VR_next_solution(q) == 0) seen[n++] = x;
  check(n == 3 && seen[0] == 1 && seen[1] == 2 && seen[2] == 3, "solutions 1, 2, 3 in order");
  check(VR_next_solution(q) == -1, "no solution after the last");
  check(VR_close_query(q) == 0, "close after the last solution");

  /* A once-query gives the first solution. */
  check(VR_query(number, &x) == 0 && x == 1, "a once-query gives 1");

  /* Cut keeps the current solution; the handle is gone afterwards. */
  q = VR_open_query(number, &x);
  check(VR_next_solution(q) == 0 && VR_next_solution(q) == 0 && x == 2,
        "two solutions before the cut");
  check(VR_cut_query(q) == 0, "cut");
  check(VR_next_solution(q) == -2, "a cut query cannot be advanced");

  /* Nested open queries: only the innermost may be used. */
  VR_qid outer = VR_open_query(number, &x);
  check(VR_next_solution(outer) == 0 && x == 1, "outer first solution");
  VR_qid inner = VR_open_query(number, &y);
  check(VR_next_solution(outer) == -2 && V9002461() == VR_ERR_NOT_INNERMOST,
        "the outer query is refused: error 4");
  check(VR_next_solution(inner) == 0 && y == 1, "inner first solution");
  check(VR_close_query(inner) == 0, "close the inner query");
  check(VR_next_solution(outer) == 0 && x == 2, "outer goes on with 2");
  check(VR_close_query(outer) == 0, "close the outer query");

  /* Interface errors. */
  VR_pred_ref none = VR_predicate("no_such_predicate", 0, "system");
  check(none == (VR_pred_ref)-2 && V9002461() == VR_ERR_NO_PREDICATE, "no such predicate: error 2");
  check(VR_query(none) == -2 && V9002461() == VR_ERR_NO_PREDICATE, "querying it: error 2");
  check(VR_pred(VR_atom_from_string("$test_true"), 0, VR_atom_from_string("system")) ==
                (VR_pred_ref)-2 &&
            V9002461() == VR_ERR_NOT_CALLABLE,
        "not callable from C: error 3");
  VR_pred_ref atom_pred = VR_predicate("test_atom", 1, "system");
  check(VR_query(atom_pred, (VR_atom)3) == -2 && V9002461() == VR_ERR_BAD_ATOM,
        "an integer for an atom: error 5");
  check(VR_query(atom_pred, VR_atom_from_string("fine")) == 0, "a real atom is accepted");

  /* Terms: unify and compare. */
  VR_term a = VR_new_term_ref(), b = VR_new_term_ref();
  long v = 0;
  VR_put_variable(a);
  VR_put_integer(b, 7);
  check(VR_unify(a, b) == 0 && VR_get_integer(a, &v) && v == 7, "VR_unify binds");
  check(VR_compare(a, b) == 0, "VR_compare of equal terms");

  /* Ten thousand nested open queries, with and without a solution taken:
     the heap and trail grow and shift under them; each closes, innermost
     first. */
  for (int advance = 0; advance < 2; ++advance) {
    static VR_qid nested[10000];
    static int outputs[10000];
    int opened = 0, solved = 1, closed = 1;
    for (; opened < 10000; ++opened) {
      nested[opened] = VR_open_query(number, &outputs[opened]);
      if ((long)nested[opened] < 0) break;
      if (advance && (VR_next_solution(nested[opened]) != 0 || outputs[opened] != 1)) solved = 0;
    }
    check(opened == 10000, "10000 queries open");
    while (opened > 0)
      if (VR_close_query(nested[--opened]) != 0) closed = 0;
    check(solved && closed, advance ? "10000 nested open queries with a solution each" : "10000 nested open queries");
  }

  if (failures == 0) printf("all checks passed\n");
  return failures;
}
