// Profile blocks and their call-site tables (see profile_blocks.h).
#include "debug/profile_blocks.h"

#include <cstring>

#include "debug/clause_inspection.h"
#include "memory/clause_chains.h"
#include "memory/code_walk.h"
#include "memory/procs.h"
#include "vr/symbol_table.h"

namespace vr {
namespace {

// Keeps, for each called procedure, a growing hash table of the sites that call it. add_call_site
// gets or makes the procedure's block, looks the site up, enlarges the table if needed, then fills
// a free slot. Lookup and insertion both probe linearly from the site's low bits, so they must
// agree on the stored mask. Entries are not removed one by one, which lets an empty slot end a
// search.
Addr new_block(uint32_t capacity) {
  uint32_t bytes = profile::block_bytes(capacity);
  Addr block = code_space_alloc(bytes);
  std::memset(ptr<unsigned char>(block), 0, bytes);
  return block;
}

// The first empty slot of the table from the site's home slot.
Addr empty_slot_for(Addr block, Addr site) {
  uint32_t mask = word(block + profile::MASK);
  uint32_t i = site & mask;
  // The loop has no cycle limit: add_call_site guarantees a free slot by growing first.
  for (;;) {
    Addr entry = block + profile::ENTRIES + profile::ENTRY_BYTES * i;
    if (word(entry + profile::SITE) == 0) return entry;
    i = (i + 1) & mask;
  }
}

// Fills a new entry: the site, and the calling clause, its number, the
// call's number among the calls of the callee in that clause, the caller.
void fill_entry(Addr entry, Addr site, Addr callee_pred_ref) {
  Addr clause = find_clause_start(site - 2);
  Addr caller = clause == NO_CODE_ADDRESS ? 0 : scan_compiled_for_proc(clause);
  word(entry + profile::SITE) = site;
  word(entry + profile::OTHER) = 0;
  word(entry + profile::CALLS) = 0;
  word(entry + profile::CLAUSE_NUMBER) = caller ? clause_number(caller, clause) : 0;
  word(entry + profile::CALL_NUMBER) = clause ? call_number(callee_pred_ref, clause, site - 2) : 0;
  word(entry + profile::CALLER) = caller;
  word(entry + 24) = 0;
  word(entry + 28) = 0;
}

}  // namespace

Addr ensure_profile_block(Addr record) {
  ProcRecord& p = proc_record(record);
  if (p.profile_block == 0) p.profile_block = new_block(1);
  return p.profile_block;
}

Addr find_call_site(Addr block, Addr site) {
  uint32_t mask = word(block + profile::MASK);
  uint32_t home = site & mask;
  uint32_t i = home;
  // Stopping at the home slot matters because small tables can be full: capacity 1 with one site,
  // capacity 2 with two.
  do {
    Addr entry = block + profile::ENTRIES + profile::ENTRY_BYTES * i;
    Addr s = word(entry + profile::SITE);
    if (s == 0) return 0;
    if (s == site) return entry;
    i = (i + 1) & mask;
  } while (i != home);
  return 0;
}

void add_call_site(Addr site, Addr callee_record) {
  if (site == 0) return;
  Addr block = ensure_profile_block(callee_record);
  if (find_call_site(block, site)) return;
  uint32_t used = word(block + profile::USED);
  uint32_t capacity = word(block + profile::MASK) + 1;
  // With capacity 4 and 2 used, 4 >= 4 doubles the table to 8; with capacity 8 and 3 used, 6 < 8
  // leaves it alone.
  if (2 * used >= capacity) {
    Addr bigger = new_block(2 * capacity);
    std::memcpy(ptr<unsigned char>(bigger), ptr<unsigned char>(block), profile::ENTRIES);
    // The copied header carries the old mask, and empty_slot_for reads the mask, so it must be
    // replaced before entries are rehashed.
    word(bigger + profile::MASK) = 2 * capacity - 1;
    for (uint32_t i = 0; i < capacity; ++i) {
      Addr old = block + profile::ENTRIES + profile::ENTRY_BYTES * i;
      if (word(old + profile::SITE) == 0) continue;
      std::memcpy(ptr<unsigned char>(empty_slot_for(bigger, word(old + profile::SITE))),
                  ptr<unsigned char>(old), profile::ENTRY_BYTES);
    }
    // The record is switched to the new block before the old one is freed.
    proc_record(callee_record).profile_block = bigger;
    code_space_free(profile::block_bytes(capacity), block);
    block = bigger;
  }
  fill_entry(empty_slot_for(block, site), site, pred_ref_of(callee_record));
  word(block + profile::USED) = used + 1;
}

}  // namespace vr
