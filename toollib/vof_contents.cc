// Decoding and checking the information sections of a VOF file (see
// vof_contents.h).
#include "toollib/vof_contents.h"

#include <cstring>

#include "toollib/status.h"
#include "toollib/vof_chain.h"
#include "toollib/vof_file.h"

namespace vr::tool {

namespace {

// Reads fields from [pos, end) of a section; a read past end fails.
struct Cursor {
  const uint8_t* data;
  // Offsets from the start of data. A cursor may be built with pos beyond end, as decode_modules
  // does when rounding up passes the table's total, so a read must rule that case out as well as
  // look at end - pos, which would wrap.
  uint32_t pos;
  uint32_t end;

  // Like the other reads, this one leaves pos and *out as they were when it fails.
  bool byte(uint8_t* out) {
    if (pos >= end) return false;
    *out = data[pos++];
    return true;
  }
  bool half(uint16_t* out) {
    if (end - pos < 2 || pos > end) return false;
    std::memcpy(out, data + pos, 2);
    pos += 2;
    return true;
  }
  bool word(uint32_t* out) {
    if (pos > end || end - pos < 4) return false;
    std::memcpy(out, data + pos, 4);
    pos += 4;
    return true;
  }
  // A NUL-terminated text that ends before end.
  bool text(std::string* out) {
    // Without this test end - pos could wrap and give memchr a huge length.
    if (pos >= end) return false;
    const void* nul = std::memchr(data + pos, 0, end - pos);
    if (!nul) return false;
    size_t n = static_cast<const uint8_t*>(nul) - (data + pos);
    out->assign(reinterpret_cast<const char*>(data + pos), n);
    pos += static_cast<uint32_t>(n) + 1;
    return true;
  }
};

// The next multiple of 4: 5 gives 8, and 8 stays 8.
constexpr uint32_t round4(uint32_t n) { return (n + 3) & ~3u; }

// The table opens with its used length, which counts that word itself; the records follow from
// offset 4, each starting at a multiple of 4. The next record is found through record_bytes, so
// bytes left over after a record's last declaration are skipped. An empty section is valid only
// when the header counts no modules.
bool decode_modules(const VofFile& f, VofContents* c) {
  uint32_t count = f.header.module_count;
  const VofSection& s = f.module_table;
  if (s.size == 0) return count == 0;
  Cursor table{s.data, 0, s.size};
  uint32_t total;
  if (!table.word(&total) || total < 4 || total > s.size) return false;
  uint32_t pos = 4;
  for (uint32_t m = 0; m < count; ++m) {
    pos = round4(pos);
    Cursor r{s.data, pos, total};
    VofModuleRecordHead head;
    if (!r.word(&head.record_bytes) || !r.word(&head.export_count) || !r.word(&head.meta_count))
      return false;
    // The three reads above succeeded, so pos lies below total and total - pos cannot wrap.
    if (head.record_bytes < sizeof head || head.record_bytes > total - pos) return false;
    // From here on every text must end inside this record, so a missing NUL cannot pull in bytes
    // of the next module.
    r.end = pos + head.record_bytes;
    // Each export takes at least two bytes, each declaration at least two.
    if (head.export_count > head.record_bytes || head.meta_count > head.record_bytes) return false;
    VofModule module;
    if (!r.text(&module.name)) return false;
    for (uint32_t e = 0; e < head.export_count; ++e) {
      VofExport ex;
      uint8_t arity;
      if (!r.text(&ex.name) || !r.byte(&arity)) return false;
      ex.arity = arity;
      module.exports.push_back(std::move(ex));
    }
    for (uint32_t k = 0; k < head.meta_count; ++k) {
      VofMetaDeclaration meta;
      uint8_t n;
      if (!r.text(&meta.name) || !r.byte(&n)) return false;
      for (uint8_t a = 0; a < n; ++a) {
        std::string spec;
        if (!r.text(&spec)) return false;
        meta.specs.push_back(std::move(spec));
      }
      module.metas.push_back(std::move(meta));
    }
    c->modules.push_back(std::move(module));
    pos += head.record_bytes;
  }
  return true;
}

// An entry is a kind byte, path codes closed by a 0 byte, a NUL-terminated spec and, optionally, a
// marker byte with the declaring file's name. Reading stops after the counted entries; what
// follows them in the section is not looked at.
bool decode_dependencies(const VofFile& f, VofContents* c) {
  uint64_t count = static_cast<uint64_t>(f.header.vof_dependency_count) + f.header.object_dependency_count;
  const VofSection& s = f.dependencies;
  if (count > s.size / 3) return false;  // an entry takes at least three bytes
  Cursor r{s.data, 0, s.size};
  for (uint64_t i = 0; i < count; ++i) {
    VofDependency d{};
    if (!r.byte(&d.kind)) return false;
    uint8_t code;
    for (;;) {
      if (!r.byte(&code)) return false;
      if (code == 0) break;
      d.path_codes.push_back(static_cast<char>(code));
    }
    if (!r.text(&d.spec)) return false;
    // The marker stands where the next entry's kind byte would, so it is peeked at and consumed
    // only on a match. After the last entry there may be no byte left to look at.
    if (r.pos < r.end && s.data[r.pos] == VOF_DEPENDENCY_FROM) {
      ++r.pos;
      d.has_from = true;
      if (!r.text(&d.from)) return false;
    }
    c->dependencies.push_back(std::move(d));
  }
  return true;
}

// Reads four streams in step: the flags at the start of the block, the arity bytes behind them,
// the chain heads behind those, and the texts in their own section. The flags alone decide which
// streams an entry draws from, so a skipped or extra read would shift every later entry.
bool decode_atom_block(const VofFile& f, VofContents* c) {
  const VofSubHeader& sub = f.sub;
  const VofSection& s = f.atom_block;
  uint64_t heads_at = static_cast<uint64_t>(sub.atom_flag_bytes) + sub.arity_bytes;
  // The sums are 64-bit, so large lengths in the sub-header cannot wrap past this test, and the
  // narrowing casts below lose nothing.
  if (heads_at + sub.chain_head_bytes > s.size) return false;
  Cursor arities{s.data, sub.atom_flag_bytes, static_cast<uint32_t>(heads_at)};
  Cursor heads{s.data, static_cast<uint32_t>(heads_at), static_cast<uint32_t>(heads_at + sub.chain_head_bytes)};
  Cursor strings{f.atom_strings.data, 0, f.atom_strings.size};
  int list = 0;
  bool have_atom = false;
  for (uint32_t e = 0; list < 2; ++e) {
    // Eight entries share a 4-byte group of flags: entry 8 needs bytes 4 to 7, so atom_flag_bytes
    // must be at least 8. This test also ends the loop when the two list ends are missing.
    if ((e / 8) * 4 + 3 >= sub.atom_flag_bytes) return false;
    if (vof_plane_bit(s.data, e, ATOM_PLANE_END)) {
      ++list;
      // A functor that opens list 1 must not attach to the last atom of list 0.
      have_atom = false;
      continue;
    }
    VofAtomEntry a{};
    a.list = list;
    a.is_atom = vof_plane_bit(s.data, e, ATOM_PLANE_ATOM);
    if (a.is_atom) {
      have_atom = true;
      if (list == 1) {
        uint16_t len;
        if (!strings.half(&len)) return false;
        // Lengths 4 and 5 both take 6 bytes, which keeps the next length field at an even offset.
        uint32_t entry = (len / 2u) * 2u + 2u;  // the text, its NUL and the even fill
        if (strings.end - strings.pos < entry || strings.data[strings.pos + len] != 0) return false;
        a.text.assign(reinterpret_cast<const char*>(strings.data + strings.pos), len);
        strings.pos += entry;
      }
    } else {
      if (!have_atom || !arities.byte(&a.arity)) return false;  // a functor needs its atom
    }
    a.has_text = vof_plane_bit(s.data, e, ATOM_PLANE_TEXT);
    a.has_data = vof_plane_bit(s.data, e, ATOM_PLANE_DATA);
    // An entry with both chains stores its text head first.
    if (a.has_text && !heads.word(&a.text_head)) return false;
    if (a.has_data && !heads.word(&a.data_head)) return false;
    c->atoms.push_back(std::move(a));
  }
  return true;
}

// Offset 0 means no reference and passes. Otherwise a whole word must fit: in a 64-byte area 60
// passes and 61 does not. Alignment is not tested.
bool within(uint32_t offset, const VofSection& area) {
  return offset == 0 || (offset < area.size && area.size - offset >= 4);
}

// One cursor runs through the file pairs, a 0 word, the foreign reference pairs, another 0 word
// and the procedure records. Those records vary in length: the bitmap tells which optional parts
// each has, and the parts must be read in the order used here.
bool decode_procedure_area(const VofFile& f, VofContents* c) {
  const VofSection& s = f.procedure_area;
  Cursor r{s.data, 0, s.size};
  // The header counts the pairs: a pair may itself begin with 0 (a name
  // atom's first use), so the 0 word after each list only closes it.
  uint32_t zero;
  if (f.header.file_count > s.size / 8 || f.header.foreign_ref_count > s.size / 8) return false;
  for (uint32_t i = 0; i < f.header.file_count; ++i) {
    VofFileRecord file;
    if (!r.word(&file.name) || !r.word(&file.file_id)) return false;
    c->files.push_back(file);
  }
  if (!r.word(&zero) || zero != 0) return false;
  for (uint32_t i = 0; i < f.header.foreign_ref_count; ++i) {
    VofForeignRef ref;
    if (!r.word(&ref.name)) return false;
    // The loader patches the operand word at this offset.
    if (!r.word(&ref.code_offset) || ref.code_offset == 0 || !within(ref.code_offset, f.code)) return false;
    c->foreign_refs.push_back(ref);
  }
  if (!r.word(&zero) || zero != 0) return false;
  uint32_t count = f.header.procedure_count;
  // Nine procedures need two 4-byte groups, so 8 bitmap bytes. Bounding count first also keeps
  // count + 7 from wrapping.
  if (count > s.size / 8 || static_cast<uint64_t>((count + 7) / 8) * 4 > f.procedure_bitmap.size) return false;
  const uint8_t* bitmap = f.procedure_bitmap.data;
  for (uint32_t i = 0; i < count; ++i) {
    VofProcedure p{};
    if (!r.word(&p.functor) || !r.word(&p.module)) return false;
    p.has_details = vof_plane_bit(bitmap, i, PROC_PLANE_DETAILS);
    if (p.has_details) {
      if (!r.word(&p.first) || !r.word(&p.last) || !r.half(&p.flags) || !r.half(&p.file_id)) return false;
      bool dynamic = (p.flags & 3) >= 2;
      // Static procedures name clause blocks in the code area; dynamic and
      // interpreted ones (clause records) a clause in the data area.
      if (dynamic ? (p.first != 0 || !within(p.last, f.data))
                  : (!within(p.first, f.code) || !within(p.last, f.code)))
        return false;
    }
    p.has_text = vof_plane_bit(bitmap, i, PROC_PLANE_TEXT);
    p.has_data = vof_plane_bit(bitmap, i, PROC_PLANE_DATA);
    p.has_dbref = vof_plane_bit(bitmap, i, PROC_PLANE_DBREF);
    if (p.has_text && !r.word(&p.text_head)) return false;
    if (p.has_data && !r.word(&p.data_head)) return false;
    if (p.has_dbref) {
      if (!r.word(&p.dbref_head)) return false;
      // The head must name word 3 of an existing 16-byte entry: with two entries only 12 and 28
      // pass.
      if (p.dbref_head % 16 != 12 || p.dbref_head >= f.header.dbref_count * 16ull) return false;
    }
    c->procedures.push_back(p);
  }
  return true;
}

// Checks the object offset and the owner link, and leaves the two chain heads to check_chains. The
// link is a byte distance: entry 3 may hold 0, -16, -32 or -48.
bool decode_dbrefs(const VofFile& f, VofContents* c) {
  uint32_t count = f.header.dbref_count;
  if (count > f.dbrefs.size / 16) return false;
  for (uint32_t i = 0; i < count; ++i) {
    VofDbrefEntry e;
    std::memcpy(&e, f.dbrefs.data + 16 * i, 16);
    if (!within(e.object, f.data)) return false;
    // The owner link leads back to word 3 of an earlier entry.
    if (e.owner_link != 0 && (e.owner_link > 0 || e.owner_link % 16 != 0 ||
                              static_cast<int64_t>(i) * 16 + e.owner_link < 0))
      return false;
    c->dbrefs.push_back(e);
  }
  return true;
}

// The code area's first word heads the switch ring; every block of the ring
// must lie inside the area, and the ring must close.
bool check_switch_ring(const VofFile& f) {
  const VofSection& code = f.code;
  if (code.size < 4) return code.size == 0;
  uint32_t first;
  std::memcpy(&first, code.data, 4);
  if (first == 0) return true;
  // A damaged ring can loop among later blocks without ever returning to the first; the step limit
  // ends such a walk.
  uint64_t limit = code.size / sizeof(VofSwitchBlock) + 1;
  uint32_t block = first;
  for (uint64_t step = 0;; ++step) {
    if (step > limit || block < 4 || block % 2 || block > code.size - sizeof(VofSwitchBlock)) return false;
    int32_t ring;
    std::memcpy(&ring, code.data + block + offsetof(VofSwitchBlock, ring), 4);
    if (ring == 0) return true;
    // The distance counts from the start of the block, not from its ring field: block 100 with
    // ring -60 leads to 40.
    int64_t next = static_cast<int64_t>(block) + ring;
    if (next < 0 || next >= code.size) return false;
    block = static_cast<uint32_t>(next);
    if (block == first) return true;
  }
}

// A filler chain runs forward through its area, word by word.
bool check_fillers(const VofSection& area, uint32_t first) {
  uint32_t at = first;
  while (at != 0) {
    if (at < 4 || at % 2 || at > area.size || area.size - at < 4) return false;
    int32_t distance;
    std::memcpy(&distance, area.data + at, 4);
    if (distance == 0) return true;
    // Steps of at least 4 make the offset grow every time, so this walk needs no step counter.
    if (distance < 4) return false;
    // vof_read_file refuses sections above 0x40000000 bytes, so this sum stays below 2^32 and the
    // next round catches an overshoot.
    at += static_cast<uint32_t>(distance);
  }
  return true;
}

// Walks without a visitor, purely for the checks in vof_walk_chain. Db-reference entries have no
// presence flags; a head of 0 counts there as an empty chain and passes.
bool check_chains(const VofFile& f, const VofContents& c) {
  auto walk = [&](VofChainKind kind, uint32_t head) {
    return vof_walk_chain(f, kind, head, nullptr, nullptr) == VOF_OK;
  };
  for (const VofAtomEntry& a : c.atoms) {
    if (a.has_text && !walk(VOF_TEXT_CHAIN, a.text_head)) return false;
    if (a.has_data && !walk(VOF_DATA_CHAIN, a.data_head)) return false;
  }
  for (const VofProcedure& p : c.procedures) {
    if (p.has_text && !walk(VOF_TEXT_CHAIN, p.text_head)) return false;
    if (p.has_data && !walk(VOF_DATA_CHAIN, p.data_head)) return false;
  }
  for (const VofDbrefEntry& e : c.dbrefs) {
    if (!walk(VOF_TEXT_CHAIN, e.text_chain) || !walk(VOF_DATA_CHAIN, e.data_chain)) return false;
  }
  return true;
}

}  // namespace

// On failure contents may hold the records decoded so far, so callers must go by the status.
// Success leaves the error cell as it was.
int32_t vof_decode(const VofFile& file, VofContents* contents) {
  *contents = VofContents{};
  const VofHeader& h = file.header;
  bool ok = h.code_padding <= file.code.size && h.data_padding <= file.data.size &&
            decode_modules(file, contents) && decode_dependencies(file, contents) &&
            decode_atom_block(file, contents) && decode_procedure_area(file, contents) &&
            decode_dbrefs(file, contents);
  return ok ? VOF_OK : set_error(VOF_BAD_FILE);
}

// Neither vof_decode nor vof_check_file makes this test, so a tool must call it itself, with
// contents decoded from the same file. Two records with the same id pass.
int32_t vof_check_file_ids(const VofFile& file, const VofContents& contents) {
  const uint32_t count = file.header.file_count;
  for (const VofFileRecord& r : contents.files)
    if (r.file_id == 0 || r.file_id > count) return set_error(VOF_BAD_FILE);
  for (const VofProcedure& p : contents.procedures)
    if (p.has_details && p.file_id > count) return set_error(VOF_BAD_FILE);
  return VOF_OK;
}

// vof_read_file calls this after any byte order conversion, since the checks read words in native
// order. The decoded records serve only the chain walks and are dropped on return.
int32_t vof_check_file(const VofFile& file) {
  VofContents contents;
  int32_t status = vof_decode(file, &contents);
  if (status != VOF_OK) return status;
  bool ok = check_switch_ring(file) && check_fillers(file.code, file.header.code_first_filler) &&
            check_fillers(file.data, file.header.data_first_filler) && check_chains(file, contents);
  return ok ? VOF_OK : set_error(VOF_BAD_FILE);
}

}  // namespace vr::tool
