// The procedure table (see procs.h): lookup and creation, bucket splits,
// enumeration, the definition swap stack and the record operations.
//
// Linking a record, splitting and swapping run inside critical region class
// 1; records, pages and swap entries are allocated before the region.
#include "memory/procs.h"

#include <cstring>

#include "control/regions.h"
#include "control/report.h"
#include "memory/alloc.h"
#include "memory/pseudo_cells.h"
#include "memory/atoms.h"
#include "memory/chain_owner.h"
#include "memory/table_services.h"
#include "vr/instructions.h"

namespace vr {

// Finds procedure records through a paged hash table whose bucket depends on the name alone, so a
// name's arities and modules all share one chain. Creation pushes a record at the head of its
// chain and may then split one bucket, which lets the table grow in small steps. Enumeration walks
// the same chains in bucket order. Swaps rotate definitions among three records and push an entry
// on shadow_stack, from which the newest swap can be undone. The exported functions wrap these
// operations, converting between records and pred_refs and reporting the end of a chain as 0.
Addr shadow_stack = 0;

namespace {

constexpr uint32_t BUCKET_PAGE_BYTES = BUCKETS_PER_PAGE * 4;
// Four words: the records a, b and c, then the entry below this one.
constexpr uint32_t SHADOW_ENTRY_BYTES = 16;

// The page must already exist, which holds for buckets below bucket_count.
uint32_t& proc_bucket(uint32_t b) {
  return word(symbol_table().proc_bucket_pages[b / BUCKETS_PER_PAGE] + (b % BUCKETS_PER_PAGE) * 4);
}

uint32_t bucket_of_index(uint32_t name_index) { return linear_hash_bucket(name_index, symbol_table().proc_hash); }

// Drops the arity in the top 8 bits and the low 3 bits of the name word, giving the same index as
// name >> 3. Key 0x02000138 yields 0x27.
uint32_t name_index_of_key(FunctorWord key) { return (key >> 3) & 0x1FFFFF; }

Addr first_in_buckets_from(uint32_t b) {
  // Starting at or past bucket_count finds nothing, which is how the step after the last bucket
  // ends an enumeration.
  for (uint32_t n = symbol_table().proc_hash.bucket_count; b < n; ++b)
    if (proc_bucket(b) != PROC_CHAIN_END) return proc_bucket(b);
  return PROC_CHAIN_END;
}

void split_proc_bucket() {
  SymbolTable& t = symbol_table();
  LinearHash& hash = t.proc_hash;
  uint32_t old_bucket = hash.split;
  // The partner lies low_mask + 1 buckets above the old one: low_mask 7 and split 2 give bucket
  // 10.
  uint32_t new_bucket = hash.low_mask + old_bucket + 1;
  // At the ceiling the table stops growing and its chains just become longer.
  if (new_bucket >= HASH_BUCKETS_MAX) return;
  uint32_t page_index = new_bucket / BUCKETS_PER_PAGE;
  if (new_bucket % BUCKETS_PER_PAGE == 0 && t.proc_bucket_pages[page_index] == 0) {
    // Allocated ahead of the region because running out of space inside one can be fatal instead
    // of a resource error.
    Addr page = raw_get_space(BUCKET_PAGE_BYTES);
    std::memset(ptr<unsigned char>(page), 0xFF, BUCKET_PAGE_BYTES);
    CriticalRegion region;
    t.proc_bucket_pages[page_index] = page;
  }
  CriticalRegion region;
  // The split position was read above because this changes it; the loop below needs the advanced
  // state to tell the two buckets apart.
  linear_hash_advance(hash);
  // Each tail points at the word that will receive the next record, at first the bucket itself.
  // Records are thus appended, which keeps their relative order in both chains.
  uint32_t* old_tail = &proc_bucket(old_bucket);
  uint32_t* new_tail = &proc_bucket(new_bucket);
  Addr record = *old_tail;
  while (record != PROC_CHAIN_END) {
    // Read before relinking, since this record's link word becomes a tail and is overwritten
    // later.
    Addr next = proc_record(record).chain_link;
    uint32_t*& tail = bucket_of_index(name_index_of_key(proc_record(record).key)) == new_bucket ? new_tail : old_tail;
    *tail = record;
    tail = &proc_record(record).chain_link;
    record = next;
  }
  *old_tail = PROC_CHAIN_END;
  *new_tail = PROC_CHAIN_END;
}

// A definition: what a swap moves between records.
struct Definition {
  // Only these fields move. The key, module, argument offset, file number and profile block stay
  // with the record, whereas the flags travel whole, PROC_IN_USE included.
  uint32_t entry, clause_code;
  uint16_t flags;
  uint32_t saved_entry;
};
Definition definition_of(Addr record) {
  const ProcRecord& r = proc_record(record);
  return {r.entry, r.clause_code, r.flags, r.saved_entry};
}
void give_definition(Addr record, const Definition& d) {
  ProcRecord& r = proc_record(record);
  r.entry = d.entry;
  r.clause_code = d.clause_code;
  r.flags = d.flags;
  r.saved_entry = d.saved_entry;
}

}  // namespace

// The record is filled in but not yet reachable: no bucket points to it and proc_count does not
// include it until the caller links it.
Addr alloc_proc(uint32_t chain_link, FunctorWord key, AtomWord module) {
  Addr record = raw_get_space(sizeof(ProcRecord));
  ProcRecord& r = proc_record(record);
  uint32_t undefined = pseudo_word(PSEUDO_UNDEFINED_CODE);
  r.chain_link = chain_link;
  r.key = key;
  r.module = module;
  r.arg_offset = proc_arg_offset(functor_arity(key));
  r.entry = undefined;
  r.clause_code = undefined;
  r.flags = 0;
  r.file_number = 0;
  r.spare = 0;
  r.saved_entry = 0;  // meaningful only while redirected; cleared for clean copies and images
  r.profile_block = 0;
  if (tracing(TRACE_PROCS))
    trace_printf("<alloc_proc(%lx,%lx,%lx)>\n", (unsigned long)chain_link, (unsigned long)key,
                 (unsigned long)module);
  return record;
}

Addr find_proc(AtomWord name, uint32_t arity, AtomWord module, int create) {
  // The key holds the arity in 8 bits: a larger arity would wrap onto
  // another procedure (foo/256 onto foo/0), so it names none.
  if (arity > ARITY_MAX) {
    if (create) raise_error(ERROR_CLASS_PERMISSION, 0, name, make_small_int(int32_t(arity & 0x0FFFFFFF)), 0);
    return 0;
  }
  FunctorWord key = functor_word(name, arity);
  uint32_t name_index = name >> 3;
  Addr found = 0;
  for (Addr r = proc_bucket(bucket_of_index(name_index)); r != PROC_CHAIN_END; r = proc_record(r).chain_link) {
    // The key covers name and arity only, so the module is compared separately.
    if (proc_record(r).key == key && proc_record(r).module == module) {
      found = r;
      break;
    }
  }
  if (!found && create) {
    found = alloc_proc(proc_bucket(bucket_of_index(name_index)), key, module);
    SymbolTable& t = symbol_table();
    {
      CriticalRegion region;
      uint32_t& bucket = proc_bucket(bucket_of_index(name_index));
      // The link is set again from the current head, so it would be right even if the chain had
      // changed since the allocation above.
      proc_record(found).chain_link = bucket;
      bucket = found;
      ++t.proc_count;
    }
    // One creation splits at most one bucket. A split relinks records without moving them in
    // memory, so found stays valid.
    if (t.proc_count > HASH_SPLIT_LOAD * t.proc_hash.bucket_count) split_proc_bucket();
  }
  if (tracing(TRACE_PROCS))
    trace_printf("<find_proc(%#lx [%ld],%ld,%#lx,%ld) = %#lx [%ld]>\n", (unsigned long)name, long(name_index),
                 long(arity), (unsigned long)module, long(create), (unsigned long)found,
                 long(found ? proc_record(found).key : 0));
  return found;
}

Addr first_proc_record() { return first_in_buckets_from(0); }

Addr next_proc_record(Addr record) {
  Addr next = proc_record(record).chain_link;
  if (next != PROC_CHAIN_END) return next;
  // The bucket is recomputed from the record's own key, so a walk needs no cursor, but the table
  // must not be split between steps.
  return first_in_buckets_from(bucket_of_index(name_index_of_key(proc_record(record).key)) + 1);
}

// Afterwards a runs what b had, b holds what c had, and c keeps the former definition of a.
void p_shadow(Addr pred_a, Addr pred_b, Addr pred_c) {
  Addr a = record_of(pred_a), b = record_of(pred_b), c = record_of(pred_c);
  Addr entry = raw_get_space(SHADOW_ENTRY_BYTES);
  CriticalRegion region;
  // All three are read before any is written, since every record is both a source and a target.
  Definition da = definition_of(a), db = definition_of(b), dc = definition_of(c);
  give_definition(c, da);
  give_definition(a, db);
  give_definition(b, dc);
  // Each chain now ends in the record it came from: name the new holder.
  retarget_chain_end(pred_ref_of(c), pred_ref_of(a));
  retarget_chain_end(pred_ref_of(a), pred_ref_of(b));
  retarget_chain_end(pred_ref_of(b), pred_ref_of(c));
  word(entry) = a;
  word(entry + 4) = b;
  word(entry + 8) = c;
  word(entry + 12) = shadow_stack;
  shadow_stack = entry;
}

// Undoes the newest swap only, so nested swaps unwind in reverse order. An empty stack returns 0
// and leaves the outputs untouched.
int p_pop_shadow(uint32_t* pred_a, uint32_t* pred_b, uint32_t* pred_c) {
  if (shadow_stack == 0) return 0;
  Addr entry = shadow_stack;
  Addr a = word(entry), b = word(entry + 4), c = word(entry + 8);
  {
    CriticalRegion region;
    Definition da = definition_of(a), db = definition_of(b), dc = definition_of(c);
    // The reverse rotation: b's own definition sits in a, that of a in c, and that of c in b.
    // Changes made to a definition meanwhile go back with it.
    give_definition(b, da);
    give_definition(a, dc);
    give_definition(c, db);
    retarget_chain_end(pred_ref_of(b), pred_ref_of(a));
    retarget_chain_end(pred_ref_of(a), pred_ref_of(c));
    retarget_chain_end(pred_ref_of(c), pred_ref_of(b));
    shadow_stack = word(entry + 12);
  }
  raw_free_space(SHADOW_ENTRY_BYTES, entry);
  *pred_a = pred_ref_of(a);
  *pred_b = pred_ref_of(b);
  *pred_c = pred_ref_of(c);
  return 1;
}

}  // namespace vr

// ---- exports ---------------------------------------------------------------------------------

namespace {
uint32_t pred_ref_or_null(vr::Addr record) {
  return record == vr::PROC_CHAIN_END ? 0 : vr::pred_ref_of(record);
}
// Other names can share the chain, so the low 24 bits of each key are compared; arity and module
// are ignored, and every variant of the name is found in turn.
uint32_t next_named_from(vr::Addr record, uint32_t name) {
  for (; record != vr::PROC_CHAIN_END; record = vr::proc_record(record).chain_link)
    if ((vr::proc_record(record).key & 0xFFFFFF) == name) return vr::pred_ref_of(record);
  return 0;
}
uint32_t bucket_head_of_name(uint32_t name) {
  vr::SymbolTable& t = vr::symbol_table();
  uint32_t b = vr::linear_hash_bucket(name >> 3, t.proc_hash);
  return vr::word(t.proc_bucket_pages[b / vr::BUCKETS_PER_PAGE] + (b % vr::BUCKETS_PER_PAGE) * 4);
}
}  // namespace

extern "C" {

uint32_t V9002421(void) { return pred_ref_or_null(vr::first_proc_record()); }
uint32_t V9002631(uint32_t pred_ref) { return pred_ref_or_null(vr::next_proc_record(vr::record_of(pred_ref))); }

uint32_t V9002419(uint32_t name) { return next_named_from(bucket_head_of_name(name), name); }
// Continues a search begun by V9002419: foo/0 and foo/3 differ only in the top byte of the key, so
// following the one chain reaches both.
uint32_t V9002628(uint32_t pred_ref, uint32_t name) {
  if (pred_ref == 0) return 0;
  return next_named_from(vr::proc_record(vr::record_of(pred_ref)).chain_link, name);
}

// Starts a separate chain whose head is in a cell. V9002627 follows only the links of that chain,
// whereas V9002631 goes on to the next bucket.
uint32_t V9002417(void) {
  vr::Addr cell = vr::pseudo_word(vr::PSEUDO_EXTRA_PROCS_CELL);
  return cell == 0 ? 0 : pred_ref_or_null(vr::word(cell));
}
uint32_t V9002627(uint32_t pred_ref) {
  return pred_ref_or_null(vr::proc_record(vr::record_of(pred_ref)).chain_link);
}

void V9002575(uint32_t name, uint32_t arity, uint32_t module, uint32_t* result) {
  *result = vr::pred_ref_of(vr::find_proc(name, arity, module, 1));
}
// Unlike V9002575, this never creates a record; an absent procedure gives 0.
void V9002648(uint32_t name, uint32_t arity, uint32_t module, uint32_t* result) {
  vr::Addr record = vr::find_proc(name, arity, module, 0);
  *result = record ? vr::pred_ref_of(record) : 0;
}

uint32_t V9002771(uint32_t pred_ref) { return vr::proc_record(vr::record_of(pred_ref)).key >> 24; }

uint32_t V9002710(uint32_t pred_ref, uint32_t* name, uint32_t* arity, uint32_t* module) {
  const vr::ProcRecord& r = vr::proc_record(vr::record_of(pred_ref));
  *name = r.key & 0xFFFFFF;
  *arity = r.key >> 24;
  *module = r.module;
  return r.module;
}

void V9002730(uint32_t a, uint32_t b, uint32_t c) { vr::p_shadow(a, b, c); }
int V9002709(uint32_t* a, uint32_t* b, uint32_t* c) { return vr::p_pop_shadow(a, b, c); }

// The copy is a snapshot outside the table: it carries the original's chain link, but no bucket
// leads to it and it is not counted.
uint32_t V9002659(uint32_t pred_ref) {
  vr::Addr copy = vr::raw_get_space(sizeof(vr::ProcRecord));
  std::memcpy(vr::ptr<unsigned char>(copy), vr::ptr<unsigned char>(vr::record_of(pred_ref)), sizeof(vr::ProcRecord));
  return vr::pred_ref_of(copy);
}

// Without fresh marks every procedure may still be running: the answer that
// keeps the database from freeing code a frame returns into is "in use".
int V9002644(uint32_t pred_ref) {
  // The bit is read only after a successful marking, as one left by an earlier marking may be out
  // of date.
  if (!vr::mark_procedures_in_use()) return 1;
  return (vr::proc_record(vr::record_of(pred_ref)).flags & vr::PROC_IN_USE) ? 1 : 0;
}

void V9002678() { vr::mark_procedures_in_use(); }

// Word v of the opcode table read as words: the opcode of virtual opcode v
// (the padded form for an odd v). The word after the last row, and any v
// beyond the table, reads as 0.
void V9002483(uint32_t virtual_opcode, uint32_t* result) {
  *result = virtual_opcode < uint32_t(vr::kVirtualOpcodeCount) ? vr::opcode_of_virtual(virtual_opcode) : 0;
}

int V9002239(uint32_t, uint32_t, uint32_t* result) {
  *result = 0;
  return 0;
}
}
