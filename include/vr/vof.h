// The VOF object-file format: the records every writer lays out and every
// reader (the engine's loader, the compiler back end, the link editor, the
// converter and the lister) expects, and the status codes with which all of
// them report.
//
// A VOF file is a sequence of sections, each a multiple of 64 bytes long:
// an optional 256-byte saved-state prefix, the 128-byte header, the module
// table, the code area, the data area, the db-reference table, the dependency
// area, the atom strings, the 64-byte relocation sub-header, the procedure
// bitmap, the procedure area and the atom block. Offsets inside a file are
// byte offsets; words are 32-bit, half-words 16-bit, in the byte order of the
// writer (little-endian for every writer of this system).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vr/term.h"  // the VOF box headers

namespace vr {

// ---- constants of the format ---------------------------------------------------

constexpr uint32_t VOF_BLOCK = 64;                // section alignment and length unit
constexpr uint32_t VOF_HEADER_BYTES = 128;
constexpr uint32_t VOF_PREFIX_BYTES = 256;        // saved-state script before the header
constexpr uint32_t VOF_SUB_HEADER_BYTES = 64;     // relocation sub-header
constexpr uint16_t VOF_VERSION = 71;              // versions 72 and above are refused
constexpr uint16_t VOF_FORMAT_MARKER = 1;
constexpr uint32_t VOF_BYTE_ORDER = 0x01020304;   // as the writer stored it
constexpr uint32_t VOF_BYTE_ORDER_SWAPPED = 0x04030201;
constexpr uint32_t VOF_WRITER_ENGINE = 1;         // header word 17 of files the engine wrote
constexpr uint32_t VOF_WRITER_COMPILER = 0;       // vrc and vrld

// Atom words below this are the same in every engine and stand in files as
// literals; atoms from this word up are bound through relocation chains.
constexpr uint32_t VOF_LITERAL_ATOM_LIMIT = 120;

// Box headers in VOF files (in place of the in-memory HeapBox headers) are
// VOF_BOX_INTEGER (one word follows), VOF_BOX_FLOAT (an IEEE double follows)
// and VOF_BOX_DBREF (a chain entry and -1 follow), defined in vr/term.h.

// Virtual opcodes the format itself relies on (instruction number doubled).
constexpr uint16_t VOF_VOP_SKIP_HEADER = 48;
constexpr uint16_t VOF_VOP_SWITCH_REENTER = 62;
constexpr uint16_t VOF_VOP_SWITCH_ON_FIRST_ARG = 622;
constexpr uint16_t VOF_VOP_DYNAMIC_SWITCH = 726;
constexpr uint16_t VOF_VOP_DYNAMIC_CLAUSE = 748;
constexpr uint16_t VOF_VOP_BOX_BLOCK = 2022;
constexpr uint16_t VOF_VOP_CLAUSE_END = 2024;

// ---- the header ---------------------------------------------------------------------

// The 128-byte VofHeader (32 words). Readers name the words by number as
// well; vof_header_word() gives word n.
struct VofHeader {
  char magic[4];                     // 0: "VOF" and a NUL
  uint8_t line_end[4];               // 1: form feed, carriage return, line feed, NUL
  uint16_t version;                  // 2: 71
  uint16_t format_marker;            //    1
  uint32_t byte_order;               // 3: 0x01020304
  uint32_t word4;                    // 4: 1
  uint32_t word5;                    // 5: 0
  uint32_t vof_dependency_count;     // 6
  uint32_t object_dependency_count;  // 7
  uint32_t atom_count;               // 8: atoms in the atom strings
  uint32_t procedure_count;          // 9
  uint32_t module_count;             // 10
  uint32_t file_count;               // 11: file records
  uint32_t module_table_bytes;       // 12
  uint32_t code_bytes;               // 13
  uint32_t data_bytes;               // 14
  uint32_t dependency_bytes;         // 15
  uint32_t atom_string_bytes;        // 16
  uint32_t writer;                   // 17: 1 engine, 0 vrc and vrld
  uint32_t dbref_count;              // 18
  uint32_t dbref_bytes;              // 19
  uint32_t foreign_ref_count;        // 20
  uint32_t code_padding;             // 21: zero bytes at the end of the code area
  uint32_t data_padding;             // 22
  uint32_t code_first_filler;        // 23: code offset of the first filler word, 0 none
  uint32_t data_first_filler;        // 24
  uint32_t unused[7];                // 25-31: 0
};
static_assert(sizeof(VofHeader) == VOF_HEADER_BYTES);
static_assert(offsetof(VofHeader, version) == 8);
static_assert(offsetof(VofHeader, format_marker) == 10);
static_assert(offsetof(VofHeader, byte_order) == 12);
static_assert(offsetof(VofHeader, vof_dependency_count) == 24);
static_assert(offsetof(VofHeader, procedure_count) == 36);
static_assert(offsetof(VofHeader, module_table_bytes) == 48);
static_assert(offsetof(VofHeader, code_bytes) == 52);
static_assert(offsetof(VofHeader, atom_string_bytes) == 64);
static_assert(offsetof(VofHeader, writer) == 68);
static_assert(offsetof(VofHeader, dbref_bytes) == 76);
static_assert(offsetof(VofHeader, code_first_filler) == 92);
static_assert(offsetof(VofHeader, data_first_filler) == 96);
static_assert(offsetof(VofHeader, unused) == 100);

// The 64-byte relocation sub-header after the atom strings (16 words).
struct VofSubHeader {
  uint32_t procedure_bitmap_bytes;  // 0
  uint32_t procedure_area_bytes;    // 1: a multiple of 64
  uint32_t atom_flag_bytes;         // 2: the arity bytes start here
  uint32_t arity_bytes;             // 3: the chain heads start at word 2 + word 3
  uint32_t chain_head_bytes;        // 4: 4 per chain head
  uint32_t atom_block_bytes;        // 5
  uint32_t unused[10];              // 6-15: 0
};
static_assert(sizeof(VofSubHeader) == VOF_SUB_HEADER_BYTES);
static_assert(offsetof(VofSubHeader, atom_block_bytes) == 20);

// ---- code area ----------------------------------------------------------------------

// The chain header of a static clause block (VofClauseBlock); the clause's
// instructions follow at offset 8.
struct VofClauseHead {
  uint16_t chain_opcode;  // virtual opcode: try/retry/trust form, skip_header, switch_on_first_arg
  uint16_t size;          // bytes up to and including the source-file half-word
  int32_t link;           // distance to the next block of the chain, 0 for the last
};
static_assert(sizeof(VofClauseHead) == 8);

// A block that opens first-argument indexing; its sub-chain follows at 36.
struct VofSwitchBlock {
  VofClauseHead head;
  uint16_t reenter_opcode;  // virtual opcode of switch_reenter
  uint16_t arity;
  uint32_t mask;            // 0 in files
  uint32_t key_count;
  uint32_t first_offset;    // 36
  uint32_t end_offset;      // offset from this block to the end of its sub-chain
  int32_t ring;             // switch ring: distance to the next switch block of the ring
  uint32_t table;           // 0 in files
};
static_assert(sizeof(VofSwitchBlock) == 36);
static_assert(offsetof(VofSwitchBlock, ring) == 28);

// ---- data area ----------------------------------------------------------------------

struct VofDynClause {
  uint32_t size;      // record bytes
  int32_t previous;   // distance between the offsets 8 of this and the previous clause
  uint16_t opcode;    // virtual opcode of the clause's instruction
  uint16_t kind;      // dynamic_clause (748) or dynamic_switch (726)
  uint32_t birth;     // 0
  uint32_t death;     // 0x7FFFFFFF live, 0 erased
  int32_t next;       // distance to the next record, 0 for the last
};
static_assert(sizeof(VofDynClause) == 24);
constexpr uint32_t VOF_DEATH_LIVE = 0x7FFFFFFF;

struct VofDynIndex {
  VofDynClause clause;   // kind 726
  uint32_t zero;
  uint32_t entry_count;
  uint32_t first_clause;  // 44
  int32_t ring;           // ring of index blocks, between their words at offset 24
  uint32_t zero2;
};
static_assert(sizeof(VofDynIndex) == 44);
static_assert(offsetof(VofDynIndex, ring) == 36);

// ---- other sections -----------------------------------------------------------------

struct VofDbrefEntry {
  uint32_t text_chain;   // head of the uses in the code area, 0 none
  uint32_t data_chain;   // head of the uses in the data area, 0 none
  uint32_t object;       // data-area offset of offset 8 of the clause it names
  int32_t owner_link;    // distance back to word 3 of the owner's previous entry, 0 first
};
static_assert(sizeof(VofDbrefEntry) == 16);

// The fixed part of a ModuleTableRecord; the module name and its exports and
// meta-predicate declarations follow. Records start on 4-byte boundaries.
struct VofModuleRecordHead {
  uint32_t record_bytes;  // including this word
  uint32_t export_count;
  uint32_t meta_count;
};
static_assert(sizeof(VofModuleRecordHead) == 12);

// A file record and a foreign reference of the procedure area.
struct VofWordPair {
  uint32_t first;
  uint32_t second;
};
static_assert(sizeof(VofWordPair) == 8);

// Dependency entries: a kind byte, path codes and a 0 byte, the file
// specification and a NUL, optionally the byte 9, a directory and a NUL.
constexpr uint8_t VOF_DEPENDENCY_VOF = 1;
constexpr uint8_t VOF_DEPENDENCY_FROM = 9;

// Path codes: the aliases of a file specification, outermost first.
enum PathCode : uint8_t {
  PATH_VANTREL = 1,
  PATH_LIBRARY = 2,
  PATH_SYSTEM = 3,
  PATH_LANGUAGE = 4,
};
// The alias of a path code, or null for any other byte.
const char* path_code_alias(int code);

// Bit-planes of the procedure bitmap and the atom block: four bytes per eight
// entries, entry k owning bit 0x80 >> k of each byte.
enum ProcedurePlane { PROC_PLANE_DBREF = 0, PROC_PLANE_TEXT = 1, PROC_PLANE_DATA = 2, PROC_PLANE_DETAILS = 3 };
enum AtomPlane { ATOM_PLANE_END = 0, ATOM_PLANE_TEXT = 1, ATOM_PLANE_DATA = 2, ATOM_PLANE_ATOM = 3 };

inline bool vof_plane_bit(const uint8_t* bitmap, uint32_t entry, int plane) {
  return (bitmap[(entry / 8) * 4 + plane] & (0x80u >> (entry % 8))) != 0;
}

// ---- status codes ----------------------------------------------------------------

// The status of every VOF reader and tool, an index into one table of texts.
enum VofStatus : int32_t {
  VOF_OK = 0,
  VOF_ABORTED = 1,
  VOF_ALIGNMENT_ERROR = 2,
  VOF_BAD_FILE = 3,
  VOF_BAD_MAGIC = 4,
  VOF_CONVERSION_NEEDED = 5,
  VOF_BEING_CONVERTED = 6,
  VOF_FILE_DELETED = 7,
  VOF_PREMATURE_EOF = 8,
  VOF_EXTRANEOUS_ARGUMENT = 9,
  VOF_HAS_CLAUSES = 10,
  VOF_ILLEGAL_FILE_SPEC = 11,
  VOF_WRONG_CONTEXT = 12,
  VOF_REDECLARATION = 13,
  VOF_REDEFINITION = 14,
  VOF_FILE_MULTIPLY_LOADED = 15,
  VOF_ARGUMENT_MISSING = 16,
  VOF_FILE_NOT_FOUND = 17,
  VOF_NO_MEMORY = 18,
  VOF_NEEDS_MULTIFILE = 19,
  VOF_NOT_USED = 22,
  VOF_STATIC_TO_DYNAMIC = 23,
  VOF_DYNAMIC_TO_STATIC = 24,
  VOF_RECORD_FORMAT = 25,
  VOF_RELOAD_MULTIFILE = 26,
  VOF_TERMINATION_SIGNAL = 27,
  VOF_SILENT = 28,
  VOF_UNDEFINED = 29,
  VOF_SYSTEM_CALL = 30,
  VOF_UNKNOWN_OPTION = 31,
  VOF_USAGE = 32,
  VOF_WRONG_VERSION = 33,
  VOF_VMS_CALL = 34,
  VOF_MESSAGE = 35,
  VOF_MODULE_MULTIPLY_LOADED = 36,
  VOF_UNKNOWN_BYTE_ORDER = 37,
  VOF_MULTIPLE_O_FLAGS = 38,
  VOF_MISMATCHED_PARENS = 39,
  VOF_FILE_SPEC_SYNTAX = 40,
  VOF_UNDEFINED_SEARCH_PATH = 41,
  VOF_D_AND_E_FLAGS = 42,
};
constexpr int VOF_STATUS_COUNT = 43;

// The message of a status code; null for the codes without text (20, 21,
// 28, 32, 35) and for codes outside the table.
const char* vof_status_text(int status);

// ---- byte order -------------------------------------------------------------------

constexpr uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
constexpr uint32_t swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

inline uint32_t vof_header_word(const VofHeader& h, int n) {
  uint32_t w;
  std::memcpy(&w, reinterpret_cast<const unsigned char*>(&h) + 4 * n, 4);
  return w;
}

// Round up / down to a multiple of the 64-byte block.
constexpr uint32_t vof_round_up(uint32_t n) { return (n + VOF_BLOCK - 1) & ~(VOF_BLOCK - 1); }
constexpr uint32_t vof_round_down(uint32_t n) { return n & ~(VOF_BLOCK - 1); }

}  // namespace vr
