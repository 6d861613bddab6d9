// The image layout (see image_layout.h).
#include "image_layout.h"

#include <cstring>
#include <stdexcept>

#include "vr/instructions.h"

namespace vr::image {
namespace {

// Virtual opcodes the layout writes.
constexpr uint32_t VOP_END_LABEL = 2 * I_handler_area_end;  // the engine's end label
// A virtual opcode is twice the instruction's row, plus one for the form that has a pad half word
// after its opcode. emit_opcode tests that low bit.
constexpr uint32_t VOP_FAIL = 2 * I_fail;
constexpr uint32_t VOP_RAISE_OR_CALL = 2 * I_raise_or_call + 1;  // padded form
// The code words of apply/2, debug_apply/2, apply_interpreted/2 and apply_singleton/2.
constexpr uint32_t VOP_APPLY[4] = {2 * I_apply, 2 * I_debug_apply, 2 * I_apply_interpreted,
                                   2 * I_apply_singleton};
static_assert(VOP_END_LABEL + 1 < kVirtualOpcodeCount);

constexpr uint32_t ATOM_RECORDS_PER_PAGE = 8192;
constexpr uint32_t ATOM_PAGE_BYTES = ATOM_RECORDS_PER_PAGE * sizeof(AtomRecord);
constexpr uint32_t BUCKET_PAGE_BYTES = BUCKETS_PER_PAGE * 4;
constexpr uint16_t APPLY_FLAGS = PROC_SYSTEM | PROC_IN_IMAGE;
// A link word whose atom field holds the end mark and whose flag bits are all clear, ready for
// flags to be ORed in.
constexpr uint32_t NO_LINK = ATOM_LINK_END << ATOM_LINK_SHIFT;

// A growing area of little-endian bytes that begins at a fixed arena address.
class Area {
 public:
  explicit Area(Addr base) : base_(base) {}
  // Returns the arena address of zero-filled bytes. Alignment is measured from the start of the
  // area, which matches address alignment because the constructor admits only 64 KB aligned bases.
  // A call with 0 bytes just pads the end.
  Addr alloc(uint32_t bytes, uint32_t align = 4) {
    while (bytes_.size() % align) bytes_.push_back(0);
    Addr at = end();
    bytes_.resize(bytes_.size() + bytes, 0);
    return at;
  }
  Addr end() const { return base_ + uint32_t(bytes_.size()); }
  void put32(Addr a, uint32_t v) {
    // Byte-wise stores give the same layout on any host, and at() throws when an address lies
    // outside the area.
    for (int i = 0; i < 4; ++i) bytes_.at(a - base_ + i) = uint8_t(v >> (8 * i));
  }
  void put16(Addr a, uint16_t v) {
    bytes_.at(a - base_) = uint8_t(v);
    bytes_.at(a - base_ + 1) = uint8_t(v >> 8);
  }
  void put_bytes(Addr a, const void* p, size_t n) {
    // The guard matters for empty texts: at() would throw for a position at the very end of the
    // area even with nothing to copy. Only the first byte's position is checked, so the caller
    // must have allocated all n bytes.
    if (n) std::memcpy(&bytes_.at(a - base_), p, n);
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  Addr base_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::vector<uint8_t> LaidOutImage::container() const {
  std::vector<uint8_t> out(sizeof header);
  // The header goes out as its raw bytes, and the two areas follow without padding, so a reader
  // finds them by header_bytes, text_bytes and data_bytes.
  std::memcpy(out.data(), &header, sizeof header);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

ImageLayout::ImageLayout(Addr text_base, Addr data_base)
    : text_base_(text_base), data_base_(data_base), fingerprint_(kInstructionTableFingerprint) {
  // Zero is refused as well as misalignment: procedure() takes address 0 to mean that no entry or
  // clause code was given.
  if (text_base % ARENA_GRANULE || data_base % ARENA_GRANULE || !text_base || !data_base)
    throw std::invalid_argument("image bases must be non-zero multiples of 64 KB");
  // An atom's number is its position in atoms_, so these pushes must keep their order. The first
  // two stay out of atom_index_, so lookup_atom answers -1 for them, while atom() handles them by
  // direct comparison.
  atoms_.push_back({"[]", false, false});
  atoms_.push_back({".", false, false});
  atoms_.push_back({"$anon", true, true});
  atom_index_["$anon"] = ATOM_INDEX_ANON;
  for (uint32_t i = FIRST_MODULE_ATOM; i <= LAST_MODULE_ATOM; ++i)
    atoms_.push_back({"$anon", false, false});
  // The code area begins with the end label and the shared `fail`.
  emit_half(uint16_t(opcode_of_virtual(VOP_END_LABEL)));
  // The end label takes one half word, so this opcode lands at offset 2, which is
  // FAIL_CODE_OFFSET, and the caller's code starts at offset 4.
  emit_half(uint16_t(opcode_of_virtual(VOP_FAIL)));
}

AtomWord ImageLayout::atom(std::string_view text) {
  if (text == "[]") return atom_word(ATOM_INDEX_NIL);
  if (text == ".") return atom_word(ATOM_INDEX_DOT);
  if (text.size() > ATOM_TEXT_MAX) throw std::length_error("atom text too long");
  auto it = atom_index_.find(text);
  if (it != atom_index_.end()) return atom_word(it->second);
  // Taken before the push, the size is the number the new atom will have. The constructor fills 0
  // to 14, so the first new name gets 15.
  uint32_t index = uint32_t(atoms_.size());
  atoms_.push_back({std::string(text), true, true});
  atom_index_.emplace(std::string(text), index);
  return atom_word(index);
}

// Each call makes a distinct atom number. Since nothing goes into atom_index_, only the returned
// word leads back to it; finish() still stores the shared text once.
AtomWord ImageLayout::hidden_atom() {
  uint32_t index = uint32_t(atoms_.size());
  atoms_.push_back({"$anon", false, false});
  return atom_word(index);
}

void ImageLayout::name_module_atom(uint32_t index, std::string_view text) {
  if (index < FIRST_MODULE_ATOM || index > LAST_MODULE_ATOM)
    throw std::out_of_range("not a built-in module atom");
  // Naming must come before the first atom() call for the same text. Otherwise that call has
  // already given the text a number from 15 up, and this throws.
  if (atom_index_.count(text)) throw std::invalid_argument("atom already named");
  atoms_[index] = {std::string(text), true, true};
  atom_index_.emplace(std::string(text), index);
}

int32_t ImageLayout::lookup_atom(std::string_view text) const {
  auto it = atom_index_.find(text);
  return it == atom_index_.end() ? -1 : int32_t(it->second);
}

Addr ImageLayout::emit_half(uint16_t w) {
  Addr at = code_address();
  code_.push_back(uint8_t(w));
  code_.push_back(uint8_t(w >> 8));
  return at;
}

// The returned address is that of the word itself, after any padding. With 6 bytes of code so far,
// a zero half word goes to offset 6 and the word to offset 8.
Addr ImageLayout::emit_word(uint32_t w) {
  while (code_.size() % 4) emit_half(0);
  Addr at = emit_half(uint16_t(w));
  emit_half(uint16_t(w >> 16));
  return at;
}

Addr ImageLayout::emit_opcode(uint32_t virtual_opcode) {
  if (virtual_opcode >= kVirtualOpcodeCount) throw std::out_of_range("no such virtual opcode");
  Addr at = emit_half(uint16_t(opcode_of_virtual(virtual_opcode)));
  // The pad lets a 32-bit operand follow directly at an aligned place. A padded opcode at offset 4
  // has its pad at 6 and its operand at 8; an opcode at offset 6 needs no pad.
  if (virtual_opcode & 1) emit_half(0);  // the padded form's pad word
  return at;
}

Addr ImageLayout::emit_pred_ref(ProcId p) {
  Addr at = emit_word(0);
  // Record addresses are not known until finish() sizes the data area, so the word stays 0 here
  // and its code offset is remembered. An id that no procedure has by then makes finish() throw.
  pred_ref_uses_.push_back({at - text_base_, p});
  return at;
}

ProcId ImageLayout::procedure(AtomWord module, AtomWord name, uint32_t arity, uint16_t flags,
                              Addr entry, Addr clause_code, uint16_t file) {
  // finish() packs the arity into the top 8 bits of the record's key, so a larger value would not
  // fit.
  if (arity > 255) throw std::out_of_range("arity above 255");
  // No search is made for an existing record: a second call with the same module, name and arity
  // adds another one, and lookup_procedure returns the earlier id.
  procs_.push_back({module, name, arity, flags, file, entry, clause_code});
  return ProcId(procs_.size() - 1);
}

int64_t ImageLayout::lookup_procedure(AtomWord module, AtomWord name, uint32_t arity) const {
  // A linear scan over the procedures in id order. Names that are atom 2 never match, in line with
  // their records being left out of the hash.
  for (size_t i = 0; i < procs_.size(); ++i) {
    const Procedure& p = procs_[i];
    if (p.module == module && p.name == name && p.arity == arity &&
        atom_index(name) != ATOM_INDEX_ANON)
      return int64_t(i);
  }
  return -1;
}

uint16_t ImageLayout::source_file(AtomWord name) {
  files_.push_back(name);
  // Taking the size after the push makes numbers start at 1, which leaves 0, the default of
  // procedure(), for a procedure without a file.
  return uint16_t(files_.size());
}

void ImageLayout::multifile(ProcId p, std::vector<uint32_t> files) {
  if (files.empty()) throw std::invalid_argument("a multifile entry names at least one file");
  multifiles_.push_back({p, std::move(files)});
}

void ImageLayout::foreign_symbol(AtomWord name, Addr address) {
  if (name == 0) throw std::invalid_argument("a foreign symbol needs a name");
  foreign_.push_back({name, address});
}

void ImageLayout::dbref(Addr object, uint32_t value) { dbrefs_.push_back({object, value}); }

void ImageLayout::installation_path(int which, std::string_view text) {
  if (which < 1 || which > int(INSTALLATION_PATHS))
    throw std::out_of_range("installation path 1 to 5");
  // The test is >= so that at least one zero byte of the field remains after the text as its
  // terminator; finish() copies the text without one.
  if (text.size() >= PATH_FIELD_BYTES[which - 1])
    throw std::length_error("installation path too long");
  paths_[which - 1] = std::string(text);
}

// Blocks of the data area are all allocated before any is filled, because they hold each other's
// addresses. The layout itself is not changed: adjustments to procedures are made on a copy.
LaidOutImage ImageLayout::finish() const {
  LaidOutImage out;
  const uint32_t n_atoms = atom_count();

  // ---- code area: the code, then the pool of atom texts ----
  Area text(text_base_);
  // The code must be the first allocation, so that addresses already handed out by code_address()
  // and the emit methods stay valid.
  text.alloc(uint32_t(code_.size()), 1);
  text.put_bytes(text_base_, code_.data(), code_.size());
  std::vector<Addr> text_of(n_atoms, 0);
  uint32_t text_bytes = 0;
  // Equal texts share one block, so the many "$anon" atoms all point to a single copy.
  std::map<std::string, Addr> placed;
  for (uint32_t i = ATOM_INDEX_ANON; i < n_atoms; ++i) {
    const std::string& s = atoms_[i].text;
    auto it = placed.find(s);
    if (it != placed.end()) {
      text_of[i] = it->second;
      continue;
    }
    uint32_t block = atom_text_block_bytes(uint32_t(s.size()));
    Addr at = text.alloc(block, 2);
    text.put16(at, uint16_t(s.size()));
    text.put_bytes(at + 2, s.data(), s.size());
    // The address kept is that of the characters, with the 16-bit length just before them. If the
    // code is only the 4 starting bytes, "$anon" has its length at offset 4 and its text at 6.
    text_of[i] = placed[s] = at + 2;
    text_bytes += block;
  }
  text.alloc(0, 8);
  const Addr text_end = text.end();
  if (text_end > data_base_ && text_base_ < data_base_)
    throw std::length_error("the code area runs into the data area");

  // ---- data area ----
  Area d(data_base_);
  const Addr hidden_head = d.alloc(4);
  const Addr records = d.alloc(uint32_t(procs_.size()) * sizeof(ProcRecord));
  // Rounds up to whole pages: 8192 atoms take one page and 8193 take two.
  const uint32_t atom_pages = (n_atoms + ATOM_RECORDS_PER_PAGE - 1) / ATOM_RECORDS_PER_PAGE;
  if (atom_pages > ATOM_PAGES) throw std::length_error("too many atoms");
  const Addr atom_records = d.alloc(atom_pages * ATOM_PAGE_BYTES);
  const Addr atom_buckets = d.alloc(BUCKET_PAGE_BYTES);
  const Addr proc_buckets = d.alloc(BUCKET_PAGE_BYTES);
  const uint32_t n_files = uint32_t(files_.size());
  const Addr file_atoms = d.alloc(4 * (n_files + 1));
  // The 4 bytes beyond the pairs stay zero and follow the last entry. foreign_symbol refuses name
  // 0, so no entry can be mistaken for that zero word.
  const Addr foreign_syms = d.alloc(8 * uint32_t(foreign_.size()) + 4);
  const Addr dbrefs = d.alloc(4 + 8 * uint32_t(dbrefs_.size()));
  const Addr table = d.alloc(sizeof(SymbolTable));
  const Addr fixed = d.alloc(FIXED_BLOCK_BYTES);
  const Addr pseudo = d.alloc(PSEUDO_BYTES);
  uint32_t mfile_bytes = 8;
  // Two words beyond the file numbers hold the record address and the end mark. One entry with two
  // files takes 16 bytes, which makes 24 with the 8-byte head.
  for (const Multifile& m : multifiles_) mfile_bytes += 4 * uint32_t(m.files.size() + 2);
  const Addr mfile = d.alloc(mfile_bytes);
  const Addr path_block = d.alloc(PATH_BLOCK_BYTES);
  const Addr kind_word = d.alloc(4);
  const Addr fingerprint_word = d.alloc(4);
  d.alloc(0, 8);
  const Addr data_end = d.end();
  if (data_base_ < text_base_ && data_end > text_base_)
    throw std::length_error("the data area runs into the code area");

  // Atom records and the atom hash: named atoms head their bucket's chain in
  // number order; "[]" and "." get their texts and chains from the engine.
  for (uint32_t b = 0; b < BUCKETS_PER_PAGE; ++b) d.put32(atom_buckets + 4 * b, ATOM_LINK_BITS);
  for (uint32_t b = 0; b < BUCKETS_PER_PAGE; ++b) d.put32(proc_buckets + 4 * b, PROC_CHAIN_END);
  // With the split at 0 the low mask alone decides the bucket: a hash of 5000 goes to 5000 & 2047
  // = 904. The same parameters serve atoms and procedures and are copied to the SymbolTable, so
  // that lookups agree with the chains built here.
  const LinearHash hash{0, IMAGE_HASH_BUCKETS - 1, 2 * IMAGE_HASH_BUCKETS - 1, IMAGE_HASH_BUCKETS};
  for (uint32_t i = 0; i < n_atoms; ++i) {
    Addr r = atom_records + i * sizeof(AtomRecord);
    const Atom& a = atoms_[i];
    d.put32(r, text_of[i]);
    uint32_t link = NO_LINK;
    bool in_use_by_image = i == ATOM_INDEX_ANON || i >= FIRST_LISTED_ATOM || a.named;
    if (a.hashed) {
      uint32_t h =
          atom_hash(reinterpret_cast<const unsigned char*>(a.text.data()), uint32_t(a.text.size()));
      Addr bucket = atom_buckets + 4 * linear_hash_bucket(h, hash);
      uint32_t old = 0;
      std::memcpy(&old, &d.bytes()[bucket - data_base_], 4);
      // The atom takes over the bucket's old head as its link and then becomes the head, so later
      // numbers come first. If atoms 20 and 31 share a bucket, the chain runs 31, 20, end. The
      // bucket word's other bits are kept.
      link = old & ATOM_LINK_BITS;
      d.put32(bucket, (old & ~ATOM_LINK_BITS) | (i << ATOM_LINK_SHIFT));
    }
    // Atoms 0 and 1 and the module atoms left unnamed do not get the permanent mark.
    if (in_use_by_image && i >= ATOM_INDEX_ANON) link |= ATOM_PERMANENT;
    d.put32(r + 4, link);
  }

  // Procedure records, hashed by the name's atom number; anonymous names
  // hang from the hidden-procedure list.
  const Addr undefined_code = fixed + FIXED_UNDEFINED;
  std::vector<Procedure> procs = procs_;
  auto find = [&](uint32_t module_index, const char* name, uint32_t arity) -> int64_t {
    int32_t n = lookup_atom(name);
    // A missing name gives -1 and is not created: the atom pages are already sized, and a new atom
    // would have no record.
    if (n < 0) return -1;
    return lookup_procedure(atom_word(module_index), atom_word(uint32_t(n)), arity);
  };
  // The apply family runs the fixed block's code words.
  const struct {
    const char* name;
  } apply_family[4] = {{"apply"}, {"debug_apply"}, {"apply_interpreted"}, {"apply_singleton"}};
  for (int k = 0; k < 4; ++k) {
    int64_t p = find(FIRST_MODULE_ATOM, apply_family[k].name, 2);
    if (p < 0) continue;
    procs[p].flags |= APPLY_FLAGS;
    // This replaces any entry and clause code the caller gave. The code words are one half word
    // each, so k = 2 points to offset 16 + 4 = 20 of the fixed block.
    procs[p].entry = procs[p].clause_code = fixed + FIXED_APPLY + 2 * k;
  }
  // Hidden procedures are left out of proc_count, which counts the hashed records only.
  uint32_t hidden = PROC_CHAIN_END, proc_count = 0;
  out.records.resize(procs.size());
  for (size_t i = 0; i < procs.size(); ++i) {
    const Procedure& p = procs[i];
    Addr r = records + uint32_t(i) * sizeof(ProcRecord);
    out.records[i] = r;
    uint32_t index = atom_index(p.name);
    if (index == ATOM_INDEX_ANON) {
      d.put32(r + offsetof(ProcRecord, chain_link), hidden);
      hidden = r;
    } else {
      // The atom number itself is the hash value, so all modules and arities of one name share a
      // bucket, and so do atoms 15 and 2063.
      Addr bucket = proc_buckets + 4 * linear_hash_bucket(index, hash);
      uint32_t old = 0;
      std::memcpy(&old, &d.bytes()[bucket - data_base_], 4);
      d.put32(r + offsetof(ProcRecord, chain_link), old);
      d.put32(bucket, r);
      ++proc_count;
    }
    d.put32(r + offsetof(ProcRecord, key), p.name | (p.arity << 24));
    d.put32(r + offsetof(ProcRecord, module), p.module);
    d.put32(r + offsetof(ProcRecord, arg_offset), proc_arg_offset(p.arity));
    // Dynamic and interpreted procedures run their clause records through the
    // interpreter entry.
    bool dynamic = (p.flags & PROC_KIND_MASK) >= PROC_KIND_INTERPRETED;
    Addr entry = p.entry ? p.entry : dynamic ? fixed + FIXED_INTERPRETER_HOOK : undefined_code;
    Addr clause = p.clause_code ? p.clause_code
                  : dynamic     ? text_base_ + FAIL_CODE_OFFSET
                                : undefined_code;
    d.put32(r + offsetof(ProcRecord, entry), entry);
    d.put32(r + offsetof(ProcRecord, clause_code), clause);
    d.put16(r + offsetof(ProcRecord, flags), p.flags);
    d.put16(r + offsetof(ProcRecord, file_number), p.file);
  }
  d.put32(hidden_head, hidden);
  // This has to wait until the loop above has filled out.records, and must come before the text
  // bytes are moved out.
  for (const auto& [offset, p] : pred_ref_uses_) text.put32(text_base_ + offset, out.pred_ref(p));

  // The start-up tables.
  d.put32(file_atoms, n_files + 1);
  for (uint32_t k = 0; k < n_files; ++k) d.put32(file_atoms + 4 * (k + 1), files_[k]);
  for (size_t k = 0; k < foreign_.size(); ++k) {
    d.put32(foreign_syms + 8 * uint32_t(k), foreign_[k].first);
    d.put32(foreign_syms + 8 * uint32_t(k) + 4, foreign_[k].second);
  }
  d.put32(dbrefs, uint32_t(dbrefs_.size()));
  for (size_t k = 0; k < dbrefs_.size(); ++k) {
    d.put32(dbrefs + 4 + 8 * uint32_t(k), dbrefs_[k].first);
    d.put32(dbrefs + 8 + 8 * uint32_t(k), dbrefs_[k].second);
  }
  // The first word is the size of the whole table in bytes, including this word and the count
  // after it.
  d.put32(mfile, mfile_bytes);
  d.put32(mfile + 4, uint32_t(multifiles_.size()));
  Addr m = mfile + 8;
  for (const Multifile& entry : multifiles_) {
    d.put32(m, out.records.at(entry.proc));
    m += 4;
    for (uint32_t f : entry.files) d.put32(m, f), m += 4;
    d.put32(m, MFILE_END_OF_FILES);
    m += 4;
  }

  // The SymbolTable.
  auto st = [&](size_t field_offset, uint32_t v) { d.put32(table + uint32_t(field_offset), v); };
  st(offsetof(SymbolTable, atom_bucket_pages), atom_buckets);
  st(offsetof(SymbolTable, proc_bucket_pages), proc_buckets);
  for (int w = 0; w < 4; ++w) {
    const uint32_t values[4] = {hash.split, hash.low_mask, hash.high_mask, hash.bucket_count};
    st(offsetof(SymbolTable, atom_hash) + 4 * w, values[w]);
    st(offsetof(SymbolTable, proc_hash) + 4 * w, values[w]);
  }
  for (uint32_t p = 0; p < atom_pages; ++p)
    st(offsetof(SymbolTable, atom_pages) + 4 * p, atom_records + p * ATOM_PAGE_BYTES);
  st(offsetof(SymbolTable, atom_index_count), n_atoms);
  st(offsetof(SymbolTable, proc_count), proc_count);
  st(offsetof(SymbolTable, free_slot_head), ATOM_LINK_END);
  st(offsetof(SymbolTable, free_slot_count), 0);
  st(offsetof(SymbolTable, text_bytes), text_bytes);

  // The fixed block of sentinel code before PSEUDO.
  auto pref = [&](uint32_t module_index, const char* name, uint32_t arity) -> uint32_t {
    // An image without the procedure gets 0 in the word concerned; its absence is not an error
    // here.
    int64_t p = find(module_index, name, arity);
    return p < 0 ? 0 : out.pred_ref(ProcId(p));
  };
  const uint16_t raise_or_call = uint16_t(opcode_of_virtual(VOP_RAISE_OR_CALL));
  auto raise_or_call_at = [&](Addr at, uint32_t operand) {
    // Opcode, pad and operand fill 8 bytes, which is the spacing of the FIXED_ offsets for these
    // instructions and of the four debug stubs.
    d.put16(at, raise_or_call);
    d.put16(at + 2, 0);
    d.put32(at + 4, operand);
  };
  raise_or_call_at(fixed + FIXED_UNDEFINED, pref(4, "$undefined_trap", 2));
  raise_or_call_at(fixed + FIXED_INTERPRETER_HOOK, pref(4, "$interpreter_hook", 2));
  for (int k = 0; k < 4; ++k)
    d.put16(fixed + FIXED_APPLY + 2 * k, uint16_t(opcode_of_virtual(VOP_APPLY[k])));
  for (int k = 0; k < 4; ++k) raise_or_call_at(fixed + FIXED_DEBUG_STUBS + 8 * k, 0);
  d.put32(fixed + FIXED_BLOCK_BYTES - 4, FIXED_BLOCK_BYTES);

  // PSEUDO's initial values; the words without a name belong to the linked
  // Prolog code.
  const Addr fail = text_base_ + FAIL_CODE_OFFSET;
  // Offsets that are not in this list keep the zero that alloc gave them.
  const struct {
    uint32_t offset, value;
  } pseudo_words[] = {
      {PSEUDO_BUILTIN_FALLBACK, pref(3, "diagnose_builtin", 4)},
      {PSEUDO_ERROR_PROCEDURE, pref(3, "diagnose_foreign", 4)},
      {PSEUDO_DEBUG_MODE, 1},
      {PSEUDO_DEBUG_ENTRY_MODE, 1},
      {PSEUDO_LEASH_MASK, 127},
      {0x40, 2},
      {0x44, 100000},
      {0x78, 1},
      {0x7C, 1},
      {0x80, 10},
      {0x84, 0xFFFFFFFF},
      {0x88, 127},
      {0x90, 1},
      {0x94, 1},
      {PSEUDO_ESCAPES_OFF, 1},
      {0xBC, fail},
      {0xD8, 0x100000},
      {0xDC, 1},
      {0xE0, 0x3F800000},
      {0xE4, 10},
      {0xE8, pref(4, "$interpreter_hook", 2)},
      {0xF4, pref(11, "Setof", 1)},
      {PSEUDO_NO_CLAUSES_CODE, fail},
      {PSEUDO_UNDEFINED_CODE, fixed + FIXED_UNDEFINED},
      {0x104, fixed + FIXED_INTERPRETER_HOOK},
      {PSEUDO_DEBUG_STUB_1, fixed + FIXED_DEBUG_STUBS},
      {0x120, 1},
      {PSEUDO_SYMBOL_TABLE, table},
      {PSEUDO_EXTRA_PROCS_CELL, hidden_head},
      {0x134, 1},
      {0x138, n_files + 1},
      {0x144, pref(13, "Recorded", 2)},
      {PSEUDO_DEBUG_STUB_2, fixed + FIXED_DEBUG_STUBS + 8},
      {0x14C, pref(4, "$undefined_trap", 2)},
      {PSEUDO_DEBUG_STUB_3, fixed + FIXED_DEBUG_STUBS + 16},
      {PSEUDO_DEBUG_STUB_4, fixed + FIXED_DEBUG_STUBS + 24},
  };
  for (const auto& w : pseudo_words) d.put32(pseudo + w.offset, w.value);

  // The installation-path block, the executable kind and the fingerprint.
  for (uint32_t i = 0; i < INSTALLATION_PATHS; ++i) {
    // The marker sits directly before its field, so the field offset itself is where the path text
    // begins. An unset path leaves the field all zero.
    d.put_bytes(path_block + PATH_FIELD_OFFSET[i] - PATH_MARKER_BYTES, PATH_MARKER,
                PATH_MARKER_BYTES);
    d.put_bytes(path_block + PATH_FIELD_OFFSET[i], paths_[i].data(), paths_[i].size());
  }
  d.put32(kind_word, uint32_t(kind_));
  d.put32(fingerprint_word, fingerprint_);

  // From here on the two areas are empty, so the header takes its sizes from out.text and
  // out.data, and the end addresses from values saved earlier.
  out.text = std::move(text.bytes());
  out.data = std::move(d.bytes());
  out.symbol_table = table;
  out.fixed_block = fixed;
  LinkedImageHeader& h = out.header;
  std::memcpy(h.magic, LINKED_IMAGE_MAGIC, sizeof h.magic);
  h.header_bytes = sizeof h;
  h.text_base = text_base_;
  h.text_bytes = uint32_t(out.text.size());
  h.data_base = data_base_;
  h.data_bytes = uint32_t(out.data.size());
  h.lotext = text_base_;
  // This is the address of the last word of the code area, whereas hidata is the address just past
  // the data area.
  h.hitext = text_end - 4;
  h.lodata = data_base_;
  h.hidata = data_end;
  h.mfile = mfile;
  h.file_atoms = file_atoms;
  h.dbrefs = dbrefs;
  h.foreign_syms = foreign_syms;
  h.pseudo = pseudo;
  h.path_block = path_block;
  h.kind_word = kind_word;
  h.fingerprint_word = fingerprint_word;
  return out;
}

}  // namespace vr::image
