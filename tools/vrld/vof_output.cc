// The merged VOF file: the sections in file order, every symbol's places
// linked into a ring (code rings entered through the procedure-area words
// that stand for the symbol), the header written last.
#include "vof_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "merge.h"
#include "toollib/files.h"
#include "toollib/runtime.h"
#include "toollib/status.h"
#include "vr/vof.h"

namespace vr::vrld {
namespace {

// A growing byte buffer in which file parts are put together before being written. Numbers are
// copied in the host's byte order, at whatever offset the buffer has reached; callers do their own
// alignment.
struct Bytes {
  std::vector<uint8_t> data;
  uint32_t size() const { return uint32_t(data.size()); }
  void byte(uint8_t b) { data.push_back(b); }
  void half(uint16_t v) { append(&v, 2); }
  void word(uint32_t v) { append(&v, 4); }
  void append(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    data.insert(data.end(), b, b + n);
  }
  void text(const std::string& t) {
    append(t.data(), t.size());
    byte(0);
  }
  // Only grows, with zero bytes; a buffer already at or past n is left as it is.
  void pad_to(uint32_t n) {
    if (data.size() < n) data.resize(n, 0);
  }
  // Overwrites four bytes that must already exist: there is no bounds check and no growth. Callers
  // append a placeholder word first and patch it here.
  void set_word(uint32_t at, uint32_t v) { std::memcpy(data.data() + at, &v, 4); }
};

// Links the places into a ring: each place leads to the next, the last
// back to the first. Returns the entry place (0 for none).
uint32_t ring(std::vector<uint8_t>& seg, const std::vector<uint32_t>& places) {
  if (places.empty()) return 0;
  // Links are stored as distances, not offsets. Places 8, 20 and 32 receive 12, 12 and -24 (as a
  // wrapped 32-bit value), and the modulo brings the last back to the first. A single place
  // receives 0, a link to itself.
  for (size_t i = 0; i < places.size(); ++i) {
    uint32_t next = places[(i + 1) % places.size()];
    write32(seg, places[i], next - places[i]);
  }
  return places[0];
}

// A symbol's code chain: its procedure-area words, then its code ring.
struct CodeChain {
  std::vector<uint32_t> area_words;  // offsets in the procedure area
};

// Writes one link state to one descriptor. Uses are linked inside the segments first, since the
// segments go out early; the ring entries found then are kept until build_area threads the
// procedure-area words in front of them. Counts and sizes gather in the header along the way. The
// rings and padding go into the caller's state itself, and the tables only grow, so a Writer
// serves for one write.
class Writer {
 public:
  Writer(LinkState& s, bool deps) : s_(s), deps_(deps) {}

  void write(int fd, const std::string& name) {
    name_ = name;
    // A zeroed header holds the place at the start of the file, so that the sections land at their
    // final offsets; the filled one replaces it at the end.
    VofHeader h{};
    put(fd, &h, sizeof h);

    // Module table.
    if (!s_.module_records.empty()) {
      Bytes t;
      t.word(0);
      for (const auto& r : s_.module_records) {
        while (t.size() % 4) t.byte(0);
        t.append(r.data(), r.size());
      }
      // The first word is the table's length, counting that word and the alignment bytes between
      // records but not the padding added below.
      t.set_word(0, t.size());
      h.module_table_bytes = vof_round_up(t.size());
      t.pad_to(h.module_table_bytes);
      put(fd, t.data.data(), t.size());
    }

    // Code and data: every use linked first.
    link_uses();
    h.code_bytes = segment(fd, s_.code, &h.code_padding);
    h.data_bytes = segment(fd, s_.data, &h.data_padding);

    // Database references.
    h.dbref_count = uint32_t(s_.dbrefs.size());
    // Each entry is four words: code ring, data ring, object and the link to the owner's previous
    // entry. link_uses has already filled them in.
    h.dbref_bytes = vof_round_up(16 * h.dbref_count);
    if (h.dbref_bytes) {
      dbref_table_.pad_to(h.dbref_bytes);
      put(fd, dbref_table_.data.data(), dbref_table_.size());
    }

    // Dependencies.
    Bytes deps;
    if (deps_) {
      for (const auto* list : {&s_.vof_dependencies, &s_.object_dependencies}) {
        for (const QueueNode& n : *list) {
          // Nodes of kind 0 are neither recorded nor counted.
          if (n.kind == 0) continue;
          deps.byte(uint8_t(n.kind));
          deps.append(n.codes.data(), n.codes.size());
          deps.byte(0);
          deps.text(n.spec);
          if (n.has_directory) {
            deps.byte(VOF_DEPENDENCY_FROM);
            deps.text(n.directory);
          }
          (list == &s_.vof_dependencies ? h.vof_dependency_count : h.object_dependency_count) += 1;
        }
      }
    }
    h.dependency_bytes = vof_round_up(deps.size());
    deps.pad_to(h.dependency_bytes);
    put(fd, deps.data.data(), deps.size());

    // Atom strings, procedure area, atom block.
    build_area(h.code_bytes);
    // The strings stand before the procedure area in the file, but one pass builds both together
    // with the atom block, so build_area has to finish before any of them is written.
    h.atom_string_bytes = vof_round_up(strings_.size());
    strings_.pad_to(h.atom_string_bytes);
    put(fd, strings_.data.data(), strings_.size());

    VofSubHeader sub{};
    sub.procedure_bitmap_bytes = vof_round_up(uint32_t(bitmap_.size()));
    sub.procedure_area_bytes = vof_round_up(area_.size());
    // Rounds up to whole words, so 5 bytes become 8. The arities and the chain heads that follow
    // thus start on word boundaries within the block.
    sub.atom_flag_bytes = uint32_t(flags_.size() + 3) & ~3u;
    sub.arity_bytes = (arities_.size() + 3) & ~3u;
    sub.chain_head_bytes = heads_.size();
    sub.atom_block_bytes =
        vof_round_up(sub.atom_flag_bytes + sub.arity_bytes + sub.chain_head_bytes);
    put(fd, &sub, sizeof sub);
    Bytes bitmap;
    bitmap.data = bitmap_;
    bitmap.pad_to(sub.procedure_bitmap_bytes);
    put(fd, bitmap.data.data(), bitmap.size());
    area_.pad_to(sub.procedure_area_bytes);
    put(fd, area_.data.data(), area_.size());
    Bytes block;
    block.data = flags_;
    block.pad_to(sub.atom_flag_bytes);
    block.append(arities_.data.data(), arities_.size());
    block.pad_to(sub.atom_flag_bytes + sub.arity_bytes);
    block.append(heads_.data.data(), heads_.size());
    block.pad_to(sub.atom_block_bytes);
    put(fd, block.data.data(), block.size());

    // Four bytes are copied, the string's closing zero among them.
    std::memcpy(h.magic, "VOF", 4);
    const uint8_t line_end[4] = {0x0C, 0x0D, 0x0A, 0x00};
    std::memcpy(h.line_end, line_end, 4);
    h.version = VOF_VERSION;
    h.format_marker = VOF_FORMAT_MARKER;
    h.byte_order = VOF_BYTE_ORDER;
    h.word4 = 1;
    // Counts the atoms with text only; hidden ones have entries in the atom block but are not
    // included here.
    h.atom_count = named_count_;
    h.procedure_count = procedure_count_;
    h.module_count = uint32_t(s_.module_records.size());
    h.file_count = uint32_t(s_.files.size());
    h.writer = VOF_WRITER_COMPILER;
    h.foreign_ref_count = uint32_t(s_.foreign_refs.size());
    h.code_first_filler = s_.code_chain;
    h.data_first_filler = s_.data_chain;
    if (::lseek(fd, 0, SEEK_SET) != 0) fail(VOF_SYSTEM_CALL);
    put(fd, &h, sizeof h);
  }

 private:
  [[noreturn]] void fail(int32_t status) {
    tool::set_error(status);
    tool::fatal_error(name_.c_str());
  }
  void put(int fd, const void* p, size_t n) {
    if (n != 0 && tool::write_exactly(fd, p, n) != VOF_OK) fail(VOF_SYSTEM_CALL);
  }

  uint32_t segment(int fd, std::vector<uint8_t>& seg, uint32_t* padding) {
    // An empty segment still gets one zero word. The padding reported through the pointer is
    // measured after this, so that word counts as used.
    if (seg.size() < 4) seg.resize(4, 0);
    uint32_t used = uint32_t(seg.size());
    uint32_t size = vof_round_up(used);
    seg.resize(size, 0);
    put(fd, seg.data(), size);
    *padding = size - used;
    return size;
  }

  // Rings of the code and data uses of every record; code ring entries are
  // kept until the procedure area is built.
  void link_uses() {
    // These vectors are indexed like the state's own records; an entry of 0 means that the symbol
    // has no use in that segment.
    atom_code_.resize(s_.atoms.size());
    atom_data_.resize(s_.atoms.size());
    for (size_t i = 0; i < s_.atoms.size(); ++i) {
      atom_code_[i] = ring(s_.code, s_.atoms[i].uses.code);
      atom_data_[i] = ring(s_.data, s_.atoms[i].uses.data);
    }
    functor_code_.resize(s_.functors.size());
    functor_data_.resize(s_.functors.size());
    for (size_t i = 0; i < s_.functors.size(); ++i) {
      functor_code_[i] = ring(s_.code, s_.functors[i].uses.code);
      functor_data_[i] = ring(s_.data, s_.functors[i].uses.data);
    }
    for (LinkProcedure& p : s_.procedures) {
      proc_code_.push_back(ring(s_.code, p.uses.code));
      proc_data_.push_back(ring(s_.data, p.uses.data));
    }
    for (size_t k = 0; k < s_.dbrefs.size(); ++k) {
      const LinkDbref& r = s_.dbrefs[k];
      dbref_table_.word(ring(s_.code, r.uses.code));
      dbref_table_.word(ring(s_.data, r.uses.data));
      dbref_table_.word(r.object);
      dbref_table_.word(0);
    }
    // Each owner's entries chain back from the last to the first.
    for (size_t i = 0; i < s_.procedures.size(); ++i) {
      const auto& owned = s_.procedures[i].dbrefs;
      // The fourth word of an entry holds the distance to the same word of the owner's previous
      // entry. With entries 2 and 5, the word at 92 gets 16 * (2 - 5) = -48, leading to 44, where
      // the 0 written above ends the chain.
      for (size_t j = 1; j < owned.size(); ++j)
        dbref_table_.set_word(16 * owned[j] + 12, uint32_t(16 * (int64_t(owned[j - 1]) - owned[j])));
    }
  }

  // A word of the procedure area that stands for an atom.
  void atom_word(const NameRef& n) {
    // A literal, or a name without an atom, is final now. Otherwise the word's offset is noted and
    // a zero holds the place until close_chain fills it.
    if (n.literal || n.atom == NONE) {
      area_.word(n.word);
      return;
    }
    atom_area_[n.atom].push_back(area_.size());
    area_.word(0);
  }
  void set_bit(std::vector<uint8_t>& planes, uint32_t entry, int plane) {
    // Eight entries share four bytes, one byte for each plane, with the first entry in the top
    // bit. Entry 10 in plane 2 is byte 1 * 4 + 2 = 6, bit 0x80 >> 2 = 0x20.
    uint32_t at = (entry / 8) * 4 + uint32_t(plane);
    if (planes.size() <= at) planes.resize((entry / 8 + 1) * 4, 0);
    planes[at] |= uint8_t(0x80u >> (entry % 8));
  }

  void procedure_entry(uint32_t proc) {
    const LinkProcedure& p = s_.procedures[proc];
    const LinkFunctor& f = s_.functors[p.functor];
    const LinkAtom& a = s_.atoms[f.atom];
    if (a.fixed >= 0) {
      // A fixed atom's functor is encoded directly and needs no chain: arity 2 with fixed number 5
      // gives 0x02000000 + 40 + 7 = 0x0200002F.
      area_.word((f.arity << 24) + uint32_t(a.fixed) * 8 + 7);
    } else {
      functor_area_[p.functor].push_back(area_.size());
      area_.word(0);
    }
    atom_word(p.module);
    uint32_t entry = procedure_count_++;
    // Grown even when no bit gets set, so that the bitmap covers procedures without optional
    // words.
    if (bitmap_.size() < (entry / 8 + 1) * 4) bitmap_.resize((entry / 8 + 1) * 4, 0);
    // The optional words follow in a fixed order: details, code ring, data ring, database
    // references. An entry's length varies, and only its bitmap bits tell which of them are there,
    // so each bit must be set together with its words.
    if (p.details && (p.flags & (3 | PROC_MULTIFILE_BIT | PROC_DECLARED_BIT))) {
      set_bit(bitmap_, entry, PROC_PLANE_DETAILS);
      area_.word(p.first);
      area_.word(p.last);
      area_.half(p.flags);
      area_.half(p.file);
    }
    if (proc_code_[proc]) {
      set_bit(bitmap_, entry, PROC_PLANE_TEXT);
      area_.word(proc_code_[proc]);
    }
    if (proc_data_[proc]) {
      set_bit(bitmap_, entry, PROC_PLANE_DATA);
      area_.word(proc_data_[proc]);
    }
    if (!p.dbrefs.empty()) {
      set_bit(bitmap_, entry, PROC_PLANE_DBREF);
      // Points at the link word of the owner's last entry, where the backward chain made in
      // link_uses begins.
      area_.word(16 * p.dbrefs.back() + 12);
    }
  }

  // The chain of a symbol: its area words in order, ending at its code ring.
  uint32_t close_chain(const std::vector<uint32_t>& words, uint32_t code_entry, uint32_t code_bytes) {
    uint32_t head = code_entry;
    // Built from the back, since each word holds the head of what follows it. Area offsets are
    // raised by code_bytes, which tells them from code offsets. With words 12 and 40, code entry
    // 200 and code_bytes 4096, the word at 40 gets 200, the word at 12 gets 4136, and the head is
    // 4108. Without words the code entry itself is the head.
    for (size_t i = words.size(); i-- > 0;) {
      area_.set_word(words[i], head);
      head = words[i] + code_bytes;
    }
    return head;
  }

  void block_entry(int plane, uint32_t code_head, uint32_t data_head, bool is_atom) {
    uint32_t e = entries_++;
    // Grown even if no plane is marked, since the entry still takes its position in the list.
    if (flags_.size() < (e / 8 + 1) * 4) flags_.resize((e / 8 + 1) * 4, 0);
    if (plane >= 0) set_bit(flags_, e, plane);
    if (is_atom) set_bit(flags_, e, ATOM_PLANE_ATOM);
    // Only heads that exist are stored, code before data; the flag bits tell how many words belong
    // to this entry.
    if (code_head) {
      set_bit(flags_, e, ATOM_PLANE_TEXT);
      heads_.word(code_head);
    }
    if (data_head) {
      set_bit(flags_, e, ATOM_PLANE_DATA);
      heads_.word(data_head);
    }
  }

  void build_area(uint32_t code_bytes) {
    // The area is laid out completely before any chain is closed, because close_chain needs the
    // final list of a symbol's words.
    atom_area_.assign(s_.atoms.size(), {});
    functor_area_.assign(s_.functors.size(), {});
    for (const LinkFile& f : s_.files) {
      atom_word(f.name);
      area_.word(f.number);
    }
    // A zero word follows the file pairs, and another follows the foreign references.
    area_.word(0);
    for (const LinkForeign& r : s_.foreign_refs) {
      if (r.named)
        atom_word(r.name);
      else
        area_.word(0xFFFFFFFF);
      area_.word(r.offset);
    }
    area_.word(0);
    // Procedures: those of fixed atoms, of atoms without text, then of
    // named atoms in the order of their texts.
    std::vector<uint32_t> order;
    // Only the procedures of fixed atoms are written from this list; the atom block below has no
    // entries for fixed atoms.
    for (const auto& [number, atom] : s_.fixed_atoms) order.push_back(atom);
    for (uint32_t i = 0; i < s_.atoms.size(); ++i)
      if (s_.atoms[i].hidden) order.push_back(i);
    for (const auto& [text, atom] : s_.named_atoms) order.push_back(atom);
    for (uint32_t atom : order)
      for (const auto& [arity, fn] : s_.atoms[atom].functors)
        for (uint32_t proc : s_.functors[fn].procedures) procedure_entry(proc);

    // The atom block: atoms without text (list 0), then the named atoms
    // (list 1), each followed by its functors.
    auto atom_with_functors = [&](uint32_t atom) {
      uint32_t head = close_chain(atom_area_[atom], atom_code_[atom], code_bytes);
      block_entry(-1, head, atom_data_[atom], true);
      for (const auto& [arity, fn] : s_.atoms[atom].functors) {
        // Arities are stored for functors only, in the order of their block entries, one byte
        // each.
        arities_.byte(uint8_t(arity));
        uint32_t fhead = close_chain(functor_area_[fn], functor_code_[fn], code_bytes);
        block_entry(-1, fhead, functor_data_[fn], false);
      }
    };
    for (uint32_t i = 0; i < s_.atoms.size(); ++i)
      if (s_.atoms[i].hidden) atom_with_functors(i);
    // The end mark takes an entry number of its own, so the named atoms are numbered on from it.
    block_entry(ATOM_PLANE_END, 0, 0, false);
    for (const auto& [text, atom] : s_.named_atoms) {
      atom_with_functors(atom);
      // Each string is a 16-bit length, the bytes and a zero, padded to an even size so that the
      // next length is aligned: "ab" takes 2 + 2 + 1 = 5 bytes and one more of padding.
      strings_.half(uint16_t(text.size()));
      strings_.append(text.data(), text.size());
      strings_.byte(0);
      if (strings_.size() % 2) strings_.byte(0);
      named_count_ += 1;
    }
    block_entry(ATOM_PLANE_END, 0, 0, false);
  }

  static constexpr uint16_t PROC_MULTIFILE_BIT = 0x10;
  static constexpr uint16_t PROC_DECLARED_BIT = 0x4000;

  LinkState& s_;
  bool deps_;
  std::string name_;
  Bytes dbref_table_, area_, strings_, arities_, heads_;
  std::vector<uint8_t> bitmap_, flags_;
  std::vector<uint32_t> atom_code_, atom_data_, functor_code_, functor_data_, proc_code_, proc_data_;
  // For each atom and functor, the offsets of the area words standing for it, in ascending order
  // as they were appended.
  std::vector<std::vector<uint32_t>> atom_area_, functor_area_;
  uint32_t entries_ = 0, procedure_count_ = 0, named_count_ = 0;
};

}  // namespace

void write_merged_vof(LinkState& s, const std::string& name, bool with_dependencies) {
  // The temporary lies in the same folder as the target, since rename cannot move a file across
  // file systems.
  std::string temp = name + ".XXXXXX";
  int fd = -1;
  if (tool::create_temp_output(&fd, temp.data()) != VOF_OK) tool::fatal_error(name.c_str());
  // The mask can only be read by setting it, so it is put back at once; the change is process-wide
  // in between.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // Gives the file the mode of an ordinarily created one: a mask of 022 yields 0644.
  if (::fchmod(fd, 0666 & ~mask) != 0) {
    tool::set_error(VOF_SYSTEM_CALL);
    tool::fatal_error(name.c_str());
  }
  Writer(s, with_dependencies).write(fd, name);
  // The contents are flushed before the rename, so that the name is not switched to data that
  // failed to reach the disk.
  if (::fsync(fd) != 0) {
    tool::set_error(VOF_SYSTEM_CALL);
    tool::fatal_error(name.c_str());
  }
  if (tool::close_output(fd) != VOF_OK) tool::fatal_error(name.c_str());
  if (std::rename(temp.c_str(), name.c_str()) != 0) {
    // Removing the temporary may change errno, so the reason for the failed rename is kept across
    // it.
    int saved = errno;
    std::remove(temp.c_str());
    errno = saved;
    tool::set_error(VOF_SYSTEM_CALL);
    tool::fatal_error(name.c_str());
  }
}

}  // namespace vr::vrld
