/* The C interface of the engine: running Prolog predicates from C and
 * building and reading Prolog terms through term references.
 *
 * Every address the engine hands out (a term reference, a predicate, an
 * open query) is a 32-bit offset into the engine's arena. Results: 0
 * success, -1 failure, -2 error (V9002461() says which),
 * -3 compiled code is running and the engine cannot be entered. */
#ifndef VR_VR_H
#define VR_VR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t VR_term;  /* a term reference: a cell of the term stack */
typedef uint32_t VR_atom;  /* an atom word */
typedef uint32_t VR_pred_ref;
typedef uint32_t VR_qid;   /* an open query; -2 or -3 when opening failed */
typedef struct {
  uint32_t word[2];
} VR_db_ref;               /* a database reference: its two words */

/* Interface error codes (V9002461). */
enum {
  VR_ERR_NOT_STARTED = 1,
  VR_ERR_NO_PREDICATE = 2,
  VR_ERR_NOT_CALLABLE = 3,
  VR_ERR_NOT_INNERMOST = 4,
  VR_ERR_BAD_ATOM = 5,
  VR_ERR_NO_MEMORY = 6
};

/* Term types of VR_term_type. */
enum {
  VR_TYPE_VARIABLE = 1,
  VR_TYPE_INTEGER = 2,
  VR_TYPE_ATOM = 3,
  VR_TYPE_FLOAT = 4,
  VR_TYPE_COMPOUND = 5,
  VR_TYPE_DBREF = 6
};

int _VR_initialize(int argc, char** argv);
int VR_toplevel(void);
int VR_action(int action);
int V9002461(void); /* the last interface error code */

/* ---- queries ---- */
VR_pred_ref VR_pred(VR_atom name, int arity, VR_atom module);
VR_pred_ref VR_predicate(const char* name, int arity, const char* module);
/* The C arguments follow in the order and types the predicate's C entry
 * stub declares: int for integers and addresses, VR_atom for atoms, const
 * char* for strings, double for singles and doubles, VR_term for terms;
 * outputs take a pointer (int*, VR_atom*, const char**, float*, double*) or,
 * for term outputs, the VR_term that receives the term. */
int VR_query(VR_pred_ref pred, ...);
VR_qid VR_open_query(VR_pred_ref pred, ...);
int VR_next_solution(VR_qid q);
int VR_cut_query(VR_qid q);
int VR_close_query(VR_qid q);
int VR_unify(VR_term a, VR_term b);
int VR_compare(VR_term a, VR_term b);
int VR_exception_term(VR_term t);
int VR_trimcore(void); /* give back memory not in use: 0, or -2 / -3 */

/* ---- term references ---- */
VR_term VR_new_term_ref(void);
VR_atom VR_atom_from_string(const char* text);
const char* VR_string_from_atom(VR_atom a);
void VR_put_variable(VR_term t);
void VR_put_integer(VR_term t, long v);
void VR_put_float(VR_term t, double v);
void VR_put_atom(VR_term t, VR_atom a);
void VR_put_string(VR_term t, const char* text);
void VR_put_term(VR_term to, VR_term from);
void VR_put_list(VR_term t);
void VR_put_functor(VR_term t, VR_atom name, int arity);
void VR_cons_functor(VR_term t, VR_atom name, int arity, ...);
void VR_cons_list(VR_term l, VR_term head, VR_term tail);
void VR_put_nil(VR_term t);
void VR_put_db_reference(VR_term t, VR_db_ref ref);
int VR_get_integer(VR_term t, long* v);
int VR_get_float(VR_term t, double* v);
int VR_get_atom(VR_term t, VR_atom* a);
int VR_get_string(VR_term t, const char** text);
int VR_get_functor(VR_term t, VR_atom* name, int* arity);
int VR_get_arg(int index, VR_term t, VR_term a);
int VR_get_list(VR_term l, VR_term head, VR_term tail);
int VR_get_head(VR_term l, VR_term head);
int VR_get_tail(VR_term l, VR_term tail);
int VR_get_db_reference(VR_term t, VR_db_ref* ref);
int VR_get_nil(VR_term t);
int VR_term_type(VR_term t);
int VR_is_variable(VR_term t);
int VR_is_integer(VR_term t);
int VR_is_float(VR_term t);
int VR_is_atom(VR_term t);
int VR_is_compound(VR_term t);
int VR_is_atomic(VR_term t);
int VR_is_number(VR_term t);
int VR_is_list(VR_term t);

/* Database-reference boxes for the Prolog side; the cells are arena
 * addresses. V9002270: a new box of the two words, its term stored at out.
 * V9002311: the two words of the box that the term at `term` designates. */
void V9002270(uint32_t out, uint32_t word1, uint32_t word2);
void V9002311(uint32_t term, uint32_t word1, uint32_t word2);

/* ---- cleanup callbacks ---- */
void V9002195(void (*fn)(int), int arg); /* push a cleanup callback */

#ifdef __cplusplus
}
#endif

#endif
