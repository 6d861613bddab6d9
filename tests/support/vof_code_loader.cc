// The test-only VOF code loader (see vof_code_loader.h).
#include "support/vof_code_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "control/report.h"
#include "machine/layout.h"
#include "memory/clause_chains.h"
#include "toollib/vof_chain.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"
#include "vr/instructions.h"
#include "vr/vof.h"

namespace vr::test {
namespace {

// Loads the static code of a VOF file into a test machine by way of a patched copy of its code
// area. Text chains are walked in the file while their values go into the copy; only then are
// clauses converted and moved to code space. These two cursors hand out that space, and
// load_vof_code sets them and the sentinels before a procedure record is made. The first error
// stops the load and is kept in the result, beside whatever was filled in before it.
Addr bump_next = 0, bump_end = 0;
// Rounds sizes up to whole words, so 10 bytes take 12. Running out ends the test run through
// fatal_error, not through the result's error text.
Addr bump_alloc(uint32_t size, uint32_t) {
  Addr a = bump_next;
  bump_next += (size + 3) & ~3u;
  if (bump_next > bump_end) fatal_error("VOF test code space full");
  return a;
}
void bump_free(uint32_t, Addr) {}

struct Loader {
  TestMachine& m;
  tool::VofFile file{};
  tool::VofContents contents;
  std::vector<uint8_t> code;                 // the code area, patched
  std::map<uint32_t, uint32_t> area_values;  // procedure-area place -> value
  std::map<uint32_t, std::string> names;     // atom word -> text
  LoadedVof out;

  explicit Loader(TestMachine& machine) : m(machine) {}
  ~Loader() { tool::vof_free_file(&file); }

  // Keeps only the first reason, and returns false so that callers can return the call itself.
  bool fail(const std::string& why) {
    if (out.error.empty()) out.error = why;
    return false;
  }
  uint16_t half(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, code.data() + at, 2);
    return v;
  }
  // Copies the bytes because offsets need not be multiples of four. Callers check the range first.
  // Inside Loader this name hides vr::word, which is why machine memory is accessed with the
  // qualified name.
  uint32_t word(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, code.data() + at, 4);
    return v;
  }
  void set_half(uint32_t at, uint16_t v) { std::memcpy(code.data() + at, &v, 2); }

  // Writes the value at every place of a text chain.
  bool bind(uint32_t head, uint32_t value) {
    struct Ctx {
      Loader* self;
      uint32_t value;
      bool ok;
    } ctx{this, value, true};
    // The links are read from the file and the values go into the copy, so overwriting a place
    // cannot break the walk. Procedure-area places lie from code_bytes upward and are only noted
    // in area_values.
    int32_t status = tool::vof_walk_chain(
        file, tool::VOF_TEXT_CHAIN, head,
        [](void* c, uint32_t place) {
          auto* x = static_cast<Ctx*>(c);
          if (place >= x->self->file.header.code_bytes) {
            x->self->area_values[place] = x->value;
          } else if (place + 4 <= x->self->code.size()) {
            std::memcpy(x->self->code.data() + place, &x->value, 4);
          } else {
            x->ok = false;
          }
        },
        &ctx);
    return status == 0 && ctx.ok ? true : fail("bad chain");
  }

  // The words of the procedure entries: functor words by position.
  std::vector<uint32_t> procedure_functors() {
    std::vector<uint32_t> functors;
    const tool::VofSection& area = file.procedure_area;
    // Skips the file records, the foreign references and their two 0 words; one of each gives 8 *
    // 2 + 8 = 24. The step at the loop's end must match the optional parts of a record.
    uint32_t pos = 8 * (file.header.file_count + file.header.foreign_ref_count) + 8;
    for (const tool::VofProcedure& p : contents.procedures) {
      uint32_t place = file.header.code_bytes + pos;
      uint32_t raw;
      std::memcpy(&raw, area.data + pos, 4);
      auto it = area_values.find(place);
      functors.push_back(it != area_values.end() ? it->second : raw);
      pos += 8 + (p.has_details ? 12 : 0) + 4 * (p.has_text + p.has_data + p.has_dbref);
    }
    return functors;
  }

  // The pred_ref points 16 bytes into the 40-byte record, with the functor word and argument
  // offset in front of it. Both code fields start at the undefined sentinel, which stays in place
  // for a procedure that gets no clause here.
  Addr new_procedure(uint32_t functor) {
    Addr rec = code_space_alloc(40);
    for (uint32_t i = 0; i < 40; i += 4) vr::word(rec + i) = 0;
    vr::word(rec + 4) = functor;
    vr::word(rec + 12) = argument_offset(functor >> 24);
    Addr pred = rec + 16;
    vr::word(pred + proc::ENTRY) = chain_sentinels.undefined_code;
    vr::word(pred + proc::CLAUSE_CODE) = chain_sentinels.undefined_code;
    vr::half(pred + proc::FLAGS) = proc::KIND_STATIC;
    return pred;
  }

  // The clause blocks of a chain in order.
  bool walk_chain(uint32_t first, std::vector<uint32_t>* blocks) {
    uint32_t limit = static_cast<uint32_t>(code.size());
    uint32_t e = first;
    // The step limit ends a chain that runs in a circle. Offset 0 is refused because the area's
    // first word is reserved.
    for (uint32_t steps = 0; steps < limit; ++steps) {
      if (e < 4 || e + 8 > limit) return fail("chain leaves the code area");
      int32_t link = static_cast<int32_t>(word(e + 4));
      if (half(e + 8) == 2 * I_switch_reenter) {
        // Word 24 names the block's last clause, or, once a plain clause
        // follows the block, that next element of the outer chain.
        uint32_t end = e + word(e + 24);
        // With a block at 100, word 24 holding 96 and a link of 96, both lead to 196. A sub-chain
        // clause at 160 with link 36 is then the last one: following it would collect 196 here and
        // again in the outer walk.
        bool spliced = link != 0 && e + link == end;
        uint32_t c = e + word(e + 20);
        for (uint32_t k = 0; k < limit; ++k) {
          if (c + 8 > limit) return fail("sub-chain leaves the code area");
          blocks->push_back(c);
          int32_t l = static_cast<int32_t>(word(c + 4));
          if (l == 0 || (spliced && c + l == end)) break;
          c += l;
        }
      } else {
        blocks->push_back(e);
      }
      if (link == 0) return true;
      e += link;
    }
    return fail("chain does not end");
  }

  // Copies one clause into the code space with real opcodes and adds it.
  bool add_clause(Addr pred, uint32_t block) {
    uint32_t size = half(block + 2);
    if (size < 12 || block + size > code.size()) return fail("bad clause size");
    uint32_t at = block + 8;
    for (;;) {
      if (at + 2 > block + size) return fail("clause runs past its size");
      uint16_t v = half(at);
      if (v >= kVirtualOpcodeCount || !operand_class_is_valid(operand_class(v)))
        return fail("bad virtual opcode " + std::to_string(v));
      // The length below still needs the virtual opcode, so it was read before this overwrites it.
      // The conversion is done in place, so a block can pass through here only once.
      set_half(at, opcode_of_virtual(v));
      at += instruction_length(v);
      if (v / 2 == I_clause_end) break;
    }
    // Bytes counted in the size but lying behind clause_end make the load fail.
    if (at != block + size) return fail("clause size does not match its code");
    Addr clause = code_space_alloc((size + 3) & ~3u);
    std::memcpy(ptr(clause), code.data() + block, size);
    V9002221(pred, clause);
    return true;
  }

  bool load(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return fail("cannot open " + path);
    int32_t status = tool::vof_read_file(fd, &file, nullptr);
    ::close(fd);
    if (status != 0) return fail("reader status " + std::to_string(status));
    if (tool::vof_decode(file, &contents) != 0 || tool::vof_check_file(file) != 0)
      return fail("the file does not decode");
    code.assign(file.code.data, file.code.data + file.code.size);

    uint32_t atom = 0;
    // A functor entry has no name of its own and belongs to the atom entry before it, so the
    // block's order must be kept.
    for (const tool::VofAtomEntry& a : contents.atoms) {
      uint32_t value;
      if (a.is_atom) {
        atom = value = m.atom(a.text);
        names[atom] = a.text;
      } else {
        value = functor_word(atom, a.arity);
      }
      if (a.has_text && !bind(a.text_head, value)) return false;
    }
    // Needs the atom and functor chains bound first, since they supply the chained functor words.
    std::vector<uint32_t> functors = procedure_functors();
    std::vector<Addr> preds;
    // All records are made and bound before a clause is copied, so that calls to procedures later
    // in the file already hold their pred_ref.
    for (size_t i = 0; i < contents.procedures.size(); ++i) {
      uint32_t f = functors[i];
      Addr pred = new_procedure(f);
      preds.push_back(pred);
      std::string name =
          (names.count(f & 0xFFFFFF) ? names[f & 0xFFFFFF] : "?") + "/" + std::to_string(f >> 24);
      out.procedures[name] = pred;
      const tool::VofProcedure& p = contents.procedures[i];
      if (p.has_text && !bind(p.text_head, pred)) return false;
    }
    for (size_t i = 0; i < contents.procedures.size(); ++i) {
      const tool::VofProcedure& p = contents.procedures[i];
      // Leaves out procedures without details, dynamic ones (kind 3) and those without clauses;
      // they get no entry in out.clauses.
      if (!p.has_details || (p.flags & 3) == 3 || p.first == 0) continue;
      std::string name;
      for (auto& [n, pred] : out.procedures)
        if (pred == preds[i]) name = n;
      std::vector<uint32_t>& blocks = out.clauses[name];
      if (!walk_chain(p.first, &blocks)) return false;
      for (uint32_t b : blocks)
        if (!add_clause(preds[i], b)) return false;
    }
    return true;
  }
};

}  // namespace

// from must lie behind the code already in use, as allocation runs from there to the end of the
// code area. The allocator stays set on return.
LoadedVof load_vof_code(TestMachine& m, const std::string& path, Addr from) {
  bump_next = from;
  bump_end = m.code + TestMachine::CODE_BYTES;
  set_code_space({bump_alloc, bump_free});
  Addr sentinels = code_space_alloc(8);
  Assembler s(sentinels, 8);
  s.op("fail");
  s.op("fail");
  s.finish();
  chain_sentinels.undefined_code = sentinels;
  // The second fail, one half-word on, gives this sentinel an address of its own.
  chain_sentinels.no_clauses_code = sentinels + 2;
  Loader loader(m);
  loader.load(path);
  return loader.out;
}

}  // namespace vr::test
