// The atom table (see atoms.h): hashing, interning, bucket splits,
// anonymous atoms, enumeration, the C interface's atom functions and the
// start-up steps.
//
// Each change of the table runs inside critical region class 1; everything
// it allocates (text blocks, atom pages, bucket pages) is allocated before
// the region is entered, so running out of code space stays an ordinary
// resource error.
#include "memory/atoms.h"

#include <cstring>

#include "control/regions.h"
#include "control/report.h"
#include "memory/alloc.h"
#include "memory/atom_gc.h"
#include "memory/pseudo_cells.h"
#include "memory/table_services.h"
#include "memory/well_known_atoms.h"
#include "vr/stream.h"
#include "vr/vr_streams.h"

namespace vr {

Addr symbol_table_address = 0;
AtomWord well_known_atom_words[uint32_t(WellKnownAtom::COUNT)];

namespace {

constexpr uint32_t ATOM_PAGE_BYTES = ATOM_SLOTS_PER_PAGE * sizeof(AtomRecord);
constexpr uint32_t BUCKET_PAGE_BYTES = BUCKETS_PER_PAGE * 4;

uint32_t link_of(uint32_t cell) { return cell >> ATOM_LINK_SHIFT; }
void set_link(uint32_t& cell, uint32_t index) { cell = (cell & ~ATOM_LINK_BITS) | (index << ATOM_LINK_SHIFT); }

uint32_t& atom_bucket(uint32_t b) {
  return word(symbol_table().atom_bucket_pages[b / BUCKETS_PER_PAGE] + (b % BUCKETS_PER_PAGE) * 4);
}

uint32_t bucket_of(uint32_t h, const LinearHash& hash) { return linear_hash_bucket(h, hash); }

const unsigned char* text_bytes_of(uint32_t index) {
  return ptr<unsigned char>(atom_record(index).text);
}
uint32_t text_length_of(uint32_t index) { return half(atom_record(index).text - 2); }

// A text block holding the bytes; returns the text's address (block + 2).
Addr copy_text(const char* bytes, uint32_t length) {
  uint32_t size = atom_text_block_bytes(length);
  Addr block = raw_get_space(size);
  half(block) = uint16_t(length);
  if (length) std::memcpy(ptr<char>(block + 2), bytes, length);
  std::memset(ptr<char>(block + 2 + length), 0, size - 2 - length);
  return block + 2;
}

// The atoms of the tables' own error terms. They are made at start-up, so
// that raising an error never needs a new atom (the table may be full).
constexpr const char* SYMBOL_TABLE_TEXT = "Symbol table";
constexpr const char* TABLE_FULL_TEXT = "Symbol table: trying to add a new atom";
constexpr const char* STRING_TOO_LONG_TEXT = "string too long";
constexpr const char* error_atom_texts[] = {SYMBOL_TABLE_TEXT, TABLE_FULL_TEXT, STRING_TOO_LONG_TEXT};

// The atom of a text when it exists, else 0.
AtomWord find_atom(const char* bytes, uint32_t length, uint32_t h) {
  uint32_t index = link_of(atom_bucket(bucket_of(h, symbol_table().atom_hash)));
  for (; index != ATOM_LINK_END; index = link_of(atom_record(index).link))
    if (text_length_of(index) == length && std::memcmp(text_bytes_of(index), bytes, length) == 0)
      return atom_word(index);
  return 0;
}

// An error term's atom: found, else made while the table has room, else [].
AtomWord error_atom(const char* text) {
  uint32_t length = uint32_t(std::strlen(text));
  if (AtomWord w = find_atom(text, length, atom_hash(reinterpret_cast<const unsigned char*>(text), length)))
    return w;
  const SymbolTable& t = symbol_table();
  if (t.free_slot_count == 0 && t.atom_index_count >= ATOM_INDEX_LIMIT) return ATOM_NIL;
  return atom_from_segment(text, length);
}

// Makes sure the slot for a new atom exists: the free-list head, or the next
// index with its atom page. Raises error 15 when no index is left.
void prepare_slot() {
  SymbolTable& t = symbol_table();
  if (t.free_slot_count > 0) return;
  uint32_t index = t.atom_index_count;
  if (index >= ATOM_INDEX_LIMIT) {
    raise_error(ERROR_ATOM_TABLE_FULL, 0, error_atom(SYMBOL_TABLE_TEXT), 0, error_atom(TABLE_FULL_TEXT));
  }
  if (t.atom_pages[index / ATOM_SLOTS_PER_PAGE] == 0) {
    Addr page = raw_get_space(ATOM_PAGE_BYTES);
    CriticalRegion region;
    t.atom_pages[index / ATOM_SLOTS_PER_PAGE] = page;
  }
}

// Takes the slot prepared above; the caller holds critical region class 1.
uint32_t take_slot() {
  SymbolTable& t = symbol_table();
  uint32_t index;
  if (t.free_slot_count > 0) {
    index = t.free_slot_head;
    --t.free_slot_count;
    t.free_slot_head = link_of(atom_record(index).link);
  } else {
    index = t.atom_index_count++;
    atom_limit() = atom_limit_for(t.atom_index_count);
  }
  return index;
}

void split_atom_bucket() {
  SymbolTable& t = symbol_table();
  LinearHash& hash = t.atom_hash;
  uint32_t old_bucket = hash.split;
  uint32_t new_bucket = hash.low_mask + old_bucket + 1;
  if (new_bucket >= HASH_BUCKETS_MAX) return;
  uint32_t page_index = new_bucket / BUCKETS_PER_PAGE;
  if (new_bucket % BUCKETS_PER_PAGE == 0 && t.atom_bucket_pages[page_index] == 0) {
    Addr page = raw_get_space(BUCKET_PAGE_BYTES);
    for (uint32_t i = 0; i < BUCKETS_PER_PAGE; ++i) word(page + 4 * i) |= ATOM_LINK_BITS;
    CriticalRegion region;
    t.atom_bucket_pages[page_index] = page;
  }
  CriticalRegion region;
  linear_hash_advance(hash);
  // Rehash the old chain in order into the old and the new bucket.
  uint32_t* old_tail = &atom_bucket(old_bucket);
  uint32_t* new_tail = &atom_bucket(new_bucket);
  uint32_t index = link_of(*old_tail);
  while (index != ATOM_LINK_END) {
    uint32_t next = link_of(atom_record(index).link);
    uint32_t b = bucket_of(atom_hash(text_bytes_of(index), text_length_of(index)), hash);
    uint32_t*& tail = b == new_bucket ? new_tail : old_tail;
    set_link(*tail, index);
    tail = &atom_record(index).link;
    index = next;
  }
  set_link(*old_tail, ATOM_LINK_END);
  set_link(*new_tail, ATOM_LINK_END);
}

// Whether the chain that starts at a bucket word holds an index (a walk
// bounded by the index count, so that a damaged chain ends it too).
bool in_chain(uint32_t bucket, uint32_t index) {
  const SymbolTable& t = symbol_table();
  uint32_t i = link_of(bucket);
  for (uint32_t steps = 0; i != ATOM_LINK_END && i < t.atom_index_count && steps < t.atom_index_count; ++steps) {
    if (i == index) return true;
    i = link_of(atom_record(i).link);
  }
  return false;
}

void trace_atom(const char* bytes, uint32_t length, char how, uint32_t index) {
  trace_printf("<atom_from_segment('%.*s', %d) %c %ld>\n", int(length), bytes, int(length), how, long(index));
}

}  // namespace

AtomRecord& atom_record(uint32_t index) {
  return *ptr<AtomRecord>(symbol_table().atom_pages[index / ATOM_SLOTS_PER_PAGE] +
                          (index % ATOM_SLOTS_PER_PAGE) * sizeof(AtomRecord));
}

void raise_string_too_long() { raise_error(ERROR_STRING_TOO_LONG, 0, error_atom(STRING_TOO_LONG_TEXT), 0, 0); }

// ---- interning ---------------------------------------------------------------------------

AtomWord atom_from_segment(const char* bytes, uint32_t length) {
  if (length == 0) bytes = "";
  // The length word holds 16 bits: a longer text would be stored truncated.
  if (length > ATOM_TEXT_MAX) raise_string_too_long();
  uint32_t h = atom_hash(reinterpret_cast<const unsigned char*>(bytes), length);
  if (AtomWord found = find_atom(bytes, length, h)) {
    if (tracing(TRACE_ATOMS)) trace_atom(bytes, length, '=', atom_index(found));
    return found;
  }
  prepare_slot();
  Addr text = copy_text(bytes, length);
  uint32_t index;
  SymbolTable& t = symbol_table();
  {
    CriticalRegion region;
    index = take_slot();
    AtomRecord& r = atom_record(index);
    r.text = text;
    uint32_t& bucket = atom_bucket(bucket_of(h, t.atom_hash));
    r.link = link_of(bucket) << ATOM_LINK_SHIFT;  // count and mark cleared
    set_link(bucket, index);
    t.text_bytes += atom_text_block_bytes(length);
  }
  if (tracing(TRACE_ATOMS)) trace_atom(bytes, length, '+', index);
  if (t.atom_index_count > HASH_SPLIT_LOAD * t.atom_hash.bucket_count) split_atom_bucket();
  note_atom_made();
  return atom_word(index);
}

AtomWord atom_from_cstring(const char* text) { return atom_from_segment(text, uint32_t(std::strlen(text))); }

AtomWord new_anonymous_atom() {
  prepare_slot();
  CriticalRegion region;
  uint32_t index = take_slot();
  AtomRecord& r = atom_record(index);
  r.text = atom_record(ATOM_INDEX_ANON).text;
  r.link = ATOM_LINK_END << ATOM_LINK_SHIFT;
  return atom_word(index);
}

void make_atom_permanent(AtomWord w) {
  AtomRecord& r = atom_record(atom_index(w));
  if ((r.link & ATOM_COUNT_MASK) >= ATOM_PERMANENT) return;
  CriticalRegion region;
  r.link = (r.link & ~ATOM_COUNT_MASK) | ATOM_PERMANENT;
}

// ---- reading ------------------------------------------------------------------------------

bool is_valid_atom_word(TermCell w) { return is_valid_atom(w, atom_limit()); }
Addr atom_text(AtomWord w) { return atom_record(atom_index(w)).text; }
const char* atom_cstring(AtomWord w) { return ptr<const char>(atom_text(w)); }
uint32_t atom_length(AtomWord w) { return half(atom_text(w) - 2); }

namespace {
TermCell symbol_from(uint32_t index) {
  const SymbolTable& t = symbol_table();
  Addr anon = atom_record(ATOM_INDEX_ANON).text;
  for (; index < t.atom_index_count; ++index)
    if (atom_record(index).text != anon) return atom_word(index);
  return make_small_int(0);
}
}  // namespace

TermCell first_symbol_word() { return symbol_from(0); }
TermCell next_symbol_word(AtomWord w) { return symbol_from(atom_index(w) + 1); }

int p_token_type(AtomWord w) {
  const unsigned char* t = ptr<unsigned char>(atom_text(w));
  uint32_t n = atom_length(w);
  if (n == 0) return 1;
  switch (char_class_of(int8_t(t[n - 1]))) {
    case 4:
      for (uint32_t i = 0; i < n; ++i)
        if (char_class_of(int8_t(t[i])) != 4) return 1;
      return 2;
    case 6:
      return n == 2 && std::memcmp(t, "[]", 2) != 0 && std::memcmp(t, "{}", 2) != 0 ? 3 : 1;
    case 7:
      return n == 1 ? 3 : 1;
    default:
      return 1;
  }
}

// ---- start-up ----------------------------------------------------------------------------

Addr build_symbol_table(uint32_t buckets) {
  // One bucket page per hash: a power of two from 1 to 2048 buckets.
  if (buckets == 0 || buckets > BUCKETS_PER_PAGE || (buckets & (buckets - 1)) != 0) buckets = BUCKETS_PER_PAGE;
  Addr table = raw_get_space(sizeof(SymbolTable));
  std::memset(ptr<unsigned char>(table), 0, sizeof(SymbolTable));
  Addr atom_buckets = raw_get_space(BUCKET_PAGE_BYTES);
  Addr proc_buckets = raw_get_space(BUCKET_PAGE_BYTES);
  Addr atom_page = raw_get_space(ATOM_PAGE_BYTES);
  for (uint32_t i = 0; i < BUCKETS_PER_PAGE; ++i) {
    word(atom_buckets + 4 * i) = ATOM_LINK_BITS;
    word(proc_buckets + 4 * i) = PROC_CHAIN_END;
  }
  CriticalRegion region;
  symbol_table_address = table;
  SymbolTable& t = symbol_table();
  t.atom_bucket_pages[0] = atom_buckets;
  t.proc_bucket_pages[0] = proc_buckets;
  t.atom_pages[0] = atom_page;
  t.atom_hash = t.proc_hash = LinearHash{0, buckets - 1, buckets * 2 - 1, buckets};
  for (uint32_t i = 0; i < ATOM_INDEX_ANON; ++i) atom_record(i) = AtomRecord{0, ATOM_LINK_END << ATOM_LINK_SHIFT};
  t.atom_index_count = ATOM_INDEX_ANON;
  t.free_slot_head = ATOM_LINK_END;
  pseudo_word(PSEUDO_SYMBOL_TABLE) = table;
  atom_limit() = atom_limit_for(t.atom_index_count);
  // "$anon" is a named, permanent atom like every atom of an image.
  AtomWord anon = atom_from_cstring("$anon");
  make_atom_permanent(anon);
  return table;
}

void Str_Attach(const char* text, uint32_t index) {
  uint32_t length = uint32_t(std::strlen(text));
  Addr copy = copy_text(text, length);
  uint32_t h = atom_hash(reinterpret_cast<const unsigned char*>(text), length);
  {
    CriticalRegion region;
    AtomRecord& r = atom_record(index);
    r.text = copy;
    uint32_t& bucket = atom_bucket(bucket_of(h, symbol_table().atom_hash));
    // An image that already chains the atom keeps its place: linking it in a
    // second time would close a loop in the chain.
    if (!in_chain(bucket, index)) {
      set_link(r.link, link_of(bucket));
      set_link(bucket, index);
    }
  }
  if (tracing(TRACE_ATOMS)) trace_printf("<Str_Attach(%s) = %ld>\n", text, long(index));
}

void init_atoms() {
  symbol_table_address = pseudo_word(PSEUDO_SYMBOL_TABLE);
  atom_limit() = atom_limit_for(symbol_table().atom_index_count);
}

void attach_fixed_atoms() {
  Str_Attach("[]", ATOM_INDEX_NIL);
  Str_Attach(".", ATOM_INDEX_DOT);
}

void init_well_known_atoms() {
  for (uint32_t i = 0; i < uint32_t(WellKnownAtom::COUNT); ++i) {
    AtomWord w = atom_from_cstring(well_known_atom_texts[i]);
    // The engine holds these words in its own cells, where an atom
    // collection does not look: they must never be collected.
    make_atom_permanent(w);
    well_known_atom_words[i] = w;
  }
  for (const char* text : error_atom_texts) make_atom_permanent(atom_from_cstring(text));
}

}  // namespace vr

// ---- the C interface -----------------------------------------------------------------------

extern "C" {

uint32_t VR_atom_from_string(const char* text) {
  if (!text) return vr::atom_from_segment("", 0);
  size_t length = std::strlen(text);
  if (length > vr::ATOM_TEXT_MAX) {
    // Inside Prolog execution (a foreign function) the error is raised there;
    // a C program outside any query gets 0 and VR_errno instead of an end.
    if (!vr::emulator_can_take_error()) {
      VR_errno = vr::ERR_BAD_ARGUMENT;
      return 0;
    }
    vr::raise_string_too_long();
  }
  return vr::atom_from_segment(text, uint32_t(length));
}

const char* VR_string_from_atom(uint32_t w) {
  return vr::is_valid_atom_word(w) ? vr::atom_cstring(w) : nullptr;
}

int VR_padded_string_from_atom(const uint32_t* w, char* buffer, const int* size) {
  if (!vr::is_valid_atom_word(*w)) return -1;
  uint32_t length = vr::atom_length(*w);
  uint32_t room = *size > 0 ? uint32_t(*size) : 0;
  uint32_t copied = length < room ? length : room;
  if (room == 0) return int(length);
  std::memcpy(buffer, vr::atom_cstring(*w), copied);
  std::memset(buffer + copied, ' ', room - copied);
  return int(length);
}

int VR_atom_from_padded_string(uint32_t* result, const char* buffer, const int* size) {
  int n = *size;
  if (n < 0) {
    *result = 0;
    return -1;
  }
  while (n > 0 && buffer[n - 1] == ' ') --n;
  if (uint32_t(n) > vr::ATOM_TEXT_MAX) {
    *result = 0;
    return -1;
  }
  *result = vr::atom_from_segment(buffer, uint32_t(n));
  return n;
}

uint32_t V9002106(uint32_t w) { return vr::atom_text(w); }
uint32_t V9002216(uint32_t w) { return w >> 3; }
uint32_t V9003004(uint32_t w) { return vr::atom_length(w); }
int V9002739(uint32_t w) { return vr::p_token_type(w); }
}
