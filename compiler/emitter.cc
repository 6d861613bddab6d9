// The instruction emitter: opcodes with their padded variants chosen by the
// cursor's alignment, words, small integers, boxes, and symbol uses entered
// into use chains.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/backend.h"
#include "compiler/unit.h"
#include "toollib/status.h"
#include "vr/instructions.h"
#include "vr/vof.h"

namespace vr::vrc {

using namespace vr::tool;

namespace {

// How an opcode is written, by its operand class.
enum class OpcodeForm {
  padded_when_aligned,  // first operand is a 32-bit word right after the opcode
  padded_when_odd,      // a 16-bit operand precedes the first 32-bit operand
  two_byte,             // two forms by alignment, no filler
  plain,                // no 32-bit operand
  body_aligned,         // variable-length body that starts 4-byte aligned
  invalid,
};

OpcodeForm form_of_class(unsigned cls) {
  switch (cls) {
    case 1:
    case 5:
    case 7:
    case 9:
    case 13:
    case 17:
    case 19:
    case 23:
    case 27:
    case 29:
    case 31:
    case 33:
      return OpcodeForm::padded_when_aligned;
    case 3:
    case 11:
    case 15:
    case 21:
      return OpcodeForm::padded_when_odd;
    case 35:
      return OpcodeForm::two_byte;
    case 47:
      return OpcodeForm::body_aligned;
    default:
      if ((cls >= 37 && cls <= 46) || (cls >= 49 && cls <= 53)) return OpcodeForm::plain;
      return OpcodeForm::invalid;
  }
}

[[noreturn]] void unknown_operand_class(uint32_t v, unsigned cls) {
  char text[80];
  std::snprintf(text, sizeof text, "unknown OperandInfo[%u] = %u\n", v, cls);
  set_error(VOF_ABORTED);
  vof_report(text);
  std::abort();  // an emitter bug: no exit hook, nothing deleted
}

void append_double(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  append32(static_cast<uint32_t>(bits));
  append32(static_cast<uint32_t>(bits >> 32));
}

}  // namespace

void emit_opcode(uint32_t v) {
  unsigned cls = v < kVirtualOpcodeCount ? operand_class(v) : 0;
  bool aligned = cursor_offset() % 4 == 0;
  switch (form_of_class(cls)) {
    case OpcodeForm::padded_when_aligned:
      if (aligned) {
        append16(static_cast<uint16_t>(v + 1));
        append16(0);
      } else {
        append16(static_cast<uint16_t>(v));
      }
      break;
    case OpcodeForm::padded_when_odd:
      if (aligned) {
        append16(static_cast<uint16_t>(v));
      } else {
        append16(static_cast<uint16_t>(v + 1));
        append16(0);
      }
      break;
    case OpcodeForm::two_byte:
      append16(static_cast<uint16_t>(aligned ? v : v + 1));
      break;
    case OpcodeForm::plain:
      append16(static_cast<uint16_t>(v));
      break;
    case OpcodeForm::body_aligned:
      append16(static_cast<uint16_t>(v));
      if (aligned) append16(0);
      break;
    case OpcodeForm::invalid:
      unknown_operand_class(v, cls);
  }
}

void emit16(uint32_t value) { append16(static_cast<uint16_t>(value)); }
void emit32(uint32_t value) { append32(value); }
void emit_small_integer(int32_t n) { append32(static_cast<uint32_t>(n) * 8u + 3u); }

void emit_integer_box(int32_t value) {
  append32(VOF_BOX_INTEGER);
  append32(static_cast<uint32_t>(value));
}

void emit_float_box(double value) {
  append32(VOF_BOX_FLOAT);
  append_double(value);
}

void emit_dbref_box(uint32_t a, uint32_t b) {
  append32(VOF_BOX_DBREF);
  append32(a);
  append32(b);
}

void put_integer_box(uint32_t n, int32_t value) {
  uint32_t at = cursor_offset() + n;
  write32(at, VOF_BOX_INTEGER);
  write32(at + 4, static_cast<uint32_t>(value));
  append32(n + 1);
}

void put_float_box(uint32_t n, double value) {
  uint32_t at = cursor_offset() + n;
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  write32(at, VOF_BOX_FLOAT);
  write32(at + 4, static_cast<uint32_t>(bits));
  write32(at + 8, static_cast<uint32_t>(bits >> 32));
  append32(n + 1);
}

void put_dbref_box(uint32_t n, uint32_t a, uint32_t b) {
  uint32_t at = cursor_offset() + n;
  write32(at, VOF_BOX_DBREF);
  write32(at + 4, a);
  write32(at + 8, b);
  append32(n + 1);
}

void chain_place(uint32_t* chain, uint32_t place, bool append) {
  uint32_t link = 0;
  if (*chain == 0) {
    *chain = place;
  } else {
    uint32_t first = *chain;
    uint32_t w = read32(first);
    write32(first, place - first);
    link = (first + w) - place;
  }
  if (append)
    append32(link);
  else
    write32(place, link);
}

uint32_t* chain_field(Handle symbol) {
  RecordKind kind;
  void* record = symbol_record(symbol, &kind);
  bool code = code_is_current();
  switch (kind) {
    case RecordKind::atom: {
      auto* a = static_cast<AtomRec*>(record);
      return code ? &a->code_chain : &a->data_chain;
    }
    case RecordKind::functor: {
      auto* f = static_cast<FunctorRec*>(record);
      return code ? &f->code_chain : &f->data_chain;
    }
    default: {
      auto* p = static_cast<ProcRec*>(record);
      return code ? &p->code_chain : &p->data_chain;
    }
  }
}

// The final word of a symbol whose atom is bound to a fixed engine atom;
// 0 when its uses still go through a chain.
uint32_t bound_word(Handle symbol) {
  RecordKind kind;
  void* record = symbol_record(symbol, &kind);
  if (kind == RecordKind::atom) {
    auto* a = static_cast<AtomRec*>(record);
    return a->bound ? a->atom_word : 0;
  }
  if (kind == RecordKind::functor) {
    auto* f = static_cast<FunctorRec*>(record);
    if (!f->atom->bound) return 0;
    uint32_t n = f->atom->atom_word >> 3;
    return (((f->arity << 21) + n) * 8) + (code_is_current() ? 7 : 5);
  }
  return 0;
}

void emit_use(Handle symbol) {
  // A bound atom's chain field holds its word: its uses are that word.
  if (uint32_t word = bound_word(symbol)) {
    append32(word);
    return;
  }
  chain_place(chain_field(symbol), cursor_offset(), true);
}

}  // namespace vr::vrc
