// The type tests of compiled clauses (var/1, atom/1, number/1 and the
// rest) decided on one term: a dereference loop that reads one word per
// reference link, then the tag bits, reading the pointed-to word only for a
// structure or box pointer. Inlined into the test handlers, where the test
// is a constant and the decision folds to a few tag tests.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

enum class TypeTest {
  var,
  nonvar,
  simple,
  compound,
  callable,
  atomic,
  atom,
  number,
  integer,
  float_,
  db_reference
};

__attribute__((always_inline)) inline bool term_passes(const unsigned char* mem, uint32_t t,
                                                       TypeTest k) {
  auto at = [mem](uint32_t a) { return *reinterpret_cast<const uint32_t*>(mem + a); };
  while ((t & 3) == TAG_REF) {
    uint32_t next = at(t);
    if (next == t) return k == TypeTest::var || k == TypeTest::simple;
    t = next;
  }
  switch (t & 3) {
    case TAG_LIST:
      return k == TypeTest::nonvar || k == TypeTest::compound || k == TypeTest::callable;
    case TAG_STRUCT: {
      if (k == TypeTest::nonvar) return true;
      if (k == TypeTest::var || k == TypeTest::atom) return false;
      uint32_t w = at(t - TAG_STRUCT);
      switch (k) {
        case TypeTest::compound:
        case TypeTest::callable:
          return (w >> 24) != 0;
        case TypeTest::simple:
        case TypeTest::atomic:
          return (w >> 24) == 0;
        case TypeTest::number:
          return w == BOX_INTEGER || w == BOX_FLOAT;
        case TypeTest::integer:
          return w == BOX_INTEGER;
        case TypeTest::float_:
          return w == BOX_FLOAT;
        default:
          return w == BOX_DBREF;
      }
    }
    default:
      if ((t & 7) == TAG_INT)
        return k == TypeTest::nonvar || k == TypeTest::simple || k == TypeTest::atomic ||
               k == TypeTest::number || k == TypeTest::integer;
      return k == TypeTest::nonvar || k == TypeTest::simple || k == TypeTest::callable ||
             k == TypeTest::atomic || k == TypeTest::atom;
  }
}

}  // namespace vr
