// The golden-file tests' own reading of a VOF file (see vof_layout.h).
#include "support/vof_layout.h"

#include <cctype>
#include <cstring>

namespace vr::test {

namespace {

// Decodes a VOF file from its raw bytes and checks the layout on the way. decode_vof works out the
// section starts from the header, then reads the sections in turn, and later steps build on
// earlier ones: atom strings and atom entries name the text chains, and the chains name the
// procedures, modules and file records. A broken rule adds a text to the faults and decoding goes
// on. It ends early only when the header, the sub-header or the sections do not fit in the file.
constexpr uint32_t FIRST_FILE_ATOM_WORD = 120;  // atom words below are literals

// Takes 64 bits so that sums and products of header words cannot wrap before they are rounded: 1
// becomes 64, and 64 stays 64.
uint32_t round_up_64(uint64_t n) { return static_cast<uint32_t>((n + 63) & ~uint64_t{63}); }

// Reads go through checks that turn a bad offset into a fault and a 0, so the decoder can follow
// damaged lengths without leaving the buffer. It keeps a reference to the bytes and a pointer to
// the result, and both must outlive it.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& bytes, VofLayout* out) : b_(bytes), out_(out) {}

  // Compares n with what is left instead of adding it to at, which could overflow.
  bool has(size_t at, size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  uint32_t word(size_t at) {
    if (!has(at, 4)) {
      fault("a word read past the end of the file at " + std::to_string(at));
      return 0;
    }
    // Puts the bytes together as little-endian whatever the host is, so a file in the other byte
    // order shows up as faults in the header words.
    return uint32_t(b_[at]) | uint32_t(b_[at + 1]) << 8 | uint32_t(b_[at + 2]) << 16 | uint32_t(b_[at + 3]) << 24;
  }
  uint16_t half(size_t at) {
    if (!has(at, 2)) {
      fault("a half-word read past the end of the file at " + std::to_string(at));
      return 0;
    }
    return uint16_t(b_[at] | b_[at + 1] << 8);
  }
  uint8_t byte(size_t at) {
    if (!has(at, 1)) {
      fault("a byte read past the end of the file at " + std::to_string(at));
      return 0;
    }
    return b_[at];
  }
  // A NUL-ended text starting at `at`, not reaching `end`; `at` moves past the NUL.
  std::string text(size_t* at, size_t end) {
    std::string s;
    while (*at < end && *at < b_.size() && b_[*at] != 0) s += char(b_[(*at)++]);
    // Without a NUL before the section's end, the part read so far is returned and at stays at the
    // stopping point, not one past it.
    if (*at >= end || *at >= b_.size()) {
      fault("a text runs past its section at " + std::to_string(*at));
      return s;
    }
    ++*at;
    return s;
  }
  void fault(const std::string& what) { out_->faults.push_back(what); }
  void expect(bool ok, const std::string& what) {
    if (!ok) fault(what);
  }

 private:
  const std::vector<uint8_t>& b_;
  VofLayout* out_;
};

// One entry of the atom block.
struct AtomEntry {
  int list = 0;
  // Functors carry their atom's index too, so a functor of a list-0 atom also has -1 here.
  int atom = -1;   // index in VofLayout::atoms for list 1, -1 for a list-0 atom
  int arity = -1;  // -1 for the atom itself, else a functor of it
  uint32_t text_head = 0, data_head = 0;
  bool has_text = false, has_data = false;
};

// Four bytes serve eight entries, one byte for each plane. Entry 9 in plane 3 is the bit 0x40 of
// byte 7.
bool plane(Reader& r, size_t bitmap_at, int entry, int p) {
  return (r.byte(bitmap_at + size_t(entry / 8) * 4 + size_t(p)) & (0x80 >> (entry % 8))) != 0;
}

}  // namespace

std::string fixed_atom_text(uint32_t atom_number) {
  if (atom_number == 0) return "[]";
  if (atom_number == 1) return ".";
  return "$anon";
}

// Characters that are not hex digits are skipped, even between the two digits of a byte, and an
// odd last digit is dropped: "4F 0" gives one byte, 0x4F. A prefix such as 0x would shift the
// pairs, because its 0 counts as a digit.
std::vector<uint8_t> bytes_of_hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  int digits = 0, value = 0;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
      if (++digits == 2) {
        bytes.push_back(uint8_t(value));
        digits = value = 0;
      }
    }
  }
  return bytes;
}

VofLayout decode_vof(const std::vector<uint8_t>& bytes) {
  VofLayout v;
  Reader r(bytes, &v);
  // The comparison takes in the NUL behind the three letters. A file that starts in another way is
  // read as having a 256-byte prefix, and the magic is then checked again at that place.
  v.prefix = (bytes.size() >= 4 && std::memcmp(bytes.data(), "VOF", 4) == 0) ? 0 : 256;
  if (!r.has(v.prefix, 128)) {
    r.fault("no room for the 128-byte header");
    return v;
  }
  for (int i = 0; i < 32; ++i) v.header[i] = r.word(v.prefix + 4 * size_t(i));
  const uint32_t* h = v.header;

  // The header's fixed words.
  r.expect(std::memcmp(bytes.data() + v.prefix, "VOF", 4) == 0, "word 0 is not the magic \"VOF\" and 0");
  // The bytes 0C 0D 0A 00 read as a little-endian word.
  r.expect(h[1] == 0x000A0D0Cu, "word 1 is not the bytes 0x0C 0x0D 0x0A 0x00");
  r.expect(r.half(v.prefix + 8) == 71 && r.half(v.prefix + 10) == 1, "word 2 is not version 71 and 1");
  r.expect(h[3] == 0x01020304u, "word 3 is not the byte-order word");
  r.expect(h[4] == 1 && h[5] == 0, "words 4 and 5 are not 1 and 0");
  r.expect(h[17] <= 1, "word 17 (the writer) is neither 0 nor 1");
  for (int i = 25; i < 32; ++i) r.expect(h[i] == 0, "header word " + std::to_string(i) + " is not 0");
  for (int i : {12, 13, 14, 15, 16, 19})
    r.expect(h[i] % 64 == 0, "section length in header word " + std::to_string(i) + " is no multiple of 64");
  r.expect(h[19] == round_up_64(uint64_t{h[18]} * 16), "word 19 is not the db-reference table length of word 18");

  // Sections in file order.
  size_t at = v.prefix + 128;
  v.module_table_at = at;
  at += h[12];
  v.code_at = at;
  at += h[13];
  v.data_at = at;
  at += h[14];
  v.dbref_at = at;
  at += h[19];
  v.dependencies_at = at;
  at += h[15];
  v.atom_strings_at = at;
  at += h[16];
  v.sub_header_at = at;
  if (!r.has(at, 64)) {
    r.fault("no room for the relocation sub-header at " + std::to_string(at));
    return v;
  }
  for (int i = 0; i < 16; ++i) v.sub_header[i] = r.word(at + 4 * size_t(i));
  const uint32_t* s = v.sub_header;
  for (int i = 6; i < 16; ++i) r.expect(s[i] == 0, "sub-header word " + std::to_string(i) + " is not 0");
  for (int i : {0, 1, 5})
    r.expect(s[i] % 64 == 0, "sub-header length in word " + std::to_string(i) + " is no multiple of 64");
  // The sum is made in 64 bits, so large lengths cannot wrap to a matching value.
  r.expect(s[5] == ((uint64_t{s[2]} + s[3] + s[4] + 63) & ~uint64_t{63}),
           "sub-header word 5 is not the atom block's length of words 2 to 4");
  at += 64;
  v.bitmap_at = at;
  at += s[0];
  v.procedure_area_at = at;
  at += s[1];
  v.atom_block_at = at;
  at += s[5];
  v.end_at = at;
  if (v.end_at != bytes.size()) {
    r.fault("the sections end at " + std::to_string(v.end_at) + " but the file has " + std::to_string(bytes.size()) +
            " bytes");
    // Extra bytes at the end are only a fault, since all sections can still be read; sections that
    // reach past the file stop the decoding.
    if (v.end_at > bytes.size()) return v;
  }

  // Module table.
  if (h[12] != 0) {
    const size_t end = v.module_table_at + h[12];
    // The total counts this word itself but not the fill up to the section's end.
    const uint32_t total = r.word(v.module_table_at);
    r.expect(h[12] == round_up_64(total), "word 12 is not the module table's length rounded up to 64");
    size_t p = v.module_table_at + 4;
    const size_t contents_end = v.module_table_at + total;
    while (p < contents_end && p < end) {
      // Rounding the file offset also aligns within the table, as the prefix, the header and so
      // the table's start are multiples of four.
      p = (p + 3) & ~size_t{3};
      if (p >= contents_end) break;
      const size_t record = p;
      const uint32_t length = r.word(p), exports = r.word(p + 4), metas = r.word(p + 8);
      p += 12;
      VofLayoutModule m;
      m.name = r.text(&p, end);
      // The range check ends the loop when a damaged count is far too large.
      for (uint32_t i = 0; i < exports && r.has(p, 1); ++i) {
        std::string name = r.text(&p, end);
        m.exports.emplace_back(name, r.byte(p++));
      }
      for (uint32_t i = 0; i < metas && r.has(p, 1); ++i) {
        std::string name = r.text(&p, end);
        const int n = r.byte(p++);
        std::vector<std::string> specs;
        for (int k = 0; k < n; ++k) specs.push_back(r.text(&p, end));
        m.metas.emplace_back(name, specs);
      }
      r.expect(p - record == length, "module record " + m.name + " is not as long as its length word");
      v.modules.push_back(m);
      // A length of 0 would bring the loop back to the same record for ever.
      if (length == 0) break;
      // Goes on from the length word, not from where parsing ended, so one bad record does not
      // shift the records behind it.
      p = record + length;
    }
    for (size_t q = contents_end; q < end; ++q)
      if (r.byte(q) != 0) {
        r.fault("the module table's fill is not zero");
        break;
      }
  } else {
    r.expect(h[10] == 0, "modules counted in word 10 without a module table");
  }
  r.expect(v.modules.size() == h[10], "word 10 is not the number of module records");

  // Code and data areas: the trailing fill counts of words 21 and 22.
  r.expect(h[21] <= h[13] && h[22] <= h[14], "a trailing fill longer than its area");
  // An area of 128 bytes with 76 in use has a trailing fill of 52, and the check starts at byte
  // 76. A count larger than the area, already reported, is taken as 0 to keep the start inside it.
  for (size_t q = v.code_at + h[13] - (h[21] <= h[13] ? h[21] : 0); q < v.code_at + h[13]; ++q)
    if (r.byte(q) != 0) {
      r.fault("the code area's trailing fill (word 21) is not zero");
      break;
    }
  for (size_t q = v.data_at + h[14] - (h[22] <= h[14] ? h[22] : 0); q < v.data_at + h[14]; ++q)
    if (r.byte(q) != 0) {
      r.fault("the data area's trailing fill (word 22) is not zero");
      break;
    }

  // The switch ring: the code area's first word leads to the first switch
  // block; its word at 28 to the last one written, and each other's back to
  // the one written before it, until the ring returns to the first.
  if (h[13] >= 4) {
    const uint32_t first = r.word(v.code_at);
    r.expect(first % 4 == 0 && (first == 0 || first + 36 <= h[13]), "the code area's first word is no switch block");
    if (first != 0 && first % 4 == 0 && first + 36 <= h[13]) {
      // Blocks written at 4, 100 and 200 hold 196, -100 and -96 in their words at 28: the walk
      // goes 4, 200, 100 and back to 4, and counts three. A lone block holds 0 and ends at once.
      uint32_t block = first;
      for (int steps = 0;; ++steps) {
        ++v.switch_blocks;
        r.expect(r.word(v.code_at + block + 20) == 36, "switch block at " + std::to_string(block) +
                                                            " does not start its sub-chain at 36");
        // The distance is signed and the sum 64 bits wide, so a link to before the area is seen as
        // negative, not as a huge offset.
        const int64_t next = int64_t{block} + int32_t(r.word(v.code_at + block + 28));
        if (next == first || (steps == 0 && next == block)) break;
        if (next <= 0 || next + 36 > int64_t{h[13]} || steps > 100000) {
          r.fault("the switch ring leaves the code area at block " + std::to_string(block));
          break;
        }
        block = uint32_t(next);
      }
    }
  }

  // Dependencies.
  {
    size_t p = v.dependencies_at;
    const size_t end = v.dependencies_at + h[15];
    for (uint32_t i = 0; i < h[6] + h[7] && p < end; ++i) {
      VofLayoutDependency d;
      d.kind = r.byte(p++);
      while (p < end && r.byte(p) != 0) d.path_codes.push_back(r.byte(p++));
      ++p;
      d.text = r.text(&p, end);
      // Byte 9 here marks a source text; another value is the kind of the next dependency and is
      // left unread.
      if (p < end && r.byte(p) == 9) {
        ++p;
        d.source = r.text(&p, end);
        d.has_source = true;
      }
      // Holds both ways: each of the first word-6 entries has kind 1, and no later one has.
      r.expect((d.kind == 1) == (i < h[6]), "dependency " + std::to_string(i) + " (" + d.text +
                                                 ") is not of its list's kind: VOF dependencies first, kind 1");
      for (int c : d.path_codes) r.expect(c >= 1 && c <= 4, "a path code outside 1 to 4 in " + d.text);
      v.dependencies.push_back(d);
    }
    r.expect(v.dependencies.size() == h[6] + h[7], "words 6 and 7 count more dependencies than the area holds");
    // p has stopped behind the last dependency read, so this also finds entries that the counts
    // leave out once they need a further 64 bytes.
    r.expect(h[15] == round_up_64(p - v.dependencies_at), "word 15 is not the dependencies' length rounded up to 64");
  }

  // Atom strings.
  {
    size_t p = v.atom_strings_at;
    const size_t end = v.atom_strings_at + h[16];
    for (uint32_t i = 0; i < h[8] && p + 2 <= end; ++i) {
      const uint16_t length = r.half(p);
      std::string t;
      for (uint16_t k = 0; k < length; ++k) t += char(r.byte(p + 2 + k));
      r.expect(r.byte(p + 2 + length) == 0, "atom string " + t + " is not ended by NUL");
      v.atoms.push_back(t);
      // Length word, text, NUL and a fill byte when the length is even: lengths 4 and 5 both take
      // 8 bytes.
      p += size_t(length / 2) * 2 + 4;
    }
    r.expect(v.atoms.size() == h[8], "word 8 counts more atom strings than the section holds");
    r.expect(h[16] == round_up_64(p - v.atom_strings_at), "word 16 is not the atom strings' length rounded up to 64");
  }

  // Atom block: two lists of entries, each closed by an end entry.
  std::vector<AtomEntry> entries;
  {
    const size_t arity_at = v.atom_block_at + s[2];
    const size_t heads_at = arity_at + s[3];
    size_t next_arity = arity_at, next_head = heads_at;
    // -2 means that the list has had no atom yet; -1 is kept for an atom of list 0, which has no
    // string.
    int list = 0, list1_atoms = 0, functors = 0, last_atom = -2;
    for (int e = 0; list < 2; ++e) {
      // Checks that the entry's whole group of four bytes lies in the bit-planes, which also ends
      // the loop when end entries are missing.
      if (size_t(e / 8) * 4 + 4 > s[2]) {
        r.fault("the atom block's bit-planes end before its two lists do");
        break;
      }
      if (plane(r, v.atom_block_at, e, 0)) {
        ++list;
        // Keeps a functor at the start of list 1 from being taken for one of the last atom of list
        // 0.
        last_atom = -2;
        continue;
      }
      AtomEntry a;
      a.list = list;
      if (plane(r, v.atom_block_at, e, 3)) {
        if (list == 1) a.atom = list1_atoms++;
        else ++v.list0_atoms;
        last_atom = a.atom;
      } else {
        if (last_atom == -2) r.fault("a functor entry before any atom of its list");
        a.atom = last_atom;
        // Arities and heads are packed without gaps, so each cursor moves only when the entry has
        // that part.
        a.arity = r.byte(next_arity++);
        ++functors;
      }
      if (plane(r, v.atom_block_at, e, 1)) {
        a.has_text = true;
        a.text_head = r.word(next_head);
        // The text head comes before the data head when an entry has both.
        next_head += 4;
      }
      if (plane(r, v.atom_block_at, e, 2)) {
        a.has_data = true;
        a.data_head = r.word(next_head);
        next_head += 4;
      }
      entries.push_back(a);
    }
    r.expect(uint32_t(list1_atoms) == h[8], "list 1 of the atom block does not name one atom per atom string");
    r.expect(next_arity <= heads_at, "the arity bytes run into the chain heads");
    r.expect(next_head <= heads_at + s[4], "the chain heads run past sub-header word 4");
    r.expect(s[3] == ((uint32_t(functors) + 3) & ~3u), "sub-header word 3 is not the arity bytes sized for the functors");
  }

  // Procedure area: file records, foreign references, procedure records.
  std::vector<size_t> functor_places, module_places, file_name_places, foreign_name_places;
  {
    size_t p = v.procedure_area_at;
    const size_t end = v.procedure_area_at + s[1];
    // A name word is a chain entry, 0 when it is its atom's first use, so
    // the counts of the header say how many records there are; a 0 word
    // follows the last.
    for (uint32_t i = 0; i < h[11] && p + 8 <= end; ++i) {
      file_name_places.push_back(p);
      v.file_records.emplace_back(r.word(p), r.word(p + 4));
      p += 8;
    }
    r.expect(v.file_records.size() == h[11], "word 11 counts more file records than the procedure area holds");
    r.expect(r.word(p) == 0, "the file records are not ended by a 0 word");
    p += 4;
    for (size_t i = 0; i < v.file_records.size(); ++i)
      r.expect(v.file_records[i].second >= 1 && v.file_records[i].second <= h[11],
               "a file record's id lies outside 1 to word 11");
    // References whose name word is 0xFFFFFFFF come first and are not counted in word 20, so they
    // are read until another name word appears.
    while (p + 8 <= end && r.word(p) == 0xFFFFFFFFu) {
      r.expect(r.word(p + 4) < h[13], "an opcode foreign reference's operand lies outside the code area");
      ++v.unnamed_foreign;
      p += 8;
    }
    for (uint32_t i = 0; i < h[20] && p + 8 <= end; ++i) {
      r.expect(r.word(p) != 0xFFFFFFFFu, "an opcode foreign reference after a named one");
      r.expect(r.word(p + 4) < h[13], "a foreign reference's operand lies outside the code area");
      foreign_name_places.push_back(p);
      ++v.named_foreign;
      p += 8;
    }
    r.expect(r.word(p) == 0, "the foreign references are not ended by a 0 word");
    p += 4;
    // One or two procedures give (2 + 62) & ~63 = 64 bytes, and none gives 0.
    r.expect(s[0] == ((((h[9] + 1) & ~1u) + 62) & ~63u), "sub-header word 0 is not the procedure bitmap sized for word 9");
    for (uint32_t j = 0; j < h[9]; ++j) {
      if (p + 8 > end) {
        r.fault("the procedure area ends before procedure record " + std::to_string(j));
        break;
      }
      VofLayoutProcedure proc;
      // One place is stored for each record that v.procedures gets, so the same index serves all
      // three lists later.
      functor_places.push_back(p);
      module_places.push_back(p + 4);
      p += 8;
      // The parts stand in the order details, text, data, db-reference, whatever the numbers of
      // their planes. A part that is missed here shifts the reading of all later records.
      if (plane(r, v.bitmap_at, int(j), 3)) {
        proc.defined = true;
        proc.first = r.word(p);
        proc.second = r.word(p + 4);
        proc.flags = r.half(p + 8);
        proc.file_id = r.half(p + 10);
        p += 12;
        r.expect(proc.file_id <= h[11], "procedure " + std::to_string(j) + "'s file id lies past word 11");
        const int kind = proc.flags & 3;
        // The low two bits choose the rule: kind 3 has its clauses in the data area and kind 1 in
        // the code area.
        if (kind == 3) {
          r.expect(proc.first == 0, "dynamic procedure " + std::to_string(j) + "'s first offset is not 0");
          r.expect(proc.second < h[14] || h[14] == 0, "dynamic procedure " + std::to_string(j) +
                                                          "'s first clause lies outside the data area");
          r.expect(!(proc.flags & 0x8000) || proc.second == 0,
                   "declared-only dynamic procedure " + std::to_string(j) + " has a clause");
        } else if (kind == 1) {
          // The two offsets are both 0, for no clauses, or both set.
          r.expect(proc.first % 4 == 0 && proc.second % 4 == 0 && proc.first < h[13] && proc.second < h[13] &&
                       (proc.first == 0) == (proc.second == 0),
                   "static procedure " + std::to_string(j) + "'s clause offsets are not blocks of the code area");
        }
      }
      if (plane(r, v.bitmap_at, int(j), 1)) {
        proc.text_chain = true;
        r.expect(r.word(p) < h[13], "procedure " + std::to_string(j) + "'s text chain does not start in the code area");
        p += 4;
      }
      if (plane(r, v.bitmap_at, int(j), 2)) {
        proc.data_chain = true;
        r.expect(r.word(p) < h[14], "procedure " + std::to_string(j) + "'s data chain does not start in the data area");
        p += 4;
      }
      if (plane(r, v.bitmap_at, int(j), 0)) {
        proc.dbref_chain = true;
        p += 4;
      }
      v.procedures.push_back(proc);
    }
    for (size_t q = p; q < end; ++q)
      if (r.byte(q) != 0) {
        r.fault("the procedure area's fill is not zero");
        break;
      }
  }

  // Text chains: each runs from its head back through the procedure area
  // and the code area; the places in the procedure area name the file
  // names, functors and modules of the records.
  std::map<size_t, const AtomEntry*> named_place;
  // Gives a text for each entry: list-0 atoms have none in the file, and an index past the strings
  // read becomes "?".
  auto atom_text = [&](const AtomEntry* a) {
    if (a->atom < 0) return std::string("$anon");
    return size_t(a->atom) < v.atoms.size() ? v.atoms[size_t(a->atom)] : std::string("?");
  };
  for (const AtomEntry& a : entries) {
    if (!a.has_text) continue;
    const std::string of = " (the chain of " + atom_text(&a) + (a.arity >= 0 ? "/" + std::to_string(a.arity) : "") + ")";
    uint32_t place = a.text_head;
    uint32_t ring_entry = 0;  // the first code-area place that links forward
    // The step limit catches circles that do not return to the ring's entry.
    for (int steps = 0;; ++steps) {
      if (steps > 1000000) {
        r.fault("a text chain does not end" + of);
        break;
      }
      // Places count through the code area and on into the procedure area: with 128 bytes of code,
      // place 152 is offset 24 there. The word at such a place is the previous place itself, while
      // a code-area word is a signed distance.
      if (place >= h[13]) {
        const size_t at_place = v.procedure_area_at + (place - h[13]);
        if (place - h[13] >= s[1]) {
          r.fault("a text chain leaves the procedure area at " + std::to_string(place) + of);
          break;
        }
        // Stores a pointer into entries, which must not grow from here on.
        named_place[at_place] = &a;
        const uint32_t previous = r.word(at_place);
        if (previous == 0) break;
        r.expect(previous < place, "a text chain does not run backward in the procedure area" + of);
        place = previous;
      } else {
        // Code-area operands lie at even offsets, and offset 0 is the area's own first word, so
        // neither value can be a use.
        if (place == 0 || place % 2 != 0) {
          r.fault("a text chain reaches code-area offset " + std::to_string(place) + of);
          break;
        }
        const int32_t distance = int32_t(r.word(v.code_at + place));
        if (distance == 0) break;
        if (distance > 0 && ring_entry == 0) {
          // A link forward: the chain's code-area places were written as a
          // ring (the first holds the distance to the last), not ended by 0.
          ring_entry = place;
          // Cuts the name out of the message text: " (the chain of " is 15 characters and the
          // closing bracket one, so of " (the chain of hello)" 21 - 16 = 5 are kept. A new wording
          // above needs new numbers here.
          v.ring_chains.push_back(of.substr(15, of.size() - 16));
        }
        const int64_t next = int64_t{place} + distance;
        if (next <= 0 || next + 4 > int64_t{h[13]}) {
          r.fault("a text chain's link in the code area leads outside it at " + std::to_string(place) + of);
          break;
        }
        // In a ring with uses at 16 and 32 holding 16 and -16, the walk goes from 16 to 32 and
        // back, and stops at the entry.
        place = uint32_t(next);
        if (place == ring_entry) break;
      }
    }
  }
  // A record's functor and module words are chain entries when a chain
  // passes through them, else literals, whose atom words lie below 120.
  for (size_t j = 0; j < v.procedures.size(); ++j) {
    VofLayoutProcedure& proc = v.procedures[j];
    const std::string which = "procedure " + std::to_string(j);
    auto functor = named_place.find(functor_places[j]);
    if (functor != named_place.end()) {
      r.expect(functor->second->arity >= 0, which + "'s functor word is on an atom's chain, not a functor's");
      proc.name = atom_text(functor->second);
      proc.arity = functor->second->arity;
    } else {
      const uint32_t w = r.word(functor_places[j]);
      // The low three bits of an atom word are all set and its number lies above them. The functor
      // word 0x02000057 has atom word 87, so atom number 10 and arity 2.
      r.expect((w & 7) == 7 && (w & 0xFFFFFF) < FIRST_FILE_ATOM_WORD,
               which + "'s functor word is neither on a chain nor a functor of an atom below word 120");
      proc.name = fixed_atom_text((w & 0xFFFFFF) >> 3);
      proc.arity = int(w >> 24);
    }
    auto module = named_place.find(module_places[j]);
    if (module != named_place.end()) {
      r.expect(module->second->arity < 0, which + "'s module word is on a functor's chain, not an atom's");
      proc.module = atom_text(module->second);
      // Marks a module that was named through a chain; a literal one keeps its own word.
      proc.module_word = 0xFFFFFFFFu;
    } else {
      const uint32_t w = r.word(module_places[j]);
      r.expect((w & 7) == 7 && w < FIRST_FILE_ATOM_WORD,
               which + "'s module word is neither on a chain nor an atom word below 120");
      proc.module = fixed_atom_text(w >> 3);
      proc.module_word = w;
    }
  }
  for (size_t place : file_name_places) {
    auto it = named_place.find(place);
    r.expect(it != named_place.end() && it->second->arity < 0, "a file record's name is on no atom's text chain");
  }
  std::string previous_name;
  for (size_t place : foreign_name_places) {
    auto it = named_place.find(place);
    // An unnamed reference is reported and skipped, so the next name is compared with the last
    // good one.
    if (it == named_place.end() || it->second->arity >= 0) {
      r.fault("a foreign reference's name is on no atom's text chain");
      continue;
    }
    const std::string name = atom_text(it->second);
    // Equal names in a row are accepted.
    r.expect(previous_name <= name, "the named foreign references are not sorted by name: " + name);
    previous_name = name;
  }
  // Atoms whose words lie below 120 are literals: none has a text.
  for (const std::string& t : v.atoms)
    if (t == "[]" || t == ".") ++v.texts_of_fixed_atoms;
  return v;
}

}  // namespace vr::test
