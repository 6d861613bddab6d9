// The symbol table and procedure records as the engine, linked images and
// the object-file tools lay them out. A linked image carries a SymbolTable
// with its first atom page, bucket pages and procedure records already
// filled; the engine adopts it in place at start-up and grows it from then
// on. Every address here is an arena offset (vr/arena.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vr/term.h"

namespace vr {

// ---- SymbolTable ----------------------------------------------------------------------

constexpr uint32_t HASH_PAGES = 256;            // bucket pages per hash
constexpr uint32_t BUCKETS_PER_PAGE = 2048;     // 8 KB pages of bucket words
constexpr uint32_t HASH_BUCKETS_MAX = HASH_PAGES * BUCKETS_PER_PAGE;  // 524288
constexpr uint32_t HASH_SPLIT_LOAD = 5;         // split when entries exceed 5 x buckets

// Atom hash links: bits 9..31 of a bucket word or of an AtomRecord's second
// word hold an atom index; bits 0..8 belong to the record (count and mark).
constexpr uint32_t ATOM_LINK_SHIFT = 9;
constexpr uint32_t ATOM_LINK_END = 0x7FFFFF;
constexpr uint32_t ATOM_LINK_BITS = 0xFFFFFE00;
constexpr uint32_t ATOM_COUNT_MASK = 0xFF;      // reference count; 0x80 and above: permanent
constexpr uint32_t ATOM_PERMANENT = 0x80;
constexpr uint32_t ATOM_MARK = 0x100;           // the atom collector's mark
constexpr uint32_t TEXT_BYTES_GC_FLAG = 0x80000000;  // collection in progress

// Fixed atom indexes of every image.
constexpr uint32_t ATOM_INDEX_NIL = 0;   // "[]"
constexpr uint32_t ATOM_INDEX_DOT = 1;   // "."
constexpr uint32_t ATOM_INDEX_ANON = 2;  // "$anon": its text is shared by anonymous atoms and free slots
// The module of the system's procedures.
constexpr uint32_t ATOM_INDEX_SYSTEM_MODULE = 3;

// The built-in modules: fixed atom numbers, and the names a linked image
// gives them. The names are hashed like any atom's, so a module name read
// from text is the module itself, and a procedure that shares its name
// (format/2, system/2) is reached by the name a user types. Atoms 7 (a
// module without procedures) and 8 (unused) keep the text "$anon".
struct BuiltInModuleAtom {
  const char* name;
  uint32_t number;
};
inline constexpr BuiltInModuleAtom kBuiltInModuleAtoms[] = {
    {"system", 3},        {"debugger", 4},    {"foreign", 5},
    {"format", 6},        {"modsys_data", 9}, {"loader_data", 10},
    {"opstream_data", 11}, {"saved_state_copy", 12}, {"advice_data", 13},
};
constexpr uint32_t ATOM_INDEX_LIMIT = ATOM_INDEX_MAX + 1;  // 2031614 indexes at most
constexpr uint32_t ATOM_TEXT_MAX = 65532;                  // longest text of an atom

struct LinearHash {
  uint32_t split;       // the next bucket to split
  uint32_t low_mask;
  uint32_t high_mask;   // always low_mask * 2 + 1
  uint32_t bucket_count;
};

// The bucket of a hash value: h AND low mask, or h AND high mask when that
// lies below the split pointer.
constexpr uint32_t linear_hash_bucket(uint32_t h, const LinearHash& hash) {
  uint32_t e = h & hash.low_mask;
  return e < hash.split ? h & hash.high_mask : e;
}

// After one bucket has been split: move the split pointer on, doubling the
// masks when a round of splits is complete, and count the new bucket.
inline void linear_hash_advance(LinearHash& hash) {
  if (++hash.split > hash.low_mask) {
    hash.high_mask = hash.high_mask * 2 + 1;
    hash.low_mask = hash.low_mask * 2 + 1;
    hash.split = 0;
  }
  ++hash.bucket_count;
}

// The atom hash, which every writer of a SymbolTable must share: FNV-1a over
// the bytes, then a final avalanche so that the low bits, which pick the
// bucket under linear hashing, depend on every byte. Procedures hash by their
// name atom's index instead.
inline uint32_t atom_hash(const unsigned char* bytes, uint32_t length) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 16777619u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

struct SymbolTable {
  uint32_t atom_bucket_pages[HASH_PAGES];
  LinearHash atom_hash;
  uint32_t proc_bucket_pages[HASH_PAGES];
  LinearHash proc_hash;
  uint32_t atom_pages[ATOM_PAGES];  // 8192 AtomRecords (64 KB) a page
  uint32_t atom_index_count;        // indexes ever handed out: the next new index
  uint32_t proc_count;              // procedures in the hash
  uint32_t free_slot_head;          // an atom index
  uint32_t free_slot_count;
  uint32_t text_bytes;              // bytes of atom text blocks; bit 31: collection in progress
};
static_assert(sizeof(SymbolTable) == 781 * 4);
static_assert(offsetof(SymbolTable, atom_hash) == 256 * 4);
static_assert(offsetof(SymbolTable, proc_bucket_pages) == 260 * 4);
static_assert(offsetof(SymbolTable, proc_hash) == 516 * 4);
static_assert(offsetof(SymbolTable, atom_pages) == 520 * 4);
static_assert(offsetof(SymbolTable, atom_index_count) == 776 * 4);
static_assert(offsetof(SymbolTable, text_bytes) == 780 * 4);

// One atom slot: its text (a 16-bit length stands just before it, a NUL just
// after) and the link word.
struct AtomRecord {
  uint32_t text;
  uint32_t link;  // bits 9..31 next index in the chain (or free list), 8 mark, 0..7 count
};
static_assert(sizeof(AtomRecord) == 8);

// Bytes of the text block of a text of `length` bytes: the 16-bit length,
// the text, a NUL and, for an even length, one more zero byte.
constexpr uint32_t atom_text_block_bytes(uint32_t length) { return (length & ~1u) + 4; }

// ---- ProcRecord -------------------------------------------------------------------------

// ProcFlags: the 16-bit flag word of a procedure record.
enum ProcFlag : uint16_t {
  PROC_KIND_MASK = 0x0003,     // 0 no code, 1 static compiled, 2 interpreted, 3 dynamic
  PROC_KIND_STATIC = 0x0001,
  PROC_KIND_INTERPRETED = 0x0002,  // the kernel's consulted clauses: stored terms run by the dynamic entry
  PROC_KIND_DYNAMIC = 0x0003,
  PROC_DEBUG_CLASS_4 = 0x0004,  // selects a debugger stub
  PROC_REDIRECTED = 0x0008,     // entry redirected to a debugger stub
  PROC_MULTIFILE = 0x0010,
  PROC_FOREIGN = 0x0020,
  PROC_IMPORT_LINK = 0x0040,
  PROC_IN_IMAGE = 0x0080,       // code lies in the linked image
  PROC_DEBUG_CLASS_100 = 0x0100,
  PROC_CALLABLE_FROM_C = 0x0200,
  PROC_DEBUG_CLASS_800 = 0x0800,
  PROC_SYSTEM = 0x1000,
  PROC_INSTRUMENTED = 0x2000,
  PROC_DECLARED = 0x4000,
  PROC_IN_USE = 0x8000,
};
// The bits the object-file writer stores; the others are run-time state.
constexpr uint16_t PROC_FLAGS_WRITTEN = 0x52F3;

struct ProcRecord {
  uint32_t chain_link;    // next record in the hash chain or extra list; -1 ends
  uint32_t key;           // FunctorWord: name atom word | arity << 24
  uint32_t module;        // module atom word
  uint32_t arg_offset;    // 2048 - 4 * max(arity, 5)
  uint32_t entry;         // where callers jump; its address is the pred_ref
  uint32_t clause_code;
  uint16_t flags;         // ProcFlags
  uint16_t file_number;   // source file, 0 when none
  uint32_t spare;
  uint32_t saved_entry;   // the real entry while redirected (PROC_REDIRECTED)
  uint32_t profile_block; // call-count block, 0 when none
};
static_assert(sizeof(ProcRecord) == 40);
static_assert(offsetof(ProcRecord, key) == 4);
static_assert(offsetof(ProcRecord, module) == 8);
static_assert(offsetof(ProcRecord, arg_offset) == 12);
static_assert(offsetof(ProcRecord, entry) == 16);
static_assert(offsetof(ProcRecord, clause_code) == 20);
static_assert(offsetof(ProcRecord, flags) == 24);
static_assert(offsetof(ProcRecord, file_number) == 26);
static_assert(offsetof(ProcRecord, spare) == 28);
static_assert(offsetof(ProcRecord, saved_entry) == 32);
static_assert(offsetof(ProcRecord, profile_block) == 36);

constexpr uint32_t PRED_REF_OFFSET = offsetof(ProcRecord, entry);  // pred_ref = record + 16
constexpr uint32_t PROC_CHAIN_END = 0xFFFFFFFF;

constexpr uint32_t proc_arg_offset(uint32_t arity) { return 2048 - 4 * (arity < 5 ? 5 : arity); }
static_assert(proc_arg_offset(0) == 2028 && proc_arg_offset(6) == 2024 && proc_arg_offset(255) == 1028);

}  // namespace vr
