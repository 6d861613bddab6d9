// The well-known atoms: the atoms the engine keeps in its own cells, made at
// start-up in this order. This list is their one source: the enum, the texts
// and the start-up order all come from it.
#pragma once

#include <cstdint>

#include "vr/term.h"

// X is a macro taking a name and a text, applied to the entries in turn. Position decides an
// atom's number, so inserting an entry renumbers those after it, and code compiled with the old
// numbers has to be rebuilt. A line needs its trailing backslash unless it is the last.
#define VR_WELL_KNOWN_ATOMS(X)            \
  X(NIL, "[]")                            \
  X(DOT, ".")                             \
  X(EMPTY, "")                            \
  X(USER, "user")                         \
  X(SI, "si")                             \
  X(WHITE_SPACE, "white_space")           \
  X(ESCAPE, "escape")                     \
  X(END_OF_STREAM, "end_of_stream")       \
  X(INDIVIDUAL_ATOM, "individual_atom")   \
  X(DOUBLE_QUOTE, "double_quote")         \
  X(AGGLUTINATING, "agglutinating")       \
  X(PERCENT, "percent")                   \
  X(SINGLE_QUOTE, "single_quote")         \
  X(INDIVIDUAL_CHAR, "individual_char")   \
  X(DIGIT, "digit")                       \
  X(SMALL_LETTER, "small_letter")         \
  X(SMALL_LETTER2, "small_letter2")       \
  X(SMALL_LETTER3, "small_letter3")       \
  X(SMALL_LETTER4, "small_letter4")       \
  X(CAPITAL_LETTER, "capital_letter")     \
  X(UNDERBAR, "underbar")                 \
  X(USER_ERROR, "user_error")             \
  X(NULL_STREAM, "null stream")          \
  X(TOKEN_ATOM, "atom")                   \
  X(TOKEN_VAR, "var")                     \
  X(TOKEN_NUMBER, "number")               \
  X(TOKEN_STRING, "string")               \
  X(TOKEN_BAD, "bad")                     \
  X(COMMA, ",")                           \
  X(BAR, "|")                             \
  X(OPEN_PAREN, "(")                      \
  X(SPACE_PAREN, " (")                    \
  X(CLOSE_PAREN, ")")                     \
  X(OPEN_BRACKET, "[")                    \
  X(CLOSE_BRACKET, "]")                   \
  X(OPEN_BRACE, "{")                      \
  X(CLOSE_BRACE, "}")                     \
  X(MINUS, "-")                           \
  X(EQUALS, "=")                          \
  X(STREAM_POSITION, "$stream_position")  \
  X(CLAUSE_VARIABLES, "vars")             \
  X(TRUE_ATOM, "true")                    \
  X(COLON, ":")                           \
  X(NECK, ":-")                           \
  X(RECORDED, "Recorded")

namespace vr {

// The values count from 0 in list order, so NIL is 0, DOT is 1 and USER is 3. COUNT follows the
// last entry and so equals the number of atoms; it is a size, not an atom.
enum class WellKnownAtom : uint32_t {
#define VR_WELL_KNOWN_ENUM(name, text) name,
  VR_WELL_KNOWN_ATOMS(VR_WELL_KNOWN_ENUM)
#undef VR_WELL_KNOWN_ENUM
      COUNT
};

// Indexed by the enum's value, so element 3 is the text of USER. Being constexpr, the array is
// local to a source file that includes this header, which avoids duplicate definitions.
constexpr const char* well_known_atom_texts[] = {
#define VR_WELL_KNOWN_TEXT(name, text) text,
    VR_WELL_KNOWN_ATOMS(VR_WELL_KNOWN_TEXT)
#undef VR_WELL_KNOWN_TEXT
};
// Fails the build if an element is added to the array or the enum by hand instead of through the
// list.
static_assert(sizeof(well_known_atom_texts) / sizeof(*well_known_atom_texts) ==
              uint32_t(WellKnownAtom::COUNT));

// The engine cells holding the words; valid after init_well_known_atoms.
extern AtomWord well_known_atom_words[uint32_t(WellKnownAtom::COUNT)];
// There is no range check, and COUNT would read one past the end.
inline AtomWord well_known_atom(WellKnownAtom a) { return well_known_atom_words[uint32_t(a)]; }

}  // namespace vr
