// The database-reference table: a hash from object addresses (dynamic
// clauses and other stored objects) to entries holding a sequence number,
// the object's owner and a value. Numbers increase and are never reused.
// The table's four control words lie in PSEUDO (pseudo_cells.h); its bucket
// array and entries are code space. The bucket count is a power of two and
// never below the entry count after an insertion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vr/arena.h"

namespace vr {

struct DbrefEntry {
  uint32_t key;     // the object's address
  uint32_t number;
  uint32_t owner;   // the clause list's head element for a dynamic clause, else 0
  uint32_t value;
  uint32_t next;    // next entry of the bucket's chain, 0 at the end
};
static_assert(sizeof(DbrefEntry) == 20);
static_assert(offsetof(DbrefEntry, next) == 16);

uint32_t table_insert(Addr address, Addr owner, uint32_t value);
uint32_t add_dbref(Addr address, uint32_t value);
uint32_t table_lookup(Addr address, uint32_t* owner, uint32_t* value);
void table_remove(Addr address);

// Start-up: an empty table of one bucket, then the linked image's Dbrefs
// table (a count, then object address and value pairs; 0 when there is
// none) registered in order, whose memory then goes to the code space.
void init_dbrefs(Addr image_dbrefs);

uint32_t dbref_bucket_count();

}  // namespace vr

extern "C" {
uint32_t V9003009(uint32_t address, uint32_t owner, uint32_t value);     // table_insert
uint32_t V9003011(uint32_t address, uint32_t* owner, uint32_t* value);   // table_lookup
void V9003012(uint32_t address);                                          // table_remove
}
