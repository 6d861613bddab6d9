/* A library of C functions that the foreign-library tests load by name and
 * call through ForeignStubs: every parameter and result kind, output slots,
 * values passed by reference, and errors raised from C. The engine's
 * functions it calls are those of the program that loads it. */
#include <string.h>

#include "vr/vr.h"

void VI_lost_foreign_function(void);

int lib_add(int a, int b) { return a + b; }
unsigned lib_flip(unsigned address) { return address ^ 1u; }
float lib_scale(float x, float k) { return x * k; }
double lib_sum_squares(double a, double b) { return a * a + b * b; }
VR_atom lib_same_atom(VR_atom a) { return a; }
int lib_length(const char* text) { return (int)strlen(text); }
const char* lib_greeting(int n) { return n ? "hello" : 0; }

/* The functor's arity of a term, and a term result: a fresh reference
 * holding the integer n * 10. */
int lib_arity(VR_term t) {
  VR_atom name;
  int arity;
  return VR_get_functor(t, &name, &arity) ? arity : -1;
}
VR_term lib_tens(int n) {
  VR_term t = VR_new_term_ref();
  VR_put_integer(t, (long)n * 10);
  return t;
}

/* Output slots of every kind. */
void lib_outputs(int n, int* twice, double* half, float* third, const char** name, VR_atom* atom,
                 VR_term term) {
  *twice = 2 * n;
  *half = n / 2.0;
  *third = (float)n / 4.0f;
  *name = n > 0 ? "positive" : "not positive";
  *atom = VR_atom_from_string("done");
  VR_put_integer(term, (long)n + 1);
}

/* Values passed by reference: the function changes them in place and sums
 * what it saw. */
int lib_by_reference(int* i, float* f, double* d, VR_atom* a, VR_term* t) {
  long v = 0;
  int sum = *i + (int)*f + (int)*d;
  if (*a == VR_atom_from_string("yes")) sum += 1000;
  if (VR_get_integer(*t, &v)) sum += (int)v * 10000;
  *i = -1;
  return sum;
}

/* Errors raised from C: the lost-function error, and an invalid atom. */
int lib_raise(int n) {
  if (n) VI_lost_foreign_function();
  return n;
}
VR_atom lib_bad_atom(void) { return 3; }
