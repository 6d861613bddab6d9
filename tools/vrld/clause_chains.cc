// Definitions of one procedure from several inputs: the conflicts between
// them, the source files of multifile clauses, and the joining of static
// and dynamic clause chains with their chain opcodes rewritten.
//
// Static elements: chain opcode at +0, size at +2, link to the next element
// at +4; a switch block has switch_reenter at +8, its key count at +16 and
// links to its first and last clause at +20 and +24. Dynamic elements are
// named by clause pointers (element + 8): the opcode at +0, the kind at +2,
// the key count of an index block at +20, the link to its first clause at
// +24, the next link at +12, the previous link at -4, the size at -8. Links
// are distances; a chain's first element's previous link leads to its last.
#include <cstring>

#include "merge.h"
#include "toollib/status.h"
#include "vr/instructions.h"
#include "vr/symbol_table.h"

namespace vr::vrld {

// Merges a further definition of a procedure into its LinkProcedure record and joins the clause
// chains in place. merge_definition compares the old and new flags and then adopts the new chain,
// reports a conflict or passes multifile clauses to merge_multifile. That function collects the
// source file numbers first and appends the chain if none of them is already present. Static
// chains live in s.code and dynamic ones in s.data; both are reached through small helpers that
// check bounds: a read outside the segment gives 0 and a write there does nothing.
uint32_t read32(const std::vector<uint8_t>& seg, uint32_t at) {
  uint32_t w = 0;
  if (uint64_t(at) + 4 <= seg.size()) std::memcpy(&w, seg.data() + at, 4);
  return w;
}
uint16_t read16(const std::vector<uint8_t>& seg, uint32_t at) {
  uint16_t w = 0;
  if (uint64_t(at) + 2 <= seg.size()) std::memcpy(&w, seg.data() + at, 2);
  return w;
}
void write32(std::vector<uint8_t>& seg, uint32_t at, uint32_t value) {
  if (uint64_t(at) + 4 <= seg.size()) std::memcpy(seg.data() + at, &value, 4);
}
void write16(std::vector<uint8_t>& seg, uint32_t at, uint16_t value) {
  if (uint64_t(at) + 2 <= seg.size()) std::memcpy(seg.data() + at, &value, 2);
}

namespace {

// An opcode is twice its row number, so row 5 has opcode 10.
constexpr uint16_t vop(unsigned row) { return uint16_t(2 * row); }

constexpr unsigned kTryRows[6] = {I_try_arity0, I_try_arity1, I_try_arity2,
                                  I_try_arity3, I_try_arity4, I_try_arityn};
constexpr unsigned kRetryRows[6] = {I_retry_arity0, I_retry_arity1, I_retry_arity2,
                                    I_retry_arity3, I_retry_arity4, I_retry_arityn};
constexpr unsigned kTrustRows[6] = {I_trust_arity0, I_trust_arity1, I_trust_arity2,
                                    I_trust_arity3, I_trust_arity4, I_trust_arityn};
// Arities 0 to 4 have rows of their own and larger ones share the last: arity 7 gives index 5, the
// arityn row.
unsigned arity_class(uint32_t arity) { return arity < 5 ? arity : 5; }

// Static element offsets.
constexpr uint32_t kSize = 2, kLink = 4, kReenter = 8, kKeyCount = 16, kFirst = 20, kLast = 24;
// Dynamic offsets from a clause pointer.
constexpr uint32_t kKind = 2, kNext = 12, kIndexKeys = 20, kIndexFirst = 24;

constexpr uint16_t kMultifile = PROC_MULTIFILE;
constexpr uint16_t kLocked = PROC_SYSTEM;
constexpr uint16_t kInUse = PROC_IN_USE;

// The distance is added modulo 2^32, which makes backward links work: at 100, a field of
// 0xFFFFFFEC leads to 80. A zero field gives x itself.
uint32_t at_link(const std::vector<uint8_t>& seg, uint32_t x, uint32_t field) {
  return x + read32(seg, x + field);
}

// Tests the opcode at +8 because the one at +0 is rewritten when chains are joined.
bool switch_block(const std::vector<uint8_t>& code, uint32_t x) {
  return read16(code, x + kReenter) == vop(I_switch_reenter);
}
bool index_block(const std::vector<uint8_t>& data, uint32_t p) {
  return read16(data, p + kKind) == vop(I_dynamic_switch);
}

void report_conflict(LinkState& s, uint32_t proc, int32_t status) {
  const LinkProcedure& p = s.procedures[proc];
  tool::set_error(status);
  tool::vof_report(procedure_text(s, p.functor, p.module).c_str());
}

// Translates an input's file number to the merged one and sets the top bit: number 3 with table[3]
// = 12 gives 0x800C. A zero or absent entry keeps the number. The top bit is dropped before the
// lookup, so a second pass would translate again; a chain must go through this once.
uint16_t new_number(uint16_t number, const std::vector<uint32_t>& table) {
  uint32_t n = number & 0x7FFF;
  uint32_t merged = n < table.size() && table[n] ? table[n] : n;
  return uint16_t((merged & 0xFFFF) | 0x8000);
}

void collect_static(std::vector<uint8_t>& code, uint32_t x, const std::vector<uint32_t>& table,
                    std::set<uint16_t>* into) {
  // The step limit ends the walk even if the links form a loop.
  for (size_t steps = 0; x != 0 && steps < code.size(); ++steps) {
    if (uint64_t(x) + 8 > code.size()) return;
    if (switch_block(code, x)) {
      // A block is not a clause and has no file number read from it. The walk enters its clauses
      // and leaves through the last clause's link, which append_static_chain points at what
      // follows.
      uint32_t link = read32(code, x + kFirst);
      if (link == 0) return;
      x += link;
      continue;
    }
    uint32_t size = read16(code, x + kSize);
    if (size >= 2 && uint64_t(x) + size <= code.size()) {
      uint16_t n = new_number(read16(code, x + size - 2), table);
      write16(code, x + size - 2, n);
      into->insert(n);
    }
    uint32_t link = read32(code, x + kLink);
    if (link == 0) return;
    x += link;
  }
}

void collect_dynamic(std::vector<uint8_t>& data, uint32_t p, const std::vector<uint32_t>& table,
                     std::set<uint16_t>* into, int depth) {
  for (size_t steps = 0; p >= 8 && steps < data.size(); ++steps) {
    if (index_block(data, p)) {
      // Unlike a static block, an index block keeps its clauses in a separate chain. A nested call
      // collects them, and the walk then goes on at the block's own next link. Blocks inside the
      // inner chain are not entered.
      if (depth == 0 && read32(data, p + kIndexFirst) != 0)
        collect_dynamic(data, at_link(data, p, kIndexFirst), table, into, depth + 1);
    } else {
      uint32_t size = read32(data, p - 8);
      // p lies 8 bytes past the element's start, hence the offsets: with p = 108 and size 40 the
      // element covers 100 to 139 and its number is at 138.
      if (size >= 10 && uint64_t(p) + size <= data.size() + 8) {
        uint16_t n = new_number(read16(data, p + size - 10), table);
        write16(data, p + size - 10, n);
        into->insert(n);
      }
    }
    uint32_t link = read32(data, p + kNext);
    if (link == 0) return;
    p += link;
  }
}

// File number 0 does not count as shared.
bool shares_a_file(const std::set<uint16_t>& have, const std::set<uint16_t>& added) {
  for (uint16_t n : added)
    if ((n & 0x7FFF) != 0 && have.count(n)) return true;
  return false;
}

// Replaces the definition but keeps a system flag that is already set. The file numbers are left
// to the caller.
void take_definition(LinkState& s, uint32_t proc, uint32_t first, uint32_t last, uint16_t flags,
                     uint16_t file) {
  LinkProcedure& p = s.procedures[proc];
  p.details = true;
  p.flags = uint16_t(flags | (p.flags & kLocked));
  p.first = first, p.last = last, p.file = file;
}

// Called when both sides are multifile and have a kind. Kind 1 is static and the others are
// dynamic; a mix of the two is refused.
void merge_multifile(LinkState& s, uint32_t proc, uint32_t first, uint32_t last, uint16_t flags,
                     uint16_t file, const std::vector<uint32_t>& table) {
  LinkProcedure& p = s.procedures[proc];
  const uint16_t p_kind = p.flags & 3, n_kind = flags & 3;
  const uint32_t arity = s.functors[p.functor].arity;
  std::set<uint16_t> added;
  if (n_kind != 1) {
    if (p_kind == 1) return report_conflict(s, proc, VOF_DYNAMIC_TO_STATIC);
    if (last == 0) return;
    collect_file_numbers(s, proc, true, last, table, &added);
    if (p.last == 0) {
      take_definition(s, proc, first, last, flags, file);
      s.procedures[proc].file_numbers = added;
      return;
    }
    // One source file may not supply clauses twice. The check comes before the joining, so a
    // refused chain stays out of the procedure.
    if (shares_a_file(p.file_numbers, added)) return report_conflict(s, proc, VOF_RELOAD_MULTIFILE);
    // For a dynamic procedure, last holds the pointer of the chain's first element. Appending
    // leaves that element in front, so p.last needs no update, unlike in the static case below.
    append_dynamic_chain(s, p.last, last);
    s.procedures[proc].file_numbers.insert(added.begin(), added.end());
    return;
  }
  if (p_kind != n_kind) return report_conflict(s, proc, VOF_STATIC_TO_DYNAMIC);
  if (last == 0) return;
  collect_file_numbers(s, proc, false, first, table, &added);
  if (p.last == 0) {
    take_definition(s, proc, first, last, flags, file);
    s.procedures[proc].file_numbers = added;
    return;
  }
  if (shares_a_file(p.file_numbers, added)) return report_conflict(s, proc, VOF_RELOAD_MULTIFILE);
  uint32_t new_last = append_static_chain(s, p.first, p.last, arity, first, last);
  s.procedures[proc].last = new_last;
  s.procedures[proc].file_numbers.insert(added.begin(), added.end());
}

}  // namespace

void collect_file_numbers(LinkState& s, uint32_t, bool dynamic, uint32_t start,
                          const std::vector<uint32_t>& table, std::set<uint16_t>* into) {
  if (start == 0) return;
  if (dynamic)
    collect_dynamic(s.data, start, table, into, 0);
  else
    collect_static(s.code, start, table, into);
}

void merge_definition(LinkState& s, uint32_t proc, uint32_t first, uint32_t last, uint16_t flags,
                      uint16_t file, const std::vector<uint32_t>& table) {
  LinkProcedure& p = s.procedures[proc];
  // The system flag sticks even if the definition is then refused.
  if (flags & kLocked) p.flags |= kLocked;
  const uint16_t e = p.flags;
  const bool e_kind = (e & 3) != 0, n_kind = (flags & 3) != 0;
  const bool e_multi = (e & kMultifile) != 0, n_multi = (flags & kMultifile) != 0;
  // A dynamic procedure without clauses is only declared (as the kernel
  // declares the module system's tables): a file that brings clauses for
  // it gives its definition, multifile or not.
  if ((e & 3) == 3 && !e_multi && p.last == 0 && (flags & 3) == 3) {
    take_definition(s, proc, first, last, flags, file);
    if (n_multi) {
      std::set<uint16_t> numbers;
      collect_file_numbers(s, proc, true, last, table, &numbers);
      s.procedures[proc].file_numbers = numbers;
    }
    return;
  }
  if (n_multi && n_kind) {
    if (e_kind) {
      if (e_multi) return merge_multifile(s, proc, first, last, flags, file, table);
      return report_conflict(s, proc, VOF_HAS_CLAUSES);
    }
    take_definition(s, proc, first, last, flags, file);
    std::set<uint16_t> numbers;
    collect_file_numbers(s, proc, (flags & 3) >= 2, (flags & 3) == 1 ? first : last, table, &numbers);
    s.procedures[proc].file_numbers = numbers;
  } else if (n_multi) {
    if (e_multi) return;
    if (!e_kind) {
      p.details = true;
      // Records a bare multifile declaration as static. A later static multifile definition then
      // reaches merge_multifile, which adopts its chain while p.last is 0.
      p.flags |= kMultifile | 1;
      return;
    }
    report_conflict(s, proc, VOF_HAS_CLAUSES);
  } else if (n_kind) {
    if (e_multi) return report_conflict(s, proc, VOF_NEEDS_MULTIFILE);
    if (!e_kind) return take_definition(s, proc, first, last, flags, file);
    // The earlier definition stays either way; for a procedure in use this happens without a
    // report.
    if (!(e & kInUse)) report_conflict(s, proc, VOF_REDEFINITION);
  }
}

// Joins the chain f2 to l2 behind f1 to l1 and returns the new last element. A chain of several
// elements starts with try, ends with trust and has retry between, so the opcodes change where the
// chains meet. Single clauses at 100 and 200 become try, with link 100, and trust.
uint32_t append_static_chain(LinkState& s, uint32_t f1, uint32_t l1_, uint32_t arity, uint32_t f2,
                             uint32_t l2_) {
  std::vector<uint8_t>& code = s.code;
  const unsigned k = arity_class(arity);
  const uint16_t T = vop(kTryRows[k]), R = vop(kRetryRows[k]), U = vop(kTrustRows[k]);
  const uint16_t A = vop(I_set_alternative);
  const uint32_t F1 = f1, L1 = l1_, F2 = f2, L2 = l2_;
  auto set_op = [&](uint32_t x, uint16_t op) { write16(code, x, op); };
  auto set_link = [&](uint32_t x, uint32_t field, uint32_t target) { write32(code, x + field, target - x); };

  // Two blocks that meet become one: L1 takes over F2's clauses and adds its key count, 3 and 2
  // giving 5, and F2 drops out of the chain. The new last element is therefore L1 if F2 was alone,
  // else L2.
  if (switch_block(code, L1) && switch_block(code, F2)) {
    const uint32_t a1 = at_link(code, L1, kFirst), z1 = at_link(code, L1, kLast);
    const uint32_t a2 = at_link(code, F2, kFirst), z2 = at_link(code, F2, kLast);
    set_link(z1, kLink, a2);
    write32(code, L1 + kKeyCount, read32(code, L1 + kKeyCount) + read32(code, F2 + kKeyCount));
    set_link(L1, kLast, z2);
    if (F2 == L2) {
      set_op(a1, T);
      set_op(z2, U);
    } else {
      set_op(a1, A);
    }
    // These clauses now lie inside the merged block. The tests spare a one-clause block, whose
    // clause is also the first or last of the merged one.
    if (a1 != z1) set_op(z1, R);
    if (a2 != z2) set_op(a2, R);
    if (F2 == L2) return L1;
    set_op(L1, F1 == L1 ? T : R);
    set_link(L1, kLink, at_link(code, F2, kLink));
    return L2;
  }
  if (switch_block(code, L1)) {
    const uint32_t a1 = at_link(code, L1, kFirst), z1 = at_link(code, L1, kLast);
    set_op(a1, A);
    if (a1 != z1) set_op(z1, R);
    set_link(z1, kLink, F2);
    set_link(L1, kLast, F2);
  }
  if (F1 == L1)
    set_op(F1, T);
  else
    set_op(L1, R);
  if (F2 == L2)
    set_op(L2, U);
  else
    set_op(F2, R);
  set_link(L1, kLink, F2);
  return L2;
}

// a and b point to the first elements, and a stays in front. Joining 100, 140 with a lone 300 sets
// the next link of 140 to 160, the previous link of 100 to 200 and that of 300 to -160.
void append_dynamic_chain(LinkState& s, uint32_t a, uint32_t b) {
  std::vector<uint8_t>& data = s.data;
  const uint16_t retry = vop(I_dynamic_retry), retry2 = vop(I_dynamic_retry_2);
  auto previous_of = [&](uint32_t p) { return p + read32(data, p - 4); };
  auto set_previous = [&](uint32_t p, uint32_t target) { write32(data, p - 4, target - p); };
  auto set_next = [&](uint32_t p, uint32_t target) { write32(data, p + kNext, target - p); };
  // Both ends are read first, because the previous links that lead to them are overwritten below.
  const uint32_t la = previous_of(a), lb = previous_of(b);
  if (index_block(data, la) && index_block(data, b)) {
    const uint32_t sa = at_link(data, la, kIndexFirst), za = previous_of(sa);
    const uint32_t sb = at_link(data, b, kIndexFirst), zb = previous_of(sb);
    // Two index blocks that meet are merged into la: the key counts add up and the inner chains
    // are joined in the same ring form.
    write32(data, la + kIndexKeys, read32(data, la + kIndexKeys) + read32(data, b + kIndexKeys));
    if (sa == za) write16(data, sa, retry2);
    if (sb == zb) write16(data, sb, retry2);
    set_next(za, sb);
    set_previous(sa, zb);
    set_previous(sb, za);
    // With b alone, la stays last and the previous link of a already leads to it.
    if (b == lb) return;
    if (a == la) write16(data, a, retry);
    // b leaves the outer chain: the element after it follows la, and the previous link of a now
    // leads to lb.
    const uint32_t n = b + read32(data, b + kNext);
    set_next(la, n);
    set_previous(a, lb);
    set_previous(n, la);
    return;
  }
  if (a == la) write16(data, a, retry);
  if (b == lb) write16(data, b, retry);
  set_next(la, b);
  set_previous(a, lb);
  set_previous(b, la);
}

}  // namespace vr::vrld
