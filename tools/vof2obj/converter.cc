// The converter's loading of a VOF file into the text buffer and the data
// area, the order of its passes, and access to the two sections (see
// converter.h).
#include "converter.h"

#include <cstring>

#include "toollib/status.h"
#include "toollib/vof_chain.h"
#include "vr/instructions.h"

namespace vr::vof2obj {
namespace {

// Copies the bytes, so `at` need not be aligned. Nothing checks the range: the caller must know
// that four bytes are there.
uint32_t get32(const std::vector<uint8_t>& v, uint32_t at) {
  uint32_t w;
  std::memcpy(&w, v.data() + at, 4);
  return w;
}
void put32(std::vector<uint8_t>& v, uint32_t at, uint32_t w) { std::memcpy(v.data() + at, &w, 4); }

}  // namespace

// q becomes the largest power of two not above pages. For 3 pages q is 2, giving 6144 buckets, a
// split of 2048 and masks of 4095 and 8191; for a power of two the split is 0. pages must be at
// least 1, or the split wraps below zero.
LinearHash linear_hash_limits(uint32_t pages) {
  uint32_t q = 1;
  while (q * 2 <= pages) q *= 2;
  uint32_t buckets = BUCKETS_PER_PAGE * pages;
  return LinearHash{buckets - BUCKETS_PER_PAGE * q, BUCKETS_PER_PAGE * q - 1,
                    2 * BUCKETS_PER_PAGE * q - 1, buckets};
}

Converter::~Converter() {
  if (file_loaded_) tool::vof_free_file(&file_);
}

// Runs the passes in a fixed order; the first failure skips all later ones and its status is
// returned. Only the pointer vof_name is kept, so the string must outlive the converter's use of
// it.
int32_t Converter::load(int fd, const char* vof_name) {
  vof_name_ = vof_name;
  int32_t status = read_sections(fd);
  if (status == VOF_OK) status = bind_atoms();
  if (status == VOF_OK) status = build_static_indexes();
  if (status == VOF_OK) status = emit_code_bounds();
  // The procedure area is read through this one shared cursor, so it goes back to the start before
  // the passes below.
  area_cursor_ = 0;
  if (status == VOF_OK) status = emit_file_atoms();
  if (status == VOF_OK) status = emit_foreign_symbols();
  if (status == VOF_OK) status = build_procedure_records();
  if (status == VOF_OK) status = convert_procedures();
  if (status == VOF_OK) status = emit_dbrefs();
  if (status == VOF_OK) build_mfile_table();
  if (status == VOF_OK) status = build_pseudo_block();
  if (status == VOF_OK) emit_data_bounds();
  return status;
}

// The whole file is read and checked by the tool library before anything is
// laid out: every section length against the file, every chain, the switch
// ring and the information sections against their sections. A damaged file
// so stops here with its status, and the passes below may trust the chains.
int32_t Converter::read_sections(int fd) {
  const tool::VofCodeShapes shapes{OperandInfo, uint32_t(kVirtualOpcodeCount), operand_layouts,
                                  uint32_t(kOperandClassCount)};
  int32_t status = tool::vof_read_file(fd, &file_, &shapes);
  if (status != VOF_OK) return tool::set_error(status);
  // Set as soon as the read succeeds, before decoding and checking, so that the destructor also
  // frees a file that fails those later steps.
  file_loaded_ = true;
  status = tool::vof_decode(file_, &contents_);
  if (status == VOF_OK) status = tool::vof_check_file(file_);
  if (status != VOF_OK) return tool::set_error(status);
  const VofHeader& h = file_.header;
  code_bytes_ = file_.code.size;
  string_bytes_ = file_.atom_strings.size;
  procs_ = h.procedure_count;
  files_ = h.file_count;
  foreign_refs_ = h.foreign_ref_count;
  dbref_count_ = h.dbref_count;
  // The product is formed in 64 bits, so a huge count cannot wrap around and slip under the
  // section size.
  if (uint64_t(dbref_count_) * sizeof(VofDbrefEntry) > file_.dbrefs.size)
    return tool::set_error(VOF_BAD_FILE);
  // Atoms 0 to 14 are in every image and not counted in the file; the
  // count is at least what the atom block lists, so a short count cannot
  // put an atom outside its table.
  uint32_t listed = 0;
  for (const tool::VofAtomEntry& a : contents_.atoms) listed += a.is_atom;
  // If the header says 3 but the block lists 5 atoms, atoms_ becomes 15 + 5 = 20.
  atoms_ = FIXED_ATOMS + (h.atom_count > listed ? h.atom_count : listed);
  // The procedure limit also keeps the record table's size within 32 bits: 40 * 0x1000000 is
  // 671088640.
  if (atoms_ > ATOM_PAGES * ATOMS_PER_PAGE || procs_ > 0x1000000)
    return tool::set_error(VOF_BAD_FILE);
  // The text buffer has to come first: make_data_area stores a size derived from it in the symbol
  // table.
  make_text_buffer();
  make_data_area();
  // The passes patch this copy of the procedure area, not the bytes held by file_.
  area_.assign(file_.procedure_area.data, file_.procedure_area.data + file_.procedure_area.size);
  dbref_table_.assign(file_.dbrefs.data, file_.dbrefs.data + file_.dbrefs.size);
  return VOF_OK;
}

// The bytes of one atom-string entry: a 16-bit length, the text, a NUL,
// padded to an even size.
static uint32_t string_entry_bytes(size_t length) { return 2u + (uint32_t(length) / 2u) * 2u + 2u; }

// Lays out the code, the file's atom strings, then the entries for "$anon" and the built-in module
// names. The full size is worked out beforehand and rounded up to a multiple of 4, so the text
// segment that follows starts on a word boundary.
void Converter::make_text_buffer() {
  // The 5 is the length of "$anon". Its entry takes 2 + 4 + 2 = 8 bytes: the length, five
  // characters and the NUL. The sum must cover every add_entry call below, which writes without
  // checking for room.
  uint32_t extra = string_entry_bytes(5);
  for (const BuiltInModuleAtom& m : kBuiltInModuleAtoms) extra += string_entry_bytes(std::strlen(m.name));
  uint32_t size = (code_bytes_ + string_bytes_ + extra + 3) & ~3u;
  text_.assign(size, 0);
  if (code_bytes_) std::memcpy(text_.data(), file_.code.data, code_bytes_);
  if (string_bytes_) std::memcpy(text_.data() + code_bytes_, file_.atom_strings.data, string_bytes_);
  uint32_t at = code_bytes_ + string_bytes_;
  // Returns the offset of the characters, past the 16-bit length. The NUL and the padding are not
  // written, because the buffer was filled with zeros.
  auto add_entry = [&](const char* text) {
    const uint16_t length = uint16_t(std::strlen(text));
    std::memcpy(text_.data() + at, &length, 2);
    std::memcpy(text_.data() + at + 2, text, length);
    const uint32_t text_at = at + 2;
    at += string_entry_bytes(length);
    return text_at;
  };
  anon_text_ = add_entry("$anon");
  module_texts_.clear();
  // Index i here belongs to entry i of kBuiltInModuleAtoms, so the two must be walked in the same
  // order.
  for (const BuiltInModuleAtom& m : kBuiltInModuleAtoms) module_texts_.push_back(add_entry(m.name));
  text_segment_.clear();
}

// Gives each table its offset first, then allocates the area once and fills in the starting
// values. The VOF data stays at offset 0, so offsets into it remain valid in the image.
void Converter::make_data_area() {
  // Rounds up to pages of 8192 atoms: 8192 atoms take one page, 8193 take two. The fixed atoms
  // keep atoms_ above zero, so the subtraction cannot wrap.
  atom_pages_ = ((atoms_ - 1) >> 13) + 1;
  // The added 1 gives at least one page, as linear_hash_limits needs; exactly 10240 atoms already
  // take two.
  atom_hash_pages_ = atoms_ / ATOMS_PER_HASH_PAGE + 1;
  proc_hash_pages_ = procs_ / PROCS_PER_HASH_PAGE + 1;
  uint32_t at = file_.data.size;
  // Hands out consecutive ranges, so the order of the calls below is the layout of the area.
  auto take = [&](uint32_t bytes) {
    uint32_t here = at;
    at += bytes;
    return here;
  };
  hidden_head_ = take(4);
  // The 40 bytes per record must agree with record_offset.
  records_ = take(40 * procs_);
  atom_table_ = take(ATOM_PAGE_BYTES * atom_pages_);
  atom_buckets_ = take(HASH_PAGE_BYTES * atom_hash_pages_);
  proc_buckets_ = take(HASH_PAGE_BYTES * proc_hash_pages_);
  // The extra 4 bytes leave one more zero word after the entries, so this table and the next two
  // are never empty, even for a count of zero.
  file_atoms_ = take(4 * files_ + 4);
  foreign_syms_ = take(8 * foreign_refs_ + 4);
  dbrefs_ = take(8 * dbref_count_ + 4);
  symbol_table_ = take(sizeof(SymbolTable));
  fixed_block_ = take(FIXED_BLOCK_SIZE);
  pseudo_ = take(PSEUDO_SIZE);
  // Must follow the last take, when `at` has become the size of the whole area.
  data_.assign(at, 0);
  if (file_.data.size) std::memcpy(data_.data(), file_.data.data, file_.data.size);
  // The chain starts out empty, as do all the hash buckets set below.
  put32(data_, hidden_head_, PROC_CHAIN_END);
  for (uint32_t b = 0; b < BUCKETS_PER_PAGE * atom_hash_pages_; ++b)
    put32(data_, atom_buckets_ + 4 * b, ATOM_LINK_BITS);
  for (uint32_t b = 0; b < BUCKETS_PER_PAGE * proc_hash_pages_; ++b)
    put32(data_, proc_buckets_ + 4 * b, PROC_CHAIN_END);
  // The limits come from the same page counts that sized the bucket arrays; otherwise a hash could
  // select a bucket outside them.
  atom_hash_ = linear_hash_limits(atom_hash_pages_);
  proc_hash_ = linear_hash_limits(proc_hash_pages_);
  auto st = [&](size_t field, uint32_t v) { put32(data_, symbol_table_ + uint32_t(field), v); };
  // Writes the two sets of limits as four consecutive words each: split, low mask, high mask,
  // bucket count.
  for (int w = 0; w < 4; ++w) {
    const uint32_t a[4] = {atom_hash_.split, atom_hash_.low_mask, atom_hash_.high_mask,
                           atom_hash_.bucket_count};
    const uint32_t p[4] = {proc_hash_.split, proc_hash_.low_mask, proc_hash_.high_mask,
                           proc_hash_.bucket_count};
    st(offsetof(SymbolTable, atom_hash) + 4 * w, a[w]);
    st(offsetof(SymbolTable, proc_hash) + 4 * w, p[w]);
  }
  st(offsetof(SymbolTable, proc_count), 0);
  // The engine's table ends its free-slot list with the end link.
  st(offsetof(SymbolTable, free_slot_head), ATOM_LINK_END);
  st(offsetof(SymbolTable, free_slot_count), 0);
  // Counts the text after the code: the file's strings, the added entries and the padding, but not
  // the text segment.
  st(offsetof(SymbolTable, text_bytes), uint32_t(text_.size()) - code_bytes_);
  data_segment_.clear();
}

// ---- sections ---------------------------------------------------------------------------

bool Converter::text_range(uint32_t offset, uint32_t bytes) const {
  // Adds in 64 bits, so offset 0xFFFFFFFE with 4 bytes is refused instead of wrapping to 2. A
  // range that ends exactly at the section's end is accepted.
  return uint64_t(offset) + bytes <= text_end();
}
bool Converter::data_range(uint32_t offset, uint32_t bytes) const {
  return uint64_t(offset) + bytes <= data_end();
}

namespace {
// The byte at a section offset: the buffer below its size, the segment above.
template <typename V>
auto* section_byte(V& buffer, V& segment, uint32_t offset) {
  // With a buffer of 100 bytes, offset 104 is byte 4 of the segment. The side is chosen by the
  // first byte alone, so an access must not straddle the join.
  return offset < buffer.size() ? buffer.data() + offset : segment.data() + (offset - buffer.size());
}
}  // namespace

// Like the other accessors here, does no range check: the offset must already be known to lie in
// the section.
uint32_t Converter::text_word(uint32_t offset) const {
  uint32_t w;
  std::memcpy(&w, section_byte(text_, text_segment_, offset), 4);
  return w;
}
uint16_t Converter::text_half(uint32_t offset) const {
  uint16_t w;
  std::memcpy(&w, section_byte(text_, text_segment_, offset), 2);
  return w;
}
uint32_t Converter::data_word(uint32_t offset) const {
  uint32_t w;
  std::memcpy(&w, section_byte(data_, data_segment_, offset), 4);
  return w;
}
uint16_t Converter::data_half(uint32_t offset) const {
  uint16_t w;
  std::memcpy(&w, section_byte(data_, data_segment_, offset), 2);
  return w;
}
void Converter::set_text_word(uint32_t offset, uint32_t value) {
  std::memcpy(section_byte(text_, text_segment_, offset), &value, 4);
}
void Converter::set_text_half(uint32_t offset, uint16_t value) {
  std::memcpy(section_byte(text_, text_segment_, offset), &value, 2);
}
void Converter::set_data_word(uint32_t offset, uint32_t value) {
  std::memcpy(section_byte(data_, data_segment_, offset), &value, 4);
}
void Converter::set_data_half(uint32_t offset, uint16_t value) {
  std::memcpy(section_byte(data_, data_segment_, offset), &value, 2);
}
uint32_t Converter::append_text_word(uint32_t value) {
  // The offset is taken before the resize, since text_end moves with it. Offsets handed out
  // earlier stay valid, but pointers into the segment may not.
  uint32_t at = text_end();
  text_segment_.resize(text_segment_.size() + 4);
  set_text_word(at, value);
  return at;
}
uint32_t Converter::append_data_word(uint32_t value) {
  uint32_t at = data_end();
  data_segment_.resize(data_segment_.size() + 4);
  set_data_word(at, value);
  return at;
}

// Buffer then segment is the order that section offsets assume, so stored offsets hold unchanged
// in the joined bytes.
std::vector<uint8_t> Converter::text_section() const {
  std::vector<uint8_t> s(text_);
  s.insert(s.end(), text_segment_.begin(), text_segment_.end());
  return s;
}
std::vector<uint8_t> Converter::data_section() const {
  std::vector<uint8_t> s(data_);
  s.insert(s.end(), data_segment_.begin(), data_segment_.end());
  return s;
}

bool Converter::next_area_word(uint32_t* value) {
  // At the end, or with fewer than four bytes left, the cursor and *value are left as they were.
  if (uint64_t(area_cursor_) + 4 > area_.size()) return false;
  *value = get32(area_, area_cursor_);
  area_cursor_ += 4;
  return true;
}

// ---- relocations and symbols ----------------------------------------------------------

namespace {
// The two negative markers become the section symbols' indexes, 2 and 4; anything else passes
// through as a symbol index, such as one returned by add_symbol.
uint32_t target_symbol(int32_t target) {
  return target == TARGET_TEXT ? TEXT_SYMBOL_INDEX
         : target == TARGET_DATA ? DATA_SYMBOL_INDEX
                                 : uint32_t(target);
}
}  // namespace

void Converter::add_text_relocation(uint32_t offset, int32_t target) {
  // Relocations are kept in the order they are found; write_coff sorts them later.
  text_relocs_.push_back({offset, target_symbol(target)});
}
void Converter::add_data_relocation(uint32_t offset, int32_t target) {
  data_relocs_.push_back({offset, target_symbol(target)});
}

// Returns the symbol's index in the object file, so the first one added is 8. Any target but
// TARGET_TEXT puts the symbol in `.data`. Names are not compared, so adding one twice makes two
// records.
uint32_t Converter::add_symbol(const std::string& name, int32_t target, uint32_t value) {
  symbols_.push_back({name, value, int16_t(target == TARGET_TEXT ? 1 : 2)});
  return FIRST_EXTERNAL_SYMBOL + uint32_t(symbols_.size()) - 1;
}

uint32_t Converter::add_undefined_symbol(const std::string& name) {
  // Section 0 with value 0 is how COFF marks an external that the linker must find elsewhere.
  symbols_.push_back({name, 0, 0});
  return FIRST_EXTERNAL_SYMBOL + uint32_t(symbols_.size()) - 1;
}

}  // namespace vr::vof2obj
