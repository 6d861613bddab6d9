// The test-only VOF writer (see vof_builder.h).
#include "support/vof_builder.h"

#include <algorithm>
#include <cstring>

namespace vr::test {

// Turns a field-by-field description of a VOF file into its bytes. Tests append items to the code
// and data areas, and each append returns the offset where the item landed; chain heads, procedure
// records and foreign references carry such offsets. Items stay numbers until build() writes them,
// so one flag picks their byte order. build() lays the sections out in file order and takes the
// header's counts and lengths from the finished parts. The code area must be complete before a
// value is taken from code_bytes().
uint32_t VofArea::add16(uint32_t v) {
  uint32_t at = size;
  items.push_back({2, v & 0xFFFF});
  size += 2;
  return at;
}

uint32_t VofArea::add32(uint32_t v) {
  uint32_t at = size;
  items.push_back({4, v});
  size += 4;
  return at;
}

// The bits stay one 64-bit item, not two words, because a swap must reverse all eight bytes
// together.
uint32_t VofArea::add_double(double v) {
  uint32_t at = size;
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  items.push_back({8, bits});
  size += 8;
  return at;
}

void VofArea::align4() {
  if (size % 4) add16(0);
}

// Adds up widths until an item starts exactly at the offset. An offset inside an item, past the
// end or at an item of another width changes nothing and gives no sign of it.
void VofArea::set32(uint32_t offset, uint32_t v) {
  uint32_t at = 0;
  for (Item& item : items) {
    if (at == offset && item.width == 4) {
      item.value = v;
      return;
    }
    at += item.width;
  }
}

uint32_t VofArea::get32(uint32_t offset) const {
  uint32_t at = 0;
  for (const Item& item : items) {
    if (at == offset && item.width == 4) return static_cast<uint32_t>(item.value);
    at += item.width;
  }
  return 0;
}

// Offset 0 is the reserved word, so 0 in first or last can mean that the chain has no use yet.
// Backward uses at 38 and 44 hold 0 and -6, with head 44. Ring uses at 16, 32 and 40 end up
// holding 24, -16 and -8, with head 16.
uint32_t VofChain::add_use(VofArea& area) {
  uint32_t here = area.size;
  if (!ring) {
    // Each use holds the distance back to the use before it; the head is the last.
    area.add32(last ? static_cast<uint32_t>(static_cast<int32_t>(last - here)) : 0);
    head = here;
  } else if (!first) {
    area.add32(0);
    first = head = here;
  } else {
    // The first use leads to the last; every other use back to the one before.
    area.add32(static_cast<uint32_t>(static_cast<int32_t>(last - here)));
    area.set32(first, here - first);
  }
  last = here;
  return here;
}

namespace {

// Numbers are swapped as they are appended, so the bytes held are final. append copies them as
// they are, and both buffers must have the same swap setting.
struct Out {
  std::vector<uint8_t> bytes;
  bool swap;

  size_t size() const { return bytes.size(); }
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    if (swap) v = swap16(v);
    uint8_t b[2];
    std::memcpy(b, &v, 2);
    bytes.insert(bytes.end(), b, b + 2);
  }
  void u32(uint32_t v) {
    if (swap) v = swap32(v);
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
  void u64(uint64_t v) {
    if (swap) v = __builtin_bswap64(v);
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    bytes.insert(bytes.end(), b, b + 8);
  }
  void put32_at(size_t at, uint32_t v) {
    if (swap) v = swap32(v);
    std::memcpy(bytes.data() + at, &v, 4);
  }
  void text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
  }
  void pad_to(size_t n) {
    if (bytes.size() < n) bytes.resize(n, 0);
  }
  void append(const Out& o) { bytes.insert(bytes.end(), o.bytes.begin(), o.bytes.end()); }
};

// Eight entries share four bytes, one per plane, with the first entry in the top bit: entry 9 in
// plane 3 is byte 1 * 4 + 3 = 7, bit 0x40. The bitmap grows only as far as the bits set, so
// build() pads it later.
void set_plane(std::vector<uint8_t>& bitmap, uint32_t entry, int plane) {
  size_t at = (entry / 8) * 4 + plane;
  if (bitmap.size() <= at) bitmap.resize(at + 1, 0);
  bitmap[at] |= static_cast<uint8_t>(0x80u >> (entry % 8));
}

// bytes must not be below area.size: the unsigned difference is the number of zero bytes written
// behind the items.
void write_area(Out& out, const VofArea& area, uint32_t bytes) {
  for (const VofArea::Item& item : area.items) {
    if (item.width == 2) out.u16(static_cast<uint16_t>(item.value));
    else if (item.width == 4) out.u32(static_cast<uint32_t>(item.value));
    else out.u64(item.value);
  }
  out.pad_to(out.size() + (bytes - area.size));
}

}  // namespace

std::vector<uint8_t> VofBuilder::build() const {
  const bool sw = other_byte_order;

  // Module table.
  Out modtab{{}, sw};
  if (!modules.empty()) {
    modtab.u32(0);
    // Records start on multiples of four, and a record's length leaves out the fill behind it. The
    // sample's record starts at 4 and takes 12 bytes of words, 6 of name, 7 of exports and 8 of
    // meta declaration: length 33, total 37.
    for (const tool::VofModule& m : modules) {
      while (modtab.size() % 4) modtab.u8(0);
      size_t start = modtab.size();
      modtab.u32(0);
      modtab.u32(static_cast<uint32_t>(m.exports.size()));
      modtab.u32(static_cast<uint32_t>(m.metas.size()));
      modtab.text(m.name);
      for (const tool::VofExport& e : m.exports) modtab.text(e.name), modtab.u8(static_cast<uint8_t>(e.arity));
      for (const tool::VofMetaDeclaration& d : m.metas) {
        modtab.text(d.name);
        modtab.u8(static_cast<uint8_t>(d.specs.size()));
        for (const std::string& s : d.specs) modtab.text(s);
      }
      modtab.put32_at(start, static_cast<uint32_t>(modtab.size() - start));
    }
    modtab.put32_at(0, static_cast<uint32_t>(modtab.size()));
  }
  const uint32_t module_bytes = modules.empty() ? 0 : vof_round_up(static_cast<uint32_t>(modtab.size()));

  // Dependency area.
  Out deps{{}, sw};
  for (const auto* list : {&vof_dependencies, &object_dependencies}) {
    for (const tool::VofDependency& d : *list) {
      deps.u8(d.kind);
      for (char c : d.path_codes) deps.u8(static_cast<uint8_t>(c));
      deps.u8(0);
      deps.text(d.spec);
      // The marker stands where the next dependency's kind byte would be, so it is written only
      // when a source text follows.
      if (d.has_from) deps.u8(VOF_DEPENDENCY_FROM), deps.text(d.from);
    }
  }
  const uint32_t dep_bytes = vof_round_up(static_cast<uint32_t>(deps.size()));

  // Atom strings, and the atom block with its bit-planes.
  Out strings{{}, sw};
  std::vector<uint8_t> flags;
  std::vector<uint8_t> arities;
  Out heads{{}, sw};
  uint32_t entry = 0, atom_entries = 0, functors = 0, named = 0;
  int list = 0;
  // An END uses up an entry number but adds no head, arity or string. In the sample, entry 0
  // closes the empty list 0, entries 1 to 3 are described ones and entry 4 closes list 1.
  auto end_list = [&] { set_plane(flags, entry++, ATOM_PLANE_END); };
  // Entries must come in rising list order, each functor behind its atom: a closed list is not
  // reopened, and a functor entry does not name its atom.
  for (const tool::VofAtomEntry& a : atoms) {
    while (list < a.list) end_list(), ++list;
    if (a.is_atom) {
      set_plane(flags, entry, ATOM_PLANE_ATOM);
      ++atom_entries;
      if (a.list == 1) {
        ++named;
        strings.u16(static_cast<uint16_t>(a.text.size()));
        strings.text(a.text);
        // Keeps the next length at an even offset: a text of 4 takes 2 + 4 + 1 = 7 bytes without
        // this one.
        if (a.text.size() % 2 == 0) strings.u8(0);
      }
    } else {
      arities.push_back(a.arity);
      ++functors;
    }
    if (a.has_text) set_plane(flags, entry, ATOM_PLANE_TEXT), heads.u32(a.text_head);
    if (a.has_data) set_plane(flags, entry, ATOM_PLANE_DATA), heads.u32(a.data_head);
    ++entry;
  }
  while (list < 2) end_list(), ++list;
  const uint32_t string_bytes = vof_round_up(static_cast<uint32_t>(strings.size()));
  // Three entries give ((6 | 1) + 1) & ~3 = 8 bytes. The formula leaves out the ENDs, so the next
  // line makes sure that the planes fit in whole groups of four.
  uint32_t flag_bytes = ((((functors + atom_entries + 3) | 1) + 1) & ~3u);
  flag_bytes = std::max(flag_bytes, static_cast<uint32_t>((flags.size() + 3) & ~size_t{3}));
  flags.resize(flag_bytes, 0);
  uint32_t arity_bytes = std::max((functors + 3) & ~3u, static_cast<uint32_t>((arities.size() + 3) & ~size_t{3}));
  arities.resize(arity_bytes, 0);

  // Procedure area and bitmap.
  Out area{{}, sw};
  // Chain heads name places here as code_bytes() plus the offset in this area, so a change of
  // order moves them. With one file record and one foreign reference, procedure records start at 8
  // + 4 + 8 + 4 = 24.
  for (const tool::VofFileRecord& f : files) area.u32(f.name), area.u32(f.file_id);
  area.u32(0);
  for (const tool::VofForeignRef& r : foreign_refs) area.u32(r.name), area.u32(r.code_offset);
  area.u32(0);
  std::vector<uint8_t> bitmap;
  for (uint32_t i = 0; i < procedures.size(); ++i) {
    const tool::VofProcedure& p = procedures[i];
    area.u32(p.functor), area.u32(p.module);
    // The optional parts keep the order details, text, data, db-reference; a reader finds the next
    // record only by adding up the parts whose bits are set.
    if (p.has_details) {
      set_plane(bitmap, i, PROC_PLANE_DETAILS);
      area.u32(p.first), area.u32(p.last), area.u16(p.flags), area.u16(p.file_id);
    }
    if (p.has_text) set_plane(bitmap, i, PROC_PLANE_TEXT), area.u32(p.text_head);
    if (p.has_data) set_plane(bitmap, i, PROC_PLANE_DATA), area.u32(p.data_head);
    if (p.has_dbref) set_plane(bitmap, i, PROC_PLANE_DBREF), area.u32(p.dbref_head);
  }
  uint32_t count = static_cast<uint32_t>(procedures.size());
  uint32_t bitmap_bytes = count ? (((count + 1) & ~1u) + 62) & ~63u : 0;
  bitmap_bytes = std::max(bitmap_bytes, vof_round_up(static_cast<uint32_t>(bitmap.size())));
  bitmap.resize(bitmap_bytes, 0);
  const uint32_t area_bytes = vof_round_up(static_cast<uint32_t>(area.size()));

  VofSubHeader sub{};
  sub.procedure_bitmap_bytes = bitmap_bytes;
  sub.procedure_area_bytes = area_bytes;
  sub.atom_flag_bytes = flag_bytes;
  sub.arity_bytes = arity_bytes;
  sub.chain_head_bytes = static_cast<uint32_t>(heads.size());
  sub.atom_block_bytes = vof_round_up(flag_bytes + arity_bytes + sub.chain_head_bytes);

  // Header.
  const uint32_t data_bytes = vof_round_up(data.size);
  const uint32_t dbref_bytes = (static_cast<uint32_t>(dbrefs.size()) * 16 + 63) & ~63u;
  Out file{{}, sw};
  if (saved_state_prefix) {
    const char* script = "exec /usr/bin/vrwin +L $0 $*\n#\n# Vantrel Prolog saved state (unprintable!)\n\n\f\n\n";
    file.bytes.assign(script, script + std::strlen(script));
    file.pad_to(VOF_PREFIX_BYTES);
  }
  file.bytes.insert(file.bytes.end(), {'V', 'O', 'F', 0, 12, 13, 10, 0});
  file.u16(version), file.u16(format_marker);
  // Words 3 to 31 of the header. The magic bytes and the two half-words before them are words 0 to
  // 2, which makes 128 bytes.
  const uint32_t words[] = {
      VOF_BYTE_ORDER, 1, 0,
      static_cast<uint32_t>(vof_dependencies.size()), static_cast<uint32_t>(object_dependencies.size()),
      named, count, static_cast<uint32_t>(modules.size()), static_cast<uint32_t>(files.size()),
      module_bytes, code_bytes(), data_bytes, dep_bytes, string_bytes, writer,
      static_cast<uint32_t>(dbrefs.size()), dbref_bytes, static_cast<uint32_t>(foreign_refs.size()),
      code_bytes() - code.size, data_bytes - data.size, code_first_filler, data_first_filler,
      0, 0, 0, 0, 0, 0, 0};
  for (uint32_t w : words) file.u32(w);

  // Each section is padded from its own start, because file.size() also counts the earlier
  // sections and the prefix.
  size_t at = file.size();
  file.append(modtab), file.pad_to(at + module_bytes);
  write_area(file, code, code_bytes());
  write_area(file, data, data_bytes);
  at = file.size();
  for (const VofDbrefEntry& e : dbrefs)
    file.u32(e.text_chain), file.u32(e.data_chain), file.u32(e.object), file.u32(static_cast<uint32_t>(e.owner_link));
  file.pad_to(at + dbref_bytes);
  at = file.size(), file.append(deps), file.pad_to(at + dep_bytes);
  at = file.size(), file.append(strings), file.pad_to(at + string_bytes);
  for (int n = 0; n < 16; ++n) file.u32(reinterpret_cast<const uint32_t*>(&sub)[n]);
  file.bytes.insert(file.bytes.end(), bitmap.begin(), bitmap.end());
  at = file.size(), file.append(area), file.pad_to(at + area_bytes);
  at = file.size();
  file.bytes.insert(file.bytes.end(), flags.begin(), flags.end());
  file.bytes.insert(file.bytes.end(), arities.begin(), arities.end());
  file.append(heads);
  file.pad_to(at + sub.atom_block_bytes);
  return file.bytes;
}

TestShapes::TestShapes() {
  classes[0] = 37;
  classes[VOF_VOP_SKIP_HEADER] = 41;
  classes[VOF_VOP_SWITCH_REENTER] = 40;
  classes[VOF_VOP_SWITCH_ON_FIRST_ARG] = 41;
  classes[VOF_VOP_BOX_BLOCK] = 47;
  classes[VOF_VOP_CLAUSE_END] = 49;
  classes[PUT_CONSTANT] = 1;
  classes[PUT_CONSTANT_PADDED] = 2;
  classes[GET_X] = 38;
  classes[CALL] = 19;
  classes[CALL + 1] = 20;
  classes[BAD_CLASS] = 43;
}

// The code offsets come out as header 4, first instruction 12, uses of hello 16 and 32, call
// operand 24, functor uses 38 and 44, clause_end 48, boxes 56 and end 76. An item inserted earlier
// moves all that follow.
VofBuilder sample_vof() {
  VofBuilder b;
  b.modules.push_back({"mymod", {{"p", 1}, {"qq", 3}}, {{"mp", {"+", ":"}}}});
  b.vof_dependencies.push_back({VOF_DEPENDENCY_VOF, std::string{PATH_LIBRARY, PATH_SYSTEM}, "foo", true, "bar.pl"});
  b.object_dependencies.push_back({2, "", "obj.o", false, ""});

  // One clause: skip_header, a constant naming atom hello (ring form, two
  // uses), a call of a procedure (backward form), clause_end, box_block and
  // two boxes.
  VofChain hello_text{true};
  VofChain call_text{false};
  VofChain functor_text{false};
  uint32_t block = b.code.add16(VOF_VOP_SKIP_HEADER);
  b.code.add16(0);  // size, set below
  b.code.add32(0);  // link: the last block
  b.code.add16(TestShapes::PUT_CONSTANT_PADDED), b.code.add16(0), hello_text.add_use(b.code);
  b.code.add16(TestShapes::CALL + 1), b.code.add16(0), call_text.add_use(b.code), b.code.add16(3);
  b.code.add16(TestShapes::PUT_CONSTANT), hello_text.add_use(b.code);
  b.code.add16(TestShapes::PUT_CONSTANT), functor_text.add_use(b.code);
  b.code.add16(TestShapes::PUT_CONSTANT), functor_text.add_use(b.code);
  uint32_t clause_end = b.code.add16(VOF_VOP_CLAUSE_END);
  // The distance back to the first instruction: 4 + 8 - 48 = -36, kept as a signed half-word.
  b.code.add16(static_cast<uint16_t>(static_cast<int16_t>(block + 8 - clause_end)));
  b.code.add16(VOF_VOP_BOX_BLOCK);
  b.code.align4();
  b.code.add32(VOF_BOX_FLOAT), b.code.add_double(3.14);
  b.code.add32(VOF_BOX_INTEGER), b.code.add32(123456789);
  uint32_t size = b.code.size - block;
  b.code.items[1].value = VOF_VOP_SKIP_HEADER;  // items[0] is the reserved word
  // 76 - 4 = 72 bytes, boxes included.
  b.code.items[2].value = size;

  // One dynamic clause whose stored term uses atom hello.
  VofChain hello_data{false};
  // The record's length: it runs from offset 4 to 36, so a longer term needs a larger number here.
  uint32_t record = b.data.add32(32);
  b.data.add32(0), b.data.add16(718), b.data.add16(VOF_VOP_DYNAMIC_CLAUSE);
  b.data.add32(0), b.data.add32(VOF_DEATH_LIVE), b.data.add32(0);
  hello_data.add_use(b.data);
  b.data.add32(0x1B);  // the small integer 3

  // Atom world is used only by the file record, in the procedure area.
  b.files.push_back({0, 1});
  b.foreign_refs.push_back({0xFFFFFFFF, call_text.head});

  b.atoms.push_back({true, 1, 0, true, true, hello_text.head, hello_data.head, "hello"});
  b.atoms.push_back({false, 1, 2, true, false, functor_text.head, 0, ""});
  // This head is the first word of the procedure area, the file record's name, whose 0 ends the
  // chain. Code added after this line could make it wrong.
  b.atoms.push_back({true, 1, 0, true, false, b.code_bytes() + 0, 0, "world"});

  tool::VofProcedure stat{};
  stat.functor = (2u << 24) | 87, stat.module = 0x3F;
  stat.has_details = true, stat.first = block, stat.last = block, stat.flags = 1, stat.file_id = 1;
  stat.has_text = true, stat.text_head = call_text.head;
  tool::VofProcedure dyn{};
  dyn.functor = (1u << 24) | 95, dyn.module = 0x3F;
  dyn.has_details = true, dyn.first = 0, dyn.last = record + 8, dyn.flags = 3, dyn.file_id = 1;
  dyn.has_dbref = true, dyn.dbref_head = 12;
  b.procedures = {stat, dyn};
  b.dbrefs.push_back({0, 0, record + 8, 0});
  return b;
}

}  // namespace vr::test
