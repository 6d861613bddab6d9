// The loader's link phase: the clauses of every loaded procedure, still in
// their file forms (relative links, virtual opcodes, file box headers), are
// turned in place into the in-memory forms the emulator runs. The chains and
// first-argument indexes are built by the engine's own chain routines, on the
// loader entry (which has the shape of a procedure record), so they answer
// lookups exactly as chains built by assert and by the compiler do; then the
// end links are pointed at the procedure itself. No clause moves.
//
// Every offset, link and length read from the file is checked against its
// area, and every walk is bounded, so a damaged file gives an error report,
// never a stray write or a hang.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "control/engine_cells.h"
#include "control/regions.h"
#include "machine/term_walk.h"
#include "memory/atoms.h"
#include "memory/clause_chains.h"
#include "memory/dynamic_clauses.h"
#include "memory/procs.h"
#include "vof/clause_check.h"
#include "vof/image_bound_goals.h"
#include "vof/vof_loader.h"
#include "vr/instructions.h"
#include "vr/vof.h"

namespace vr {
namespace {

constexpr unsigned CLASS_SWITCH_REENTER = 40;
constexpr unsigned CLASS_BOX_BLOCK = 47;
constexpr uint32_t STATUS_CLAUSE_ERROR = 35;

bool is_trust_form(uint16_t v) { return v >= 1556 && v <= 1566 && v % 2 == 0; }

struct Linker {
  VofLoad& L;
  ClauseCodeCheck& code_check;
  uint32_t entry_index = 0;
  uint32_t clause_number = 0;
  std::string message;
  // The byte ranges of the clauses taken so far, by start, per area: a
  // damaged file must not hand one clause to two chains (or twice to one).
  std::map<uint32_t, uint32_t> code_claims, data_claims;
  std::vector<Addr> box_starts;  // the boxes of the clause being translated

  static bool claim(std::map<uint32_t, uint32_t>& claims, uint32_t start, uint32_t end) {
    auto next = claims.lower_bound(start);
    if (next != claims.end() && next->first < end) return false;
    if (next != claims.begin() && std::prev(next)->second > start) return false;
    claims[start] = end;
    return true;
  }

  bool fail(const char* text) {
    if (message.empty()) {
      const LoaderEntry& e = loader_entry(entry_index);
      AtomWord name = e.functor & 0xFFFFFF;
      char who[600];
      std::snprintf(who, sizeof who, "%.*s:%.*s/%u", int(atom_length(e.module)), atom_cstring(e.module),
                    int(atom_length(name)), atom_cstring(name), functor_arity(e.functor));
      message = std::string(text) + who;
    }
    return false;
  }
  bool fail_class(unsigned cls, uint32_t offset) {
    char text[160];
    std::snprintf(text, sizeof text, "Illegal instruction class %u\n at offset %u in clause %u of proc: ", cls,
                  offset, clause_number);
    return fail(text);
  }
  bool fail_box(uint32_t w, uint32_t offset, bool dynamic) {
    char text[160];
    std::snprintf(text, sizeof text,
                  dynamic ? "Illegal box type %08x at dynamic offset %08x\n in clause %u of proc: "
                          : "Illegal box type %08x at offset %08x\n in clause %u of proc: ",
                  w, offset, clause_number);
    return fail(text);
  }

  // A code-area offset where a chain header (8 bytes) and `extra` bytes fit.
  // Clause and switch blocks start on a word boundary: their links, keys and
  // boxes are words, which the emulator and the chain routines read as such.
  bool code_block_ok(uint32_t off, uint32_t extra) const {
    return off >= 4 && off % 4 == 0 && off <= L.code_bytes && L.code_bytes - off >= 8 + extra;
  }

  // Converts one box header at `at` (inside [.., end)); returns its length.
  uint32_t convert_box(Addr at, Addr end) {
    if (end - at < 4) return 0;
    uint32_t h = word(at);
    uint32_t length = h == VOF_BOX_INTEGER ? 8 : (h == VOF_BOX_FLOAT || h == VOF_BOX_DBREF) ? 12 : 0;
    if (length == 0 || end - at < length) return 0;
    word(at) = h == VOF_BOX_INTEGER ? BOX_INTEGER : h == VOF_BOX_FLOAT ? BOX_FLOAT : BOX_DBREF;
    return length;
  }

  // Translates the instructions of a clause block and its boxes.
  bool translate_clause(uint32_t off, bool multifile) {
    Addr c = L.code + off;
    uint32_t size = half(c + clause::SIZE);
    if (size < 12 || size % 2 != 0 || size > L.code_bytes - off || !claim(code_claims, off, off + size))
      return fail_class(0, 0);
    Addr end = c + size - (multifile ? 2 : 0);
    std::string problem;
    uint32_t where = 0;
    if (!code_check.check(c, end, &problem, &where)) {
      char text[200];
      std::snprintf(text, sizeof text, "%s at offset %u\n in clause %u of proc: ", problem.c_str(), where,
                    clause_number);
      return fail(text);
    }
    Addr at = c + clause::BODY;
    box_starts.clear();
    while (at < end) {
      if (end - at < 2) return fail_class(0, at - c - 8);
      uint16_t v = half(at);
      unsigned cls = v < kVirtualOpcodeCount ? operand_class(v) : 0;
      if (cls == CLASS_BOX_BLOCK) {
        half(at) = opcode_of_virtual(v);
        at = c + ((at + 2 - c + 3) & ~3u);
        while (at < end) {
          uint32_t n = convert_box(at, end);
          if (!n) return fail_box(at < end && end - at >= 4 ? word(at) : 0, at - c - 8, false);
          box_starts.push_back(at);
          at += n;
        }
        break;
      }
      if (!operand_class_is_valid(cls) || cls == CLASS_SWITCH_REENTER) return fail_class(cls, at - c - 8);
      uint32_t length = uint32_t(instruction_length(v));
      if (length < 2 || end - at < length) return fail_class(cls, at - c - 8);
      half(at) = opcode_of_virtual(v);
      at += length;
    }
    if (multifile) half(end) = uint16_t(half(end) & 0x7FFF);
    // The index takes a key word with bit 1 clear for a self-relative
    // reference to a box: a constant or functor key must be atomic, and a
    // boxed key must name one of the clause's boxes converted above.
    KeyKind key_kind = clause_key_kind(c);
    if (key_kind == KEY_WORD && (word(c + clause::KEY_WORD) & 2) == 0)
      return fail_box(word(c + clause::KEY_WORD), clause::KEY_WORD - 8, false);
    if (key_kind == KEY_BOX) {
      Addr box = c + clause::KEY_WORD + word(c + clause::KEY_WORD) - 1;
      if (std::find(box_starts.begin(), box_starts.end(), box) == box_starts.end())
        return fail_box(box - c < size && size - (box - c) >= 4 && box % 4 == 0 ? word(box) : 0, box - c - 8, false);
    }
    return true;
  }

  // The clause blocks of a static procedure's file chain, in order.
  bool collect_static(uint32_t first, std::vector<uint32_t>* blocks) {
    uint32_t limit = L.code_bytes / 8 + 2;
    uint32_t e = first;
    for (uint32_t steps = 0;; ++steps) {
      if (steps > limit || !code_block_ok(e, 4)) return fail_class(0, 0);
      int32_t link = int32_t(word(L.code + e + clause::NEXT));
      if (half(L.code + e + switch_block::REENTER) == VOF_VOP_SWITCH_REENTER) {
        if (!code_block_ok(e, switch_block::BYTES - 8)) return fail_class(0, 0);
        Addr s = L.code + e;
        uint16_t chain_op = half(s);
        bool with_end = chain_op == VOF_VOP_SWITCH_ON_FIRST_ARG || is_trust_form(chain_op);
        uint64_t sub = uint64_t(e) + word(s + switch_block::FIRST_CLAUSE);
        uint64_t end = uint64_t(e) + word(s + switch_block::LAST_CLAUSE);
        if (sub >= L.code_bytes || end >= L.code_bytes) return fail_class(0, 0);
        uint32_t c = uint32_t(sub);
        for (uint32_t k = 0;; ++k) {
          if (k > limit || !code_block_ok(c, 4)) return fail_class(0, 0);
          if (c == end) {
            if (with_end) blocks->push_back(c);
            break;
          }
          blocks->push_back(c);
          int32_t l = int32_t(word(L.code + c + clause::NEXT));
          if (l == 0) break;
          int64_t n = int64_t(c) + l;
          if (n < 0 || n >= L.code_bytes) return fail_class(0, 0);
          c = uint32_t(n);
        }
        // The file's switch block itself is no longer used: the engine
        // builds its own index blocks.
      } else {
        blocks->push_back(e);
      }
      if (link == 0) return true;
      int64_t n = int64_t(e) + link;
      if (n < 0 || n >= L.code_bytes) return fail_class(0, 0);
      e = uint32_t(n);
    }
  }

  bool link_static(uint32_t i) {
    LoaderEntry& e = loader_entry(i);
    Addr h = loader_handle(i);
    Addr pred_ref = pred_ref_of(e.proc);
    bool multifile = e.flags & PROC_MULTIFILE;
    std::vector<uint32_t> blocks;
    if (!collect_static(e.entry - L.code, &blocks)) return false;
    code_check.set_procedure(functor_arity(e.functor), blocks.size());
    for (uint32_t b : blocks) {
      if (!translate_clause(b, multifile)) return false;
      ++clause_number;
    }
    // Chain them on the entry, then end the chain at the procedure.
    uint16_t kind_flags = e.flags;
    e.flags = uint16_t((e.flags & ~PROC_KIND_MASK) | PROC_KIND_STATIC);
    e.entry = e.clause_code = chain_sentinels.undefined_code;
    for (uint32_t b : blocks) add_static_clause(h, L.code + b);
    e.flags = kind_flags;
    for (uint32_t b : blocks)
      if (word(L.code + b + clause::NEXT) == h + 1) word(L.code + b + clause::NEXT) = pred_ref + 1;
    Addr el = e.entry;
    for (size_t steps = 0; steps <= 2 * blocks.size() + 2 && el != chain_sentinels.undefined_code; ++steps) {
      uint32_t n = word(el + clause::NEXT);
      if (n == h + 1) {
        word(el + clause::NEXT) = pred_ref + 1;
        break;
      }
      if (n & 1) break;
      el = n;
    }
    if (e.entry == chain_sentinels.undefined_code) e.entry = e.clause_code = undefined_code();
    return true;
  }

  // A dynamic element at data offset `off` (its offset 8): the record fits.
  bool data_element_ok(uint32_t off, uint32_t bytes) const {
    return off >= 8 && off % 4 == 0 && off <= L.data_bytes && L.data_bytes - off >= bytes - 8 &&
           word(L.data + off - 8) >= bytes && word(L.data + off - 8) <= L.data_bytes - (off - 8);
  }

  bool convert_dyn_clause(uint32_t off, bool multifile, unsigned arity) {
    Addr c = L.data + off;
    if (word(c + dyn::SIZE) < 24 + 16 || word(c + dyn::SIZE) % 2 != 0 || !claim(data_claims, off - 8, off - 8 + word(c + dyn::SIZE)))
      return fail_box(0, off - 8, true);
    // A multifile clause ends with the half-word of its source file: the
    // stored term stops before it.
    Addr end = c - 8 + word(c + dyn::SIZE) - (multifile ? 2 : 0);
    Addr at = c + dyn::TERM;
    while (at < end) {
      if (end - at < 4) return fail_box(0, off - 8, true);
      uint32_t w = word(at);
      if (!ClauseCodeCheck::term_word_ok(w)) return fail_box(w, uint32_t(at - (c - 8)), true);
      at += 4;
      if ((w & 7) == 5 && w + 2 == bound_goal_functor() && end - at >= 8) {
        // A body goal bound to its procedure: the file holds a procedure
        // use in the first of the two small integers that carry the
        // address.
        if (bind_goal_use(at)) {
          at += 8;
          continue;
        }
      }
      if (int32_t(w) < 0 && (w & 3) == 0) {
        uint32_t n = convert_box(at, end);
        if (!n) return fail_box(at < end && end - at >= 4 ? word(at) : 0, off - 8, true);
        at += n;
      }
    }
    if (multifile) half(end) = uint16_t(half(end) & 0x7FFF);
    // The term is copied to the heap at every call: the copy must stay
    // inside the record and make only sound cells.
    if (!ClauseCodeCheck::stored_term_ok(c + dyn::TERM, end)) return fail_box(0, off - 8, true);
    // A boxed first argument is indexed by its box, which must be one the
    // walk above converted.
    uint32_t key = word(c + dyn::KEY_WORD);
    if (arity > 0 && key != dyn::KEY_UNBOUND && key != dyn::KEY_LIST && (key & 3) == 0) {
      uint32_t h = word(c + dyn::KEY_BOX);
      if (int32_t(key) >= 0 || (h != BOX_INTEGER && h != BOX_FLOAT && h != BOX_DBREF))
        return fail_box(h, off - 8, true);
    }
    uint16_t op = half(c + dyn::OPCODE);
    if (op >= kVirtualOpcodeCount) return fail_class(0, off - 8);
    half(c + dyn::OPCODE) = opcode_of_virtual(op);
    half(c + dyn::BODY_OPCODE) = opcode_of_virtual(VOF_VOP_DYNAMIC_CLAUSE);
    word(c + dyn::BIRTH) = engine_cells().db_generation;
    word(c + dyn::DEATH) = word(c + dyn::DEATH) == VOF_DEATH_LIVE ? engine_cells().live_death_stamp : 0;
    return true;
  }

  // The clauses of a dynamic procedure's file chain (an index's clauses in
  // its place), in order.
  bool collect_dynamic(uint32_t first, std::vector<uint32_t>* clauses) {
    uint32_t limit = L.data_bytes / 24 + 2;
    uint32_t e = first;
    for (uint32_t steps = 0;; ++steps) {
      if (steps > limit || !data_element_ok(e, 24)) return fail_box(0, e, true);
      Addr c = L.data + e;
      uint16_t kind = half(c + dyn::BODY_OPCODE);
      if (kind == VOF_VOP_DYNAMIC_CLAUSE) {
        clauses->push_back(e);
      } else if (kind == VOF_VOP_DYNAMIC_SWITCH) {
        if (!data_element_ok(e, dyn::INDEX_BYTES)) return fail_box(0, e, true);
        uint32_t n = word(c + dyn::KEY_COUNT);
        int64_t k = int64_t(e) + int32_t(word(c + dyn::FIRST_CLAUSE));
        for (uint32_t j = 0; n > 0 && j <= limit; ++j) {
          if (k < 0 || k > L.data_bytes || !data_element_ok(uint32_t(k), 24) ||
              half(L.data + uint32_t(k) + dyn::BODY_OPCODE) != VOF_VOP_DYNAMIC_CLAUSE)
            return fail_box(0, uint32_t(k), true);
          clauses->push_back(uint32_t(k));
          int32_t d = int32_t(word(L.data + uint32_t(k) + dyn::NEXT));
          if (d == 0) break;
          k += d;
          if (j == limit) return fail_box(0, uint32_t(k), true);
        }
      } else {
        return fail_class(0, e - 8);
      }
      int32_t d = int32_t(word(c + dyn::NEXT));
      if (d == 0) return true;
      int64_t n = int64_t(e) + d;
      if (n < 0 || n > L.data_bytes) return fail_box(0, e, true);
      e = uint32_t(n);
    }
  }

  bool link_dynamic(uint32_t i) {
    LoaderEntry& e = loader_entry(i);
    Addr h = loader_handle(i);
    Addr pred_ref = pred_ref_of(e.proc);
    bool multifile = e.flags & PROC_MULTIFILE;
    std::vector<uint32_t> clauses;
    if (!collect_dynamic(e.clause_code - L.data, &clauses)) return false;
    for (uint32_t c : clauses) {
      if (!convert_dyn_clause(c, multifile, functor_arity(e.functor))) return false;
      ++clause_number;
    }
    e.clause_code = chain_sentinels.no_clauses_code;
    for (uint32_t c : clauses) p_dyn_attach_to_proc_while_critical(1, h, L.data + c);
    if (e.clause_code == chain_sentinels.no_clauses_code) {
      e.clause_code = no_clauses_code();
    } else {
      Addr last = word(e.clause_code + dyn::PREV);
      if (word(last + dyn::NEXT) == h + 1) word(last + dyn::NEXT) = pred_ref + 1;
    }
    return true;
  }
};

}  // namespace

int32_t link_loaded_procedures() {
  VofLoad& L = vof_load();
  ClauseCodeCheck code_check(L);
  Linker k{L, code_check, 0, 0, {}, {}, {}, {}};
  bool ok = true;
  block_events();
  for (uint32_t n = L.entry_count; ok && n-- > 0;) {
    LoaderEntry& e = loader_entry(n);
    if (e.decision == DECIDE_NOTHING) continue;
    k.entry_index = n;
    k.clause_number = 0;
    if (holds_clause_records(e.flags)) {
      if (e.clause_code != no_clauses_code()) ok = k.link_dynamic(n);
    } else if (e.entry != undefined_code()) {
      ok = k.link_static(n);
    }
  }
  unblock_events();
  if (ok) return 0;
  loader_report(STATUS_CLAUSE_ERROR, k.message.c_str());
  loader_report(VOF_ABORTED, L.path.c_str());
  return 1;
}

}  // namespace vr

extern "C" int32_t V9002209() { return vr::link_loaded_procedures(); }
