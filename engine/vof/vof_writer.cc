// The engine's VOF writer (see vof_writer.h).
#include "vof/vof_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "control/engine_cells.h"
#include "control/errors.h"
#include "control/events.h"
#include "control/foreign_libraries.h"
#include "machine/term_walk.h"
#include "memory/atom_gc.h"
#include "memory/atoms.h"
#include "memory/clause_chains.h"
#include "memory/dbrefs.h"
#include "memory/dynamic_clauses.h"
#include "memory/procs.h"
#include "memory/pseudo_cells.h"
#include "vof/save_dependencies.h"
#include "vof/saved_state.h"
#include "vof/vof_loader.h"
#include "vr/instructions.h"
#include "vr/vof.h"

namespace vr {
namespace {

// The operand class of an instruction whose operands are boxes running to the end of the clause;
// write_clause handles it apart from the operand table.
constexpr unsigned CLASS_BOX_BLOCK = 47;
constexpr uint32_t ATOM_GOAL_WORD = 119;  // the name of the "$goal" cells, fixed in every engine
constexpr int ERROR_SAVE_RESTORE = 16;

// ---- the module-information builder ------------------------------------------------

struct ModuleNode {
  std::string name;
  uint32_t id = 0;
  // Name and arity of each export, in the order V9002721 gave them; assemble writes the arity as
  // one byte.
  std::vector<std::pair<std::string, int>> exports;
  struct Meta {
    std::string name;
    std::vector<std::string> specs;
  };
  std::vector<Meta> metas;
};
// The modules described for the next save. V9002724 opens a module and the calls after it add to
// the last one, so the order of calls matters. assemble turns the list into the module table, and
// procedures_to_save picks procedures by it for SAVE_MODULES. It lasts until V9002695 or V9002260
// clears it.
std::vector<ModuleNode> module_builder;

std::map<uint32_t, uint32_t> file_names;  // engine file number -> name atom

// The name of an engine file number as the Prolog side gave it; the empty
// atom when it gave none.
uint32_t file_name_atom(uint32_t number) {
  auto n = file_names.find(number);
  return n != file_names.end() ? n->second : atom_from_cstring("");
}

// ---- a file area being laid out ----------------------------------------------------

struct Area {
  std::vector<uint8_t> bytes;
  uint32_t size() const { return uint32_t(bytes.size()); }
  void u16(uint16_t v) { bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 2); }
  void u32(uint32_t v) { bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
  void u8(uint8_t v) { bytes.push_back(v); }
  void text(const std::string& t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.push_back(0);
  }
  // Fills with zeros up to n bytes; an area already that long is left as it is, never shortened.
  void pad_to(uint32_t n) {
    if (bytes.size() < n) bytes.resize(n, 0);
  }
  void align4() { pad_to((size() + 3) & ~3u); }
  // Overwrites four bytes already appended, for lengths known only once what follows them is laid
  // out. The place must lie inside the area.
  void set32(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
  void set16(uint32_t at, uint16_t v) { std::memcpy(bytes.data() + at, &v, 2); }
};

// One item's relocation chains: the offsets of their last uses.
struct Chains {
  // Offsets into the code area (text) and the data area (data); 0 means no use yet. That works
  // because write() puts a zero word at the start of both areas, so no use can lie at offset 0.
  uint32_t text = 0, data = 0;
};

struct WFunctor {
  Chains chains;
};
struct WAtom {
  // Uses of the atom itself; uses of a functor with this name are chained separately, for each
  // arity.
  Chains chains;
  std::map<uint32_t, WFunctor> functors;  // by arity
};
struct WProc {
  Addr record = 0;
  Chains chains;
  bool defined = false;
  // For static code, the code offsets of the first and last clause. For clause records, first is 0
  // and second is the data offset of the first clause. Both stay 0 when no clause is written.
  uint32_t first = 0, second = 0;
  uint16_t flags = 0, file_id = 0;
  uint32_t dbref_head = 0;  // word-3 offset of its last entry in the table, + 1; 0 none
};
struct WDbref {
  Chains chains;
  uint32_t number = 0;
  uint32_t object = 0;  // data offset of the clause, 0 when not saved
  Addr owner = 0;       // the owning procedure's record
};
struct WForeign {
  uint32_t name;
  uint32_t code_offset;
};

uint32_t vop_of(uint16_t opcode) { return virtual_opcode_of(opcode); }

// The copies of the module system's tables that a save makes (module
// saved_state_copy: initialization goals, module files, imports) travel in
// the file under their own module: loading the file into a running system
// must not touch that system's own tables, and a standalone program adopts
// the copies it was linked with at start-up.
constexpr uint32_t SAVED_STATE_COPY_MODULE = (12u << 3) | 7;

// Builds one VOF image in memory. The clause passes copy code and stored terms into code_ and
// data_, and replace each atom, functor, procedure or database reference that has to be bound
// again by a link in that item's relocation chain. The maps collect the chain heads, and assemble
// then lays out the tables that name the items and give their heads.
class Writer {
 public:
  explicit Writer(int32_t type) : type_(type) {}

  // Returns false with the reason in error() when a clause cannot be translated; *out is then left
  // untouched. assemble has to come last, since it needs the finished chain heads and the final
  // size of the code area.
  bool write(const std::vector<Addr>& procedures, std::vector<uint8_t>* out, const std::string& prefix) {
    // These words keep offset 0 free in both areas, because 0 stands for "none" in chain heads,
    // clause offsets and database reference objects.
    code_.u32(0);
    data_.u32(0);
    for (Addr rec : procedures) write_static(rec);
    pad64(code_);
    for (Addr rec : procedures) write_dynamic(rec);
    pad64(data_);
    if (!error_.empty()) return false;
    assemble(out, prefix);
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  int32_t type_;
  Area code_, data_;
  std::map<uint32_t, WAtom> atoms_;
  std::map<Addr, WProc> procs_;
  // Procedures in the order of their first mention. The position here is the entry number in the
  // procedure area and its bitmap, so it must not change once assemble has begun to write entries.
  std::vector<Addr> proc_order_;
  std::map<Addr, WDbref> dbrefs_;
  std::map<uint32_t, uint32_t> files_;  // engine file number -> VOF id
  // Engine file numbers in the order their ids were given: the file at position i has id i + 1.
  std::vector<uint32_t> file_order_;
  std::vector<WForeign> foreign_;
  std::string error_;

  static void pad64(Area& a) { a.pad_to(vof_round_up(a.size())); }

  // A use at `offset` of a chain: the distance back to the previous use.
  static uint32_t use(uint32_t& head, uint32_t offset) {
    // The difference wraps as an unsigned number and is read as a negative distance. With uses at
    // 16 and then 40, the word at 16 is 0, which ends the chain, the word at 40 is 16 - 40 = -24,
    // and the head becomes 40.
    uint32_t w = head ? head - offset : 0;
    head = offset;
    return w;
  }

  // The mask drops the arity from a functor word, so a functor and its name share one entry.
  WAtom& atom(uint32_t w) { return atoms_[w & 0xFFFFFF]; }
  // Finds or registers a procedure. One that is merely called gets an entry too, with defined left
  // false, so that the call can be bound by name and module at loading.
  WProc& proc(Addr record) {
    auto it = procs_.find(record);
    if (it != procs_.end()) return it->second;
    WProc& p = procs_[record];
    p.record = record;
    proc_order_.push_back(record);
    ProcRecord& r = proc_record(record);
    atom(r.key).functors[functor_arity(r.key)];  // the functor is listed
    // Modules below the limit are written as their own word and need no atom string.
    if (r.module >= VOF_LITERAL_ATOM_LIMIT) atom(r.module);
    return p;
  }
  uint16_t file_id(uint32_t number) {
    auto it = files_.find(number);
    if (it != files_.end()) return uint16_t(it->second);
    // Ids begin at 1, which leaves 0 for "no file". Engine files 7, 3 and 7 again get the ids 1, 2
    // and 1.
    uint32_t id = uint32_t(files_.size()) + 1;
    files_[number] = id;
    file_order_.push_back(number);
    return uint16_t(id);
  }

  // Operands by the area's mode.
  uint32_t constant(uint32_t w, uint32_t at, bool text) {
    // Words that are not atoms, and atoms below the limit, mean the same in the file as in memory
    // and are copied unchanged. Other atoms become a link in the chain of the area they are used
    // in.
    if ((w & 7) != 7 || w < VOF_LITERAL_ATOM_LIMIT || is_functor_word(w)) return w;
    Chains& c = atom(w).chains;
    return use(text ? c.text : c.data, at);
  }
  uint32_t functor(uint32_t f, uint32_t at, bool text) {
    if ((f & 0xFFFFFF) < VOF_LITERAL_ATOM_LIMIT) return f;
    Chains& c = atom(f).functors[functor_arity(f)].chains;
    return use(text ? c.text : c.data, at);
  }
  uint32_t procedure(Addr pred_ref, uint32_t at, bool text) {
    Chains& c = proc(record_of(pred_ref)).chains;
    return use(text ? c.text : c.data, at);
  }
  // The entry is keyed by the clause's address, so a use met here and the clause written by
  // write_dynamic meet in one entry, whichever comes first. If the clause is not saved, object
  // stays 0.
  uint32_t dbref(Addr object, uint32_t at, bool text) {
    WDbref& d = dbrefs_[object];
    if (!d.number) {
      uint32_t owner = 0, value = 0;
      d.number = table_lookup(object, &owner, &value);
    }
    return use(text ? d.chains.text : d.chains.data, at);
  }

  // A box in the area: its file header and payload. Returns its length.
  uint32_t box(Area& a, Addr b, bool text) {
    uint32_t h = word(b);
    if (h == BOX_INTEGER) {
      a.u32(VOF_BOX_INTEGER);
      a.u32(word(b + 4));
      return 8;
    }
    if (h == BOX_FLOAT) {
      a.u32(VOF_BOX_FLOAT);
      a.u32(word(b + 4));
      a.u32(word(b + 8));
      return 12;
    }
    if (h == BOX_DBREF) {
      a.u32(VOF_BOX_DBREF);
      uint32_t at = a.size();
      a.u32(0);
      // The place of the use is the reference word itself, so its offset is taken before the word
      // is reserved and the link is filled in afterwards.
      a.set32(at, dbref(word(b + 4), at, text));
      a.u32(0xFFFFFFFFu);
      return 12;
    }
    a.u32(0);
    return 4;
  }

  // ---- static code -----------------------------------------------------------------

  static std::vector<Addr> static_clauses(Addr pred_ref) {
    std::vector<Addr> out;
    Addr e = word(pred_ref + proc::ENTRY);
    // The entry of a redirected procedure does not lead to its clauses; the saved entry does.
    if (proc_record(record_of(pred_ref)).flags & PROC_REDIRECTED) e = proc_record(record_of(pred_ref)).saved_entry;
    for (;;) {
      Addr next;
      if (is_switch_block(e)) {
        next = word(e + switch_block::NEXT);
        Addr c = word(e + switch_block::FIRST_CLAUSE);
        for (;;) {
          out.push_back(c);
          if (word(c + clause::NEXT) == next) break;
          c = word(c + clause::NEXT);
        }
      } else {
        out.push_back(e);
        next = word(e + clause::NEXT);
      }
      if (next & 1) return out;
      e = next;
    }
  }

  // A procedure of no kind still counts when it is multifile or declared: it has no code to write,
  // but its flags must reach the file.
  static bool writes_static(const ProcRecord& r) {
    unsigned kind = r.flags & PROC_KIND_MASK;
    return kind == PROC_KIND_STATIC || (kind == 0 && (r.flags & (PROC_MULTIFILE | PROC_DECLARED)));
  }

  void write_static(Addr rec) {
    ProcRecord& r = proc_record(rec);
    if (!writes_static(r)) return;
    WProc& p = proc(rec);
    p.defined = true;
    p.flags = uint16_t((r.flags & 0x5273) | PROC_IN_IMAGE);
    p.file_id = r.file_number ? file_id(r.file_number) : 0;
    if (r.clause_code == undefined_code() || r.clause_code == no_clauses_code() ||
        r.clause_code == chain_sentinels.undefined_code || (r.flags & PROC_DECLARED) ||
        (r.flags & PROC_KIND_MASK) == 0) {
      // A procedure without clauses is written with its kind cleared and no code; the remaining
      // flags and the file id are kept.
      p.flags &= uint16_t(~PROC_KIND_MASK);
      return;
    }
    bool multifile = r.flags & PROC_MULTIFILE;
    unsigned arity = functor_arity(r.key);
    // The chain instructions have variants for arity 0 to 4 and a common one for 5 and above, so
    // arity 7 uses the variant for 5.
    unsigned cls = arity > 4 ? 5 : arity;
    std::vector<Addr> clauses = static_clauses(pred_ref_of(rec));
    uint32_t first = 0, last = 0;
    for (size_t i = 0; i < clauses.size(); ++i) {
      // The chain instruction follows from the clause's position, not from what memory holds.
      // Three clauses of arity 2 get try, retry and trust, each in its variant 2; a single clause
      // gets the plain header. A switch block's place in memory therefore leaves no trace in the
      // file.
      uint16_t chain_op = clauses.size() == 1 ? 2 * I_skip_header
                          : i == 0            ? 2 * (I_try_arity0 + cls)
                          : i + 1 == clauses.size() ? 2 * (I_trust_arity0 + cls)
                                                    : 2 * (I_retry_arity0 + cls);
      uint32_t at = write_clause(clauses[i], chain_op, i + 1 == clauses.size(), multifile);
      if (!error_.empty()) return;
      if (i == 0) first = at;
      last = at;
    }
    WProc& q = proc(rec);  // the map may have grown
    q.first = first;
    q.second = last;
  }

  // One clause block; returns its code offset.
  uint32_t write_clause(Addr c, uint16_t chain_op, bool last, bool multifile) {
    code_.align4();
    uint32_t start = code_.size();
    uint16_t size = half(c + clause::SIZE);
    code_.u16(chain_op);
    code_.u16(size);
    // Distance to the next clause, which write_static writes directly after this one at the next
    // multiple of 4: size 22 gives 24. The last clause has 0.
    code_.u32(last ? 0 : (size + 3) & ~3u);
    // A multifile clause ends with its file number in two bytes, which must not be read as an
    // instruction.
    Addr end = c + size - (multifile ? 2 : 0);
    Addr at = c + clause::BODY;
    while (at < end) {
      uint32_t v = vop_of(half(at));
      unsigned cls = v < kVirtualOpcodeCount ? operand_class(v) : 0;
      code_.u16(uint16_t(v));
      if (cls == CLASS_BOX_BLOCK) {
        at += 2;
        // Boxes start on a word boundary counted from the clause's start. The block written starts
        // on such a boundary too, so the same number of fill half-words serves in both places.
        while ((at - c) % 4) {
          code_.u16(0);
          at += 2;
        }
        while (at + 4 <= end) at += box(code_, at, true);
        break;
      }
      if (!operand_class_is_valid(cls) || cls == 40 || cls == 41 || cls == 42 || cls == 43 || cls == 44) {
        char text[80];
        std::snprintf(text, sizeof text, "Unknown instruction %u of type: %u\n", v, cls);
        error_ = text;
        return start;
      }
      Addr op = at + 2;
      // The even classes from 2 to 34 have the operands of the odd class before them, with a fill
      // half-word between opcode and operands. Without this step the operands would be read two
      // bytes too early.
      if (cls >= 2 && cls <= 34 && cls % 2 == 0) {
        code_.u16(0);
        op += 2;
      }
      operands(cls, op, at + uint32_t(instruction_length(v)));
      at += uint32_t(instruction_length(v));
    }
    // The source file as a VOF file id, marked with bit 15 as the compiler's
    // back end marks it.
    if (multifile) code_.u16(uint16_t(0x8000u | file_id(half(end))));
    code_.pad_to(start + size);
    return start;
  }

  // The operands of one instruction from `op` to `end`, by class.
  void operands(unsigned cls, Addr op, Addr end) {
    // C constant, F functor, P procedure, A foreign, H 16 bits, W 32 bits.
    static const char* const kinds[54] = {
        "",   "C",  "C",  "HC", "HC", "CC", "CC", "CCC", "CCC", "W",  "W",  "HW", "HW", "F",
        "F",  "HF", "HF", "P",  "P",  "PH", "PH", "HPH", "HPH", "AH", "AH", "",   "",   "CP",
        "CP", "CPH", "CPH", "W", "W",  "W",  "W",  "",   "",   "",   "H",  "HH", "",   "",
        "",   "",   "",   "H",  "",   "",   "",   "H",  "HH", "HHHHH", "HH", "HH"};
    for (const char* k = kinds[cls]; *k && op < end; ++k) {
      // Taken before the word is appended, so it is the operand's own place, which the chain links
      // to.
      uint32_t at = code_.size();
      switch (*k) {
        case 'H': code_.u16(half(op)); op += 2; continue;
        case 'W': code_.u32(word(op)); break;
        case 'C': code_.u32(constant(word(op), at, true)); break;
        case 'F': code_.u32(functor(word(op), at, true)); break;
        case 'P': code_.u32(procedure(word(op), at, true)); break;
        case 'A': {
          // The operand is an address that holds only in this process. The file gets a zero word,
          // and the name and place go to the list of foreign references; a function whose name is
          // not found is listed under the placeholder name.
          uint32_t name = foreign_name_of(word(op));
          if (!name) name = atom_from_cstring("_VI_lost_foreign_function");
          atom(name);
          foreign_.push_back({name, at});
          code_.u32(0);
          break;
        }
      }
      op += 4;
    }
  }

  // ---- dynamic clauses ---------------------------------------------------------------

  static std::vector<Addr> dynamic_clauses(Addr first) {
    std::vector<Addr> out;
    for (Addr e = first; !(e & 1); e = word(e + dyn::NEXT)) {
      if (dyn_is_index(e)) {
        for (Addr c = word(e + dyn::FIRST_CLAUSE); !(c & 1); c = word(c + dyn::NEXT)) out.push_back(c);
      } else {
        out.push_back(e);
      }
    }
    return out;
  }

  // Writes a procedure's clause records into the data area as one run. A procedure without clauses
  // returns early with its flags set and both clause offsets 0, so it is still defined in the
  // file.
  void write_dynamic(Addr rec) {
    ProcRecord& r = proc_record(rec);
    if (!holds_clause_records(r.flags)) return;
    WProc& p = proc(rec);
    p.defined = true;
    // The module tables' copies are multifile, as their declarations say,
    // so that the tables of several saved files join when they are
    // loaded or linked together; each clause's file is none (0).
    const bool copy = r.module == SAVED_STATE_COPY_MODULE;
    p.flags = uint16_t(r.flags & PROC_FLAGS_WRITTEN) | (copy ? PROC_MULTIFILE : 0);
    p.file_id = r.file_number && !copy ? file_id(r.file_number) : 0;
    if (r.clause_code == no_clauses_code() || r.clause_code == chain_sentinels.no_clauses_code ||
        r.clause_code == undefined_code() || (r.flags & PROC_DECLARED))
      return;
    // held: the clause carries its file word in memory; written: in the file.
    const bool held = r.flags & PROC_MULTIFILE;
    const bool multifile = held || copy;
    // A copy's clause has no file half-word in memory, so its record grows by two bytes in the
    // file. The size field, the rounding and the links all have to include them.
    const uint32_t added = multifile && !held ? 2 : 0;
    std::vector<Addr> clauses = dynamic_clauses(r.clause_code);
    if (clauses.empty()) return;
    uint32_t total = 0;
    for (Addr c : clauses) total += (dyn_size(c) + added + 3) & ~3u;
    uint32_t first = 0, previous_size = 0;
    uint32_t generation = engine_cells().db_generation;
    for (size_t i = 0; i < clauses.size(); ++i) {
      Addr c = clauses[i];
      uint32_t size = dyn_size(c) + added;
      uint32_t rounded = (size + 3) & ~3u;
      data_.align4();
      uint32_t start = data_.size();
      data_.u32(size);
      data_.u32(i == 0 ? total - rounded : uint32_t(-int32_t(previous_size)));
      data_.u16(uint16_t(vop_of(half(c + dyn::OPCODE))));
      data_.u16(VOF_VOP_DYNAMIC_CLAUSE);
      data_.u32(0);
      // A clause whose death generation is later than the current one is still alive and is
      // written as live: at generation 100, a death of 120 is live and one of 90 gives 0. The
      // comparison is signed.
      data_.u32(int32_t(word(c + dyn::DEATH)) > int32_t(generation) ? VOF_DEATH_LIVE : 0);
      // Distance to the next record, which starts right after this one is rounded up to a word; 0
      // ends the run.
      data_.u32(i + 1 == clauses.size() ? 0 : rounded);
      // A multifile clause's source file is the half-word after its stored
      // term, as in memory; the record's fill to a word follows it. A saved
      // copy of a module table holds no file half-word in memory: its clauses
      // are written with file 0 (none).
      stored_term(c + dyn::TERM, dyn_record(c) + dyn_size(c) - (held ? 2 : 0));
      if (multifile) data_.u16(uint16_t(held ? file_id(dyn_file_number(c)) : 0));
      data_.pad_to(start + rounded);
      // Clauses are addressed 8 bytes into their record, past the size word and the word after it.
      // The database reference's object below uses the same place.
      if (i == 0) first = start + 8;
      previous_size = rounded;
      uint32_t owner = 0, value = 0;
      // A clause with a number in the reference table is noted even if nothing has used it so far,
      // since a later clause may. assemble drops the entries that remain without a use.
      if (uint32_t number = table_lookup(c, &owner, &value)) {
        WDbref& d = dbrefs_[c];
        d.number = number;
        d.object = start + 8;
        d.owner = rec;
      }
    }
    WProc& q = proc(rec);
    q.first = 0;
    q.second = first;
  }

  // Copies a stored term word by word, replacing atoms, functors, procedures and database
  // references by chain uses. Each word read gives one word written, so distances inside the term
  // stay valid.
  void stored_term(Addr at, Addr end) {
    bool procedure_next = false;
    while (at + 4 <= end) {
      uint32_t w = word(at);
      uint32_t offset = data_.size();
      at += 4;
      if (Addr pred_ref = bound_goal_procedure(w, at, end)) {
        // A body goal bound to its procedure: the procedure's address, held
        // as two small integers, travels as a procedure use in the first of
        // them (the loader puts the new address back into both).
        data_.u32(w + 2 < VOF_LITERAL_ATOM_LIMIT ? w : functor(w + 2, offset, false));
        // The functor cell has taken the word at offset, so this use lies four bytes further on.
        data_.u32(procedure(pred_ref, offset + 4, false));
        data_.u32(make_small_int(0));
        at += 8;
        continue;
      }
      if (procedure_next) {
        procedure_next = false;
        Addr pred_ref = 0;
        // The word after a "$goal"/2 cell names a procedure in one of two forms: a distance from
        // the word itself, which is at - 4 because at has moved on, or the address as a small
        // integer. A word of neither form is handled as an ordinary one below.
        if (int32_t(w) < 0 && (w & 3) == 2) pred_ref = decode_self_relative(at - 4);
        else if ((w & 7) == 3) pred_ref = uint32_t(int32_t(w) >> 3);
        if (pred_ref) {
          data_.u32(procedure(pred_ref, offset, false));
          continue;
        }
      }
      switch (w & 7) {
        case 5: {  // a functor cell
          // Adding 2 turns the cell's tag 5 into tag 7, which gives the functor word that the
          // tables are keyed by.
          uint32_t f = w + 2;
          if (functor_arity(f) == 2 && ((f & 0xFFFFFF) == ATOM_GOAL_WORD ||
                                        atom_text(f & 0xFFFFFF) == "$goal"))
            procedure_next = true;
          data_.u32((f & 0xFFFFFF) < VOF_LITERAL_ATOM_LIMIT ? w : functor(f, offset, false));
          continue;
        }
        case 7:
          data_.u32(constant(w, offset, false));
          continue;
        default:
          break;
      }
      data_.u32(w);
      // A negative word with its two low bits clear is followed by a box. It is copied whole here,
      // since its payload would otherwise be taken for tagged words and changed.
      if (int32_t(w) < 0 && (w & 3) == 0 && at + 4 <= end) at += box(data_, at, false);
    }
  }

  static std::string atom_text(uint32_t a) { return std::string(atom_cstring(a), atom_length(a)); }

  // The procedure of a stored body goal bound_goal_functor() names, when the
  // functor cell w at at - 4 is followed by the two halves of a procedure's
  // address; else 0.
  static Addr bound_goal_procedure(uint32_t w, Addr at, Addr end) {
    if ((w & 7) != 5 || w + 2 != bound_goal_functor() || at + 8 > end) return 0;
    uint32_t high = word(at), low = word(at + 4);
    if (!is_small_int(high) || !is_small_int(low)) return 0;
    // The halves join to the address: 0x12 and 0x3456 give 0x123456. A half outside 0 to 0xFFFF
    // cannot come from an address.
    int32_t h = small_int_value(high), l = small_int_value(low);
    if (h < 0 || h > 0xFFFF || l < 0 || l > 0xFFFF) return 0;
    Addr pred_ref = Addr(h) << 16 | Addr(l);
    if (pred_ref < ARENA_FIRST + PRED_REF_OFFSET || pred_ref % 4 != 0) return 0;
    Addr record = record_of(pred_ref);
    const ProcRecord& r = proc_record(record);
    // Looking the procedure up by its own name, arity and module must lead back to the same
    // record; otherwise the two integers are plain data that only resemble an address.
    if (find_proc(r.key & 0xFFFFFF, functor_arity(r.key), r.module, 0) != record) return 0;
    return pred_ref;
  }

  // ---- the tables and the relocation area ------------------------------------------------

  void assemble(std::vector<uint8_t>* out, const std::string& prefix);
};


// Eight entries share a group of four bytes, one byte for each plane, with the first entry in the
// top bit. Entry 10 in plane 2 is byte (10 / 8) * 4 + 2 = 6, bit 0x80 >> 2 = 0x20. The bitmap
// grows as needed.
void set_plane(std::vector<uint8_t>& bitmap, uint32_t entry, int plane) {
  size_t at = (entry / 8) * 4 + size_t(plane);
  if (bitmap.size() <= at) bitmap.resize(at + 1, 0);
  bitmap[at] |= uint8_t(0x80u >> (entry % 8));
}

uint32_t round4(uint32_t n) { return (n + 3) & ~3u; }

std::string text_of(uint32_t a) { return std::string(atom_cstring(a), atom_length(a)); }

// Lays out the tables and joins the sections. The steps depend on each other: reference entries
// set dbref_head before the procedure area reads it, late names are registered before the strings
// are made, and the procedure area adds to the atoms' text chains before the atom block records
// their heads.
void Writer::assemble(std::vector<uint8_t>* out, const std::string& prefix) {
  const uint32_t code_bytes = code_.size(), data_bytes = data_.size();

  // Module table.
  Area modtab;
  if (!module_builder.empty()) {
    modtab.u32(0);
    for (const ModuleNode& m : module_builder) {
      modtab.align4();
      uint32_t start = modtab.size();
      modtab.u32(0);
      modtab.u32(uint32_t(m.exports.size()));
      modtab.u32(uint32_t(m.metas.size()));
      modtab.text(m.name);
      for (const auto& e : m.exports) modtab.text(e.first), modtab.u8(uint8_t(e.second));
      for (const ModuleNode::Meta& d : m.metas) {
        modtab.text(d.name);
        modtab.u8(uint8_t(d.specs.size()));
        for (const std::string& t : d.specs) modtab.text(t);
      }
      // The module's length counts from its own length word and leaves out the fill before the
      // next module.
      modtab.set32(start, modtab.size() - start);
    }
    modtab.set32(0, modtab.size());
    pad64(modtab);
  }

  // Database references that the saved code or data uses, by number; the
  // entries of one procedure are linked back through their words 3.
  std::vector<std::pair<uint32_t, Addr>> order;
  // References that no saved code or term uses are left out. The rest are sorted by number, and
  // the position after sorting fixes each entry's place in the table.
  for (auto& [key, d] : dbrefs_)
    if (d.chains.text || d.chains.data) order.push_back({d.number, key});
  std::sort(order.begin(), order.end());
  Area dbtab;
  for (uint32_t i = 0; i < order.size(); ++i) {
    WDbref& d = dbrefs_[order[i].second];
    int32_t link = 0;
    auto owner = procs_.find(d.owner);
    if (d.object && owner != procs_.end()) {
      WProc& p = owner->second;
      // Entries are 16 bytes long, and the link is the distance back to the procedure's previous
      // entry. If entries 1 and 4 belong to one procedure, entry 4 holds 16 - 64 = -48, and entry
      // 1 holds 0.
      if (p.dbref_head) link = int32_t(16 * (p.dbref_head - 1)) - int32_t(16 * i);
      p.dbref_head = i + 1;
    } else {
      // Without a saved clause the entry has no object and joins no procedure's list.
      d.object = 0;
    }
    dbtab.u32(d.chains.text);
    dbtab.u32(d.chains.data);
    dbtab.u32(d.object);
    dbtab.u32(uint32_t(link));
  }
  pad64(dbtab);

  // The names of the file records and of the foreign references are atoms
  // of the file too: they are listed before the atom strings are laid out.
  for (uint32_t number : file_order_)
    if (uint32_t w = file_name_atom(number); w >= VOF_LITERAL_ATOM_LIMIT) atom(w);
  for (const WForeign& f : foreign_)
    if (f.name >= VOF_LITERAL_ATOM_LIMIT) atom(f.name);

  // Atom strings: the atoms bound through chains, by text.
  std::vector<std::pair<std::string, uint32_t>> named;
  for (auto& [w, a] : atoms_)
    if (w >= VOF_LITERAL_ATOM_LIMIT) named.push_back({text_of(w), w});
  // The atom block below walks this same sorted list, so the nth string belongs to the nth atom.
  // Both must keep to one order.
  std::sort(named.begin(), named.end());
  Area strings;
  for (auto& [t, w] : named) {
    strings.u16(uint16_t(t.size()));
    strings.text(t);
    // Keeps each string record an even number of bytes: the length takes 2, the text its size and
    // the closing zero 1, so a text of even length needs one more.
    if (t.size() % 2 == 0) strings.u8(0);
  }
  pad64(strings);

  // Procedure area. Uses there hold the previous use's place itself.
  Area area;
  // Places in this area are counted on from the end of the code, so the text chain runs through
  // both. With 640 code bytes and a last use at 100, a use 8 bytes into the area stores 100 and
  // the head becomes 648.
  auto area_use = [&](uint32_t& head) {
    uint32_t place = code_bytes + area.size();
    area.u32(head);
    head = place;
  };
  auto atom_use = [&](uint32_t w) {
    if (w < VOF_LITERAL_ATOM_LIMIT) area.u32(w);
    else area_use(atom(w).chains.text);
  };
  for (uint32_t number : file_order_) {
    atom_use(file_name_atom(number));
    area.u32(files_[number]);
  }
  // A zero word ends the file records; another ends the foreign references below.
  area.u32(0);
  // References of one name come out next to each other, and the stable sort keeps them in the
  // order in which the code was written.
  std::stable_sort(foreign_.begin(), foreign_.end(), [](const WForeign& a, const WForeign& b) {
    return text_of(a.name) < text_of(b.name);
  });
  for (const WForeign& f : foreign_) {
    atom_use(f.name);
    area.u32(f.code_offset);
  }
  area.u32(0);
  std::vector<uint8_t> bitmap;
  for (uint32_t i = 0; i < proc_order_.size(); ++i) {
    WProc& p = procs_[proc_order_[i]];
    ProcRecord& r = proc_record(p.record);
    if ((r.key & 0xFFFFFF) < VOF_LITERAL_ATOM_LIMIT) area.u32(r.key);
    else area_use(atom(r.key).functors[functor_arity(r.key)].chains.text);
    atom_use(r.module);
    // The optional words of an entry have no labels: the bits set in the bitmap planes tell which
    // are present. They must follow in this order: details, text head, data head, reference list.
    // A procedure that is only called has no details.
    if (p.defined && (p.flags & (0x13 | PROC_DECLARED))) {
      set_plane(bitmap, i, PROC_PLANE_DETAILS);
      area.u32(p.first);
      area.u32(p.second);
      area.u16(p.flags);
      area.u16(p.file_id);
    }
    if (p.chains.text) set_plane(bitmap, i, PROC_PLANE_TEXT), area.u32(p.chains.text);
    if (p.chains.data) set_plane(bitmap, i, PROC_PLANE_DATA), area.u32(p.chains.data);
    // The place of word 3, the link, in the procedure's last reference entry: a dbref_head of 5
    // means entry 4, so 16 * 4 + 12 = 76.
    if (p.dbref_head) set_plane(bitmap, i, PROC_PLANE_DBREF), area.u32(16 * (p.dbref_head - 1) + 12);
  }
  const uint32_t count = uint32_t(proc_order_.size());
  // Room of one byte for each procedure, the count made even and then rounded up to 64: 65
  // procedures give 128 bytes. The next line raises it if the planes written need more.
  uint32_t bitmap_bytes = count ? (((count + 1) & ~1u) + 62) & ~63u : 0;
  bitmap_bytes = std::max(bitmap_bytes, vof_round_up(uint32_t(bitmap.size())));
  bitmap.resize(bitmap_bytes, 0);
  pad64(area);

  // Atom block: list 0 is empty; list 1 holds the named atoms, each with
  // its functors.
  std::vector<uint8_t> flags, arities;
  Area heads;
  uint32_t entry = 0, functors = 0;
  set_plane(flags, entry++, ATOM_PLANE_END);
  for (auto& [t, w] : named) {
    WAtom& a = atoms_[w];
    set_plane(flags, entry, ATOM_PLANE_ATOM);
    if (a.chains.text) set_plane(flags, entry, ATOM_PLANE_TEXT), heads.u32(a.chains.text);
    if (a.chains.data) set_plane(flags, entry, ATOM_PLANE_DATA), heads.u32(a.chains.data);
    ++entry;
    for (auto& [arity, f] : a.functors) {
      arities.push_back(uint8_t(arity));
      ++functors;
      if (f.chains.text) set_plane(flags, entry, ATOM_PLANE_TEXT), heads.u32(f.chains.text);
      if (f.chains.data) set_plane(flags, entry, ATOM_PLANE_DATA), heads.u32(f.chains.data);
      ++entry;
    }
  }
  set_plane(flags, entry++, ATOM_PLANE_END);
  // One byte for each atom and functor and for the two end marks, rounded up to a multiple of 4:
  // 10 entries give 12 bytes. The size actually filled is taken if it is larger.
  uint32_t flag_bytes = std::max((((functors + uint32_t(named.size()) + 3) | 1) + 1) & ~3u, round4(uint32_t(flags.size())));
  flags.resize(flag_bytes, 0);
  uint32_t arity_bytes = round4(uint32_t(arities.size()));
  arities.resize(arity_bytes, 0);
  VofSubHeader sub{};
  sub.procedure_bitmap_bytes = bitmap_bytes;
  sub.procedure_area_bytes = area.size();
  sub.atom_flag_bytes = flag_bytes;
  sub.arity_bytes = arity_bytes;
  sub.chain_head_bytes = heads.size();
  sub.atom_block_bytes = vof_round_up(flag_bytes + arity_bytes + heads.size());

  VofHeader h{};
  std::memcpy(h.magic, "VOF", 4);
  const uint8_t line_end[4] = {12, 13, 10, 0};
  std::memcpy(h.line_end, line_end, 4);
  h.version = VOF_VERSION;
  h.format_marker = VOF_FORMAT_MARKER;
  h.byte_order = VOF_BYTE_ORDER;
  h.word4 = 1;
  h.atom_count = uint32_t(named.size());
  h.procedure_count = count;
  h.module_count = uint32_t(module_builder.size());
  h.file_count = uint32_t(file_order_.size());
  h.module_table_bytes = modtab.size();
  h.code_bytes = code_bytes;
  h.data_bytes = data_bytes;
  h.atom_string_bytes = strings.size();
  h.writer = VOF_WRITER_ENGINE;
  h.dbref_count = uint32_t(order.size());
  h.dbref_bytes = dbtab.size();
  h.foreign_ref_count = uint32_t(foreign_.size());
  // This call also fills the two dependency counts in the header, so it has to come before the
  // header is appended.
  std::vector<uint8_t> dependencies = save_dependency_area(&h.vof_dependency_count, &h.object_dependency_count);
  h.dependency_bytes = vof_round_up(uint32_t(dependencies.size()));
  dependencies.resize(h.dependency_bytes, 0);

  std::vector<uint8_t>& f = *out;
  f.assign(prefix.begin(), prefix.end());
  auto append = [&](const void* p, size_t n) {
    f.insert(f.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  // The header holds section sizes and no offsets, so a reader finds a section by adding up the
  // sizes before it. The order of these calls is therefore part of the format.
  append(&h, sizeof h);
  append(modtab.bytes.data(), modtab.size());
  append(code_.bytes.data(), code_.size());
  append(data_.bytes.data(), data_.size());
  append(dbtab.bytes.data(), dbtab.size());
  append(dependencies.data(), dependencies.size());
  append(strings.bytes.data(), strings.size());
  append(&sub, sizeof sub);
  append(bitmap.data(), bitmap.size());
  append(area.bytes.data(), area.size());
  size_t at = f.size();
  append(flags.data(), flags.size());
  append(arities.data(), arities.size());
  append(heads.bytes.data(), heads.size());
  // Fills the atom block up to the rounded size that the sub-header gives for it.
  f.resize(at + sub.atom_block_bytes, 0);
}

bool module_in_builder(uint32_t module) {
  for (const ModuleNode& m : module_builder)
    if (m.name == text_of(module)) return true;
  return false;
}

// Module words from 31 to 126 are treated as fixed; procedures_to_save makes an exception for 111.
bool module_word_fixed(uint32_t m) { return m >= 31 && m <= 126; }

void clean_up_hook() { V9002260(); }

}  // namespace
}  // namespace vr

namespace vr {

// The file names wait in file_names until the save is written: an atom
// collection meanwhile keeps them.
void mark_writer_file_names() {
  for (const auto& [number, name] : file_names) atom_gc_mark_word(name);
}

void set_writer_file_name(uint32_t number, uint32_t name_atom) {
  static bool added = false;
  // The scanner is registered once; if registering fails, the next call tries again.
  if (!added) added = add_atom_root_scanner(mark_writer_file_names);
  file_names[number] = name_atom;
}

// The tables of saved_state_copy that hold clauses: every kind of save
// carries them.
void add_saved_state_copies(std::vector<Addr>* out) {
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END; r = next_proc_record(r)) {
    const ProcRecord& p = proc_record(r);
    if (p.module != SAVED_STATE_COPY_MODULE || !holds_clause_records(p.flags)) continue;
    if (p.clause_code == no_clauses_code() || p.clause_code == chain_sentinels.no_clauses_code ||
        p.clause_code == undefined_code())
      continue;
    // The list may already hold the procedure, for one because SAVE_LISTED named it. A second
    // entry would write its clauses twice.
    if (std::find(out->begin(), out->end(), r) == out->end()) out->push_back(r);
  }
}

// Chooses the procedures by kind of save: the given list, the modules described in module_builder,
// or what belongs to the user's program. The builder must be filled before a SAVE_MODULES save, or
// no procedure but the table copies is found.
std::vector<Addr> procedures_to_save(int32_t type) {
  std::vector<Addr> out;
  if (type == SAVE_LISTED) {
    // The list is made of two-word cells, the record and then the next cell; it ends at 0 or -1.
    for (Addr n = save_lists().saved_procedures; n != Addr(-1) && n != 0; n = word(n + 4)) out.push_back(word(n));
    add_saved_state_copies(&out);
    return out;
  }
  uint32_t messages = atom_from_cstring("VU_messages");
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END; r = next_proc_record(r)) {
    const ProcRecord& p = proc_record(r);
    unsigned kind = p.flags & PROC_KIND_MASK;
    bool declared = kind == 0 && (p.flags & (PROC_MULTIFILE | PROC_DECLARED));
    if (type == SAVE_MODULES) {
      if (module_in_builder(p.module) && (kind != 0 || declared))
        out.push_back(r);
      continue;
    }
    // The copies are skipped here because they are added once after the loop.
    if (p.module == SAVED_STATE_COPY_MODULE) continue;
    if (p.module == messages) continue;
    bool user_module = p.module == 111 || !module_word_fixed(p.module);
    // Static code that is already part of the image is not saved again. Declared procedures are
    // taken from whatever module they are in, the two skipped above excepted.
    if ((kind == PROC_KIND_STATIC && user_module && !(p.flags & PROC_IN_IMAGE)) || declared ||
        (holds_clause_records(p.flags) && user_module))
      out.push_back(r);
  }
  add_saved_state_copies(&out);
  return out;
}

// Returns 0 or an errno value, and sets *what only on failure. The image is built completely
// before a file is opened, so a clause that cannot be translated leaves the disk untouched.
int write_vof_file(int32_t type, const std::vector<Addr>& procedures, const std::string& path,
                   const std::string& prefix, const char** what) {
  Writer w(type);
  std::vector<uint8_t> bytes;
  if (!w.write(procedures, &bytes, prefix)) {
    std::fflush(stdout);
    std::fputs(w.error().c_str(), stderr);
    *what = "unknown instruction";
    return EINVAL;
  }
  // A temporary file beside the target, renamed over it when complete.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *what = "open";
    return errno;
  }
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. A return
    // of 0 counts as EIO, or the loop would not end.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      *what = "write";
      break;
    }
    done += size_t(n);
  }
  // The mask can be read only by setting it, so it is set to 0 and put back at once. It is needed
  // because mkstemp creates the file for its owner alone, whatever the mask.
  mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t mode = (prefix.empty() ? 0666 : 0777) & ~mask;
  // A file with a program in front must be runnable even if the mask takes the execute right away.
  // With mask 0177 the mode is 0600 and becomes 0700; group and others get the right where they
  // may read.
  if (!prefix.empty() && !(mode & S_IXUSR)) {
    mode |= S_IXUSR;
    if (mode & S_IRGRP) mode |= S_IXGRP;
    if (mode & S_IROTH) mode |= S_IXOTH;
  }
  // The steps from here on keep the first error, and the file is closed even after one. The rename
  // happens only if all went well, so a failed save leaves an existing target as it was.
  if (!error && ::fchmod(fd, mode) != 0) error = errno, *what = "chmod";
  if (::close(fd) != 0 && !error) error = errno, *what = "close";
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno, *what = "rename";
  if (error) ::unlink(temp.c_str());
  return error;
}

}  // namespace vr

using namespace vr;

extern "C" void V9002695() { module_builder.clear(); }

extern "C" void V9002724(const char* name, uint32_t id, int32_t exports) {
  ModuleNode m;
  m.name = name ? name : "";
  m.id = id;
  m.exports.reserve(size_t(std::max(exports, 0)));
  module_builder.push_back(std::move(m));
}

extern "C" void V9002721(const char* name, int32_t arity) {
  if (module_builder.empty()) return;
  module_builder.back().exports.push_back({name ? name : "", arity});
}

extern "C" void V9002722(const char* name, int32_t count) {
  // With no module open, an unnamed one is begun to hold the declaration, whereas V9002721 ignores
  // the call in that case.
  if (module_builder.empty()) module_builder.push_back(ModuleNode{});
  module_builder.back().metas.push_back({name ? name : "", {}});
  module_builder.back().metas.back().specs.reserve(size_t(std::max(count, 0)));
}

extern "C" void V9002723(const char* spec) {
  if (module_builder.empty() || module_builder.back().metas.empty()) return;
  module_builder.back().metas.back().specs.push_back(spec ? spec : "");
}

// Writes the save from what the earlier calls collected. The interrupt hook is set first, so that
// an interrupt clears that state. The function does not clear it itself, neither on success nor on
// an error: V9002260 does, and also removes the hook.
extern "C" void V9002725(int32_t type, uint32_t path) {
  add_interrupt_hook(clean_up_hook);
  // Raising an error leaves this frame without running destructors: the
  // names live in the inner block, which has ended when an error is raised.
  bool path_too_long = false;
  int error = 0;
  {
    std::string target(atom_cstring(path), atom_length(path));
    std::string prefix;
    // Only SAVE_PROGRAM can put a program in front of the image; without one the prefix stays
    // empty and the file is not made executable.
    const char* program = type == SAVE_PROGRAM ? V9002673() : nullptr;
    if (program && !saved_state_prefix(program, &prefix)) {
      path_too_long = true;
    } else {
      const char* what = "";
      error = write_vof_file(type, procedures_to_save(type), target, prefix, &what);
    }
  }
  if (path_too_long) raise_error(ERROR_SAVE_RESTORE, 0, atom_from_cstring("Prolog path too long."), 0, 0);
  if (error) {
    // The clean-up at the end of the inner block may have changed errno, so the saved value is put
    // back before the error is raised.
    errno = error;
    raise_errno_error(2, atom_from_cstring("file"));
  }
}

// Ends a save by dropping what was collected for it. It also runs as the interrupt hook through
// clean_up_hook, and must remove the same function that V9002725 added.
extern "C" void V9002260() {
  module_builder.clear();
  clear_save_dependencies();
  file_names.clear();
  release_save_lists();
  remove_interrupt_hook(clean_up_hook);
}
