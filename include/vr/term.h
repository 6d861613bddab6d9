// Term cells: the 32-bit tagged words that the engine, compiled code, linked
// images and the C interface exchange. The bit patterns are part of the
// contract with all compiled code and never change.
//
// A cell's low two bits give its tag: 00 reference, 01 structure or box
// pointer, 10 list pointer; 011 is a small integer and 111 an atom word, a
// functor word or a box header, told apart by value. Addresses are arena
// offsets (see vr/arena.h).
#pragma once

#include <cstdint>

namespace vr {

using TermCell = uint32_t;
using AtomWord = uint32_t;
using FunctorWord = uint32_t;

enum TermTag : uint32_t {
  TAG_REF = 0,     // 00: address of another cell (self-reference: unbound)
  TAG_STRUCT = 1,  // 01: address of a functor word or box header, plus 1
  TAG_LIST = 2,    // 10: address of a list cell's head, plus 2
  TAG_INT = 3,     // 011: small integer, value << 3 | 3
  TAG_ATOM = 7,    // 111: atom word, functor word or box header
};

// ---- tags -------------------------------------------------------------------

constexpr uint32_t tag_of(TermCell w) {
  uint32_t t = w & 3;
  return t == 3 ? (w & 7) : t;
}
constexpr bool is_ref(TermCell w) { return (w & 3) == TAG_REF; }
constexpr bool is_struct_ptr(TermCell w) { return (w & 3) == TAG_STRUCT; }
constexpr bool is_list_ptr(TermCell w) { return (w & 3) == TAG_LIST; }
constexpr bool is_small_int(TermCell w) { return (w & 7) == TAG_INT; }
constexpr bool has_tag_111(TermCell w) { return (w & 7) == TAG_ATOM; }

// Address carried by a pointer cell (reference, structure or list).
constexpr uint32_t ref_address(TermCell w) { return w; }
constexpr uint32_t struct_address(TermCell w) { return w - TAG_STRUCT; }
constexpr uint32_t list_address(TermCell w) { return w - TAG_LIST; }
constexpr TermCell make_struct_ptr(uint32_t addr) { return addr + TAG_STRUCT; }
constexpr TermCell make_list_ptr(uint32_t addr) { return addr + TAG_LIST; }

// ---- small integers -----------------------------------------------------------

constexpr int32_t SMALL_INT_MIN = -268435456;  // -2^28
constexpr int32_t SMALL_INT_MAX = 268435455;   //  2^28 - 1

constexpr bool fits_small_int(int64_t v) { return v >= SMALL_INT_MIN && v <= SMALL_INT_MAX; }
constexpr TermCell make_small_int(int32_t v) {
  return (static_cast<uint32_t>(v) << 3) | TAG_INT;
}
constexpr int32_t small_int_value(TermCell w) { return static_cast<int32_t>(w) >> 3; }

// ---- atoms ------------------------------------------------------------------------

// Atom indexes stop here so that the largest atom word (0xF7FFEF) stays below
// the first box header; the atom limit never exceeds 0xF7FFF7.
constexpr uint32_t ATOM_INDEX_MAX = 2031613;
constexpr uint32_t ATOM_SLOTS_PER_PAGE = 8192;
constexpr uint32_t ATOM_PAGES = 256;

constexpr AtomWord atom_word(uint32_t index) { return index * 8 + 7; }
// Index of an atom word; on a functor word it yields the name atom's index.
constexpr uint32_t atom_index(TermCell w) { return (w & 0xFFFFFF) >> 3; }
constexpr uint32_t atom_page(TermCell w) { return (w >> 16) & 0xFF; }
constexpr uint32_t atom_slot(TermCell w) { return (w >> 3) & 0x1FFF; }

constexpr AtomWord ATOM_NIL = atom_word(0);  // []  (word 7)
constexpr AtomWord ATOM_DOT = atom_word(1);  // .   (word 15)
static_assert(ATOM_NIL == 7 && ATOM_DOT == 15);
static_assert(atom_word(ATOM_INDEX_MAX) == 0xF7FFEF);

// The atom limit is the word (indexes in use * 8 + 7) kept by the atom table.
constexpr AtomWord atom_limit_for(uint32_t indexes_in_use) { return indexes_in_use * 8 + 7; }
constexpr bool is_valid_atom(TermCell w, AtomWord atom_limit) {
  return has_tag_111(w) && w < atom_limit;
}

// ---- functor words ----------------------------------------------------------------

constexpr uint32_t ARITY_MAX = 255;
constexpr FunctorWord functor_word(AtomWord name, uint32_t arity) { return name | (arity << 24); }
constexpr AtomWord functor_name(FunctorWord f) { return f & 0xFFFFFF; }
constexpr uint32_t functor_arity(FunctorWord f) { return f >> 24; }
constexpr bool is_functor_word(TermCell w) { return has_tag_111(w) && w >= 0x1000000; }
constexpr FunctorWord FUNCTOR_DOT_2 = functor_word(ATOM_DOT, 2);

// ---- boxes ------------------------------------------------------------------------

enum BoxKind : uint32_t { BOX_KIND_INTEGER = 1, BOX_KIND_FLOAT = 2, BOX_KIND_DBREF = 3 };

constexpr uint32_t box_header(BoxKind kind, uint32_t words) {
  return 0xF80007 + kind * 0x4000 + words * 8;
}
constexpr uint32_t BOX_INTEGER = box_header(BOX_KIND_INTEGER, 2);
constexpr uint32_t BOX_FLOAT = box_header(BOX_KIND_FLOAT, 3);
constexpr uint32_t BOX_DBREF = box_header(BOX_KIND_DBREF, 3);
static_assert(BOX_INTEGER == 0xF84017 && BOX_FLOAT == 0xF8801F && BOX_DBREF == 0xF8C01F);

// Box headers as they stand in VOF files; loaders turn them into the
// in-memory headers above. vr/vof.h states them too: whichever header comes
// first defines them.
#ifndef VR_VOF_BOX_HEADERS
#define VR_VOF_BOX_HEADERS
constexpr uint32_t VOF_BOX_INTEGER = 0xFFFF0009;
constexpr uint32_t VOF_BOX_FLOAT = 0xFFFE000D;
constexpr uint32_t VOF_BOX_DBREF = 0xFFFD000D;
#endif

constexpr bool is_box_header(TermCell w) {
  return (w & 7) == 7 && (w & 0xFFF80000) == 0x00F80000;
}
// Length of a box in bytes, header included.
constexpr uint32_t box_bytes(uint32_t header) { return (header >> 1) & 0x1FFC; }
constexpr uint32_t box_words(uint32_t header) { return (header >> 3) & 0x7FF; }

// A word with tag 111 that mentions an atom: atom words and functor words.
constexpr bool mentions_atom(TermCell w) { return has_tag_111(w) && !is_box_header(w); }

// ---- classification as the C interface reports it ----------------------------

enum TermType : int {
  TYPE_VARIABLE = 1,
  TYPE_INTEGER = 2,
  TYPE_ATOM = 3,
  TYPE_FLOAT = 4,
  TYPE_COMPOUND = 5,
  TYPE_DBREF = 6,
};

// `w` must be dereferenced; `pointee` is the cell a structure pointer designates
// (its functor word or box header), ignored for other tags.
constexpr TermType classify(TermCell w, uint32_t pointee) {
  switch (tag_of(w)) {
    case TAG_REF: return TYPE_VARIABLE;
    case TAG_INT: return TYPE_INTEGER;
    case TAG_ATOM: return TYPE_ATOM;
    case TAG_LIST: return TYPE_COMPOUND;
    default:
      if (!is_box_header(pointee)) return TYPE_COMPOUND;
      if (pointee == BOX_INTEGER) return TYPE_INTEGER;
      if (pointee == BOX_FLOAT) return TYPE_FLOAT;
      return TYPE_DBREF;
  }
}

}  // namespace vr
