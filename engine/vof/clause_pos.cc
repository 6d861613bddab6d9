// The clause-position record: the Prolog loader stores the position numbers
// of the clause it has just read, and prolog_load_context/2 reads them back.
// What the five numbers mean is the Prolog side's affair.
#include "vof/vof_reader.h"

namespace vr {

namespace {
int32_t clause_position[5] = {};
}

void stash_clause_pos(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  clause_position[0] = a, clause_position[1] = b, clause_position[2] = c;
  clause_position[3] = d, clause_position[4] = e;
}

void access_clause_pos(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e) {
  *a = clause_position[0], *b = clause_position[1], *c = clause_position[2];
  *d = clause_position[3], *e = clause_position[4];
}

}  // namespace vr

extern "C" {
void V9002975(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) { vr::stash_clause_pos(a, b, c, d, e); }
void V9002181(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e) {
  vr::access_clause_pos(a, b, c, d, e);
}
}
