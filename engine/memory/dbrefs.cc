// The database-reference table (see dbrefs.h). The bucket of an address a
// is (byte mask >> 2) AND (a >> 4). The table grows by doubling when an
// insertion would leave more entries than buckets, and shrinks by halving
// when a removal leaves at most half as many entries as buckets.
//
// Chains, mask and array change inside critical region class 1; arrays and
// entries are allocated before the region and freed after it.
#include "memory/dbrefs.h"

#include <cstring>

#include "control/regions.h"
#include "memory/alloc.h"
#include "memory/heap_state.h"
#include "memory/pseudo_cells.h"
#include "memory/table_services.h"

namespace vr {

namespace {

DbrefEntry& entry(Addr e) { return *ptr<DbrefEntry>(e); }
uint32_t& buckets_word() { return pseudo_word(PSEUDO_DBREF_BUCKETS); }
uint32_t& last_number() { return pseudo_word(PSEUDO_DBREF_LAST_NUMBER); }
uint32_t& entry_count() { return pseudo_word(PSEUDO_DBREF_COUNT); }
uint32_t& byte_mask() { return pseudo_word(PSEUDO_DBREF_BYTE_MASK); }

uint32_t bucket_index(Addr address) { return (byte_mask() >> 2) & (address >> 4); }
uint32_t& bucket(uint32_t i) { return word(buckets_word() + 4 * i); }

Addr find_entry(Addr address) {
  for (Addr e = bucket(bucket_index(address)); e != 0; e = entry(e).next)
    if (entry(e).key == address) return e;
  return 0;
}

void grow() {
  uint32_t old_count = dbref_bucket_count();
  Addr old_array = buckets_word();
  Addr array = raw_get_space(old_count * 2 * 4);
  {
    CriticalRegion region;
    byte_mask() = old_count * 2 * 4 - 4;
    for (uint32_t i = 0; i < old_count; ++i) {
      // Split the chain in order by the address bit the old count selects.
      uint32_t* low_tail = &word(array + 4 * i);
      uint32_t* high_tail = &word(array + 4 * (i + old_count));
      for (Addr e = word(old_array + 4 * i); e != 0; e = entry(e).next) {
        uint32_t*& tail = ((entry(e).key >> 4) & old_count) ? high_tail : low_tail;
        *tail = e;
        tail = &entry(e).next;
      }
      *low_tail = 0;
      *high_tail = 0;
    }
    buckets_word() = array;
  }
  raw_free_space(old_count * 4, old_array);
}

// Halves the bucket array when it can have the memory; a shrink is never
// needed for correctness, so without memory the table stays as it is.
void shrink() {
  uint32_t old_count = dbref_bucket_count();
  uint32_t new_count = old_count / 2;
  Addr old_array = buckets_word();
  Addr array = get_memory(new_count * 4, 4, 0, 1);
  if (array == HEAP_END) return;
  std::memset(ptr<unsigned char>(array), 0, new_count * 4);
  {
    CriticalRegion region;
    byte_mask() = new_count * 4 - 4;
    for (uint32_t i = old_count; i-- > 0;) {
      Addr chain = word(old_array + 4 * i);
      if (chain == 0) continue;
      uint32_t* tail = &word(array + 4 * bucket_index(entry(chain).key));
      while (*tail != 0) tail = &entry(*tail).next;
      *tail = chain;
    }
    buckets_word() = array;
  }
  raw_free_space(old_count * 4, old_array);
}

}  // namespace

uint32_t dbref_bucket_count() { return (byte_mask() >> 2) + 1; }

uint32_t table_insert(Addr address, Addr owner, uint32_t value) {
  if (Addr e = find_entry(address)) return entry(e).number;
  if (entry_count() + 1 > dbref_bucket_count()) grow();
  Addr e = raw_get_space(sizeof(DbrefEntry));
  CriticalRegion region;
  uint32_t& head = bucket(bucket_index(address));
  entry(e) = DbrefEntry{address, last_number() + 1, owner, value, head};
  head = e;
  ++entry_count();
  ++last_number();
  return entry(e).number;
}

uint32_t add_dbref(Addr address, uint32_t value) { return table_insert(address, clause_owner(address), value); }

uint32_t table_lookup(Addr address, uint32_t* owner, uint32_t* value) {
  Addr e = find_entry(address);
  if (e == 0) return 0;
  *owner = entry(e).owner;
  *value = entry(e).value;
  return entry(e).number;
}

void table_remove(Addr address) {
  uint32_t* link = &bucket(bucket_index(address));
  while (*link != 0 && entry(*link).key != address) link = &entry(*link).next;
  Addr e = *link;
  if (e == 0) return;
  {
    CriticalRegion region;
    *link = entry(e).next;
    --entry_count();
  }
  // The entry goes back before the shrink, whatever the shrink finds.
  raw_free_space(sizeof(DbrefEntry), e);
  if (2 * entry_count() <= dbref_bucket_count() && dbref_bucket_count() >= 2) shrink();
}

void init_dbrefs(Addr image_dbrefs) {
  Addr array = raw_get_space(4);
  {
    CriticalRegion region;
    last_number() = 0;
    byte_mask() = 0;
    entry_count() = 0;
    word(array) = 0;
    buckets_word() = array;
  }
  if (image_dbrefs == 0) return;
  uint32_t n = word(image_dbrefs);
  for (uint32_t i = 0; i < n; ++i) add_dbref(word(image_dbrefs + 4 + 8 * i), word(image_dbrefs + 8 + 8 * i));
  // The table has been read: its memory becomes code space.
  Addr start = Addr(round_up_to(image_dbrefs, 4));
  uint64_t end = uint64_t(image_dbrefs) + 4 + 8ull * n;
  uint32_t length = uint32_t((end - start) & ~uint64_t(3));
  free_memory(start, length);
}

}  // namespace vr

extern "C" {
uint32_t V9003009(uint32_t address, uint32_t owner, uint32_t value) {
  return vr::table_insert(address, owner, value);
}
uint32_t V9003011(uint32_t address, uint32_t* owner, uint32_t* value) {
  return vr::table_lookup(address, owner, value);
}
void V9003012(uint32_t address) { vr::table_remove(address); }
}
