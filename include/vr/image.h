// The image interface between an executable and the engine: the cells in
// which the executable hands over its linked image, the formats of the
// image's start-up tables, the patchable installation-path block, and the
// linked-image container from which an executable copies its sections into
// the arena before start-up.
//
// An image is laid out for fixed arena addresses: its code area and its data
// area are copied byte for byte to the addresses they were made for, and every
// address inside them (records, tables, PSEUDO, code operands) is an arena
// offset. The image's code carries the opcodes of one instruction table; the
// image names that table by its fingerprint and the engine refuses an image
// made for another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vr/pseudo.h"  // PSEUDO and its image cell V9PSEUDO_ptr

extern "C" {

// ---- image cells: stored by the executable before _VR_initialize ----------------------
// Arena addresses, 0 until set.
extern uint32_t V9LOTEXT_ptr;       // start of the linked code area
extern uint32_t V9HITEXT_ptr;       // last word of the linked code area
extern uint32_t V9LODATA_ptr;       // start of the linked data area
extern uint32_t V9HIDATA_ptr;       // end of the linked data area
extern uint32_t V9MFile_ptr;        // the MFile table
extern uint32_t V9FileAtoms_ptr;    // the FileAtoms table
extern uint32_t V9Dbrefs_ptr;       // the Dbrefs table
extern uint32_t V9ForeignSyms_ptr;  // the ForeignSyms table
extern uint32_t V9003789;           // the patchable installation-path block
// Executable kind: 1 development system, 2 runtime system, 0 the only kind
// that accepts the boot start mode.
extern int32_t V9002826;
// Fingerprint of the instruction table the image's code was made for,
// copied from the image's data like the executable kind.
extern uint32_t V9IMAGE_fingerprint;

// ---- engine entries the executable calls, in this order ---------------------------------
void V9003787(void);                        // installation paths from V9003789
void V9003785(void);                        // interrupt bridge (vr/interrupts.h)
int _VR_initialize(int argc, char** argv);  // start the engine once
int VR_action(int action);                  // 3: close the system down
}

namespace vr {

// Executable kinds.
enum ExecutableKind : int32_t {
  EXECUTABLE_BOOT = 0,
  EXECUTABLE_DEVELOPMENT = 1,
  EXECUTABLE_RUNTIME = 2,
};

constexpr int VR_ACTION_EXIT = 3;  // VR_action(3): the orderly exit

// ---- the patchable installation-path block -------------------------------------------------
// Five NUL-terminated fields, each behind the marker "VVVVVV", so that an
// installer can find and overwrite them in the executable file.
constexpr uint32_t PATH_BLOCK_BYTES = 568;
constexpr char PATH_MARKER[] = "VVVVVV";
constexpr uint32_t PATH_MARKER_BYTES = 6;
constexpr uint32_t INSTALLATION_PATHS = 5;
constexpr uint32_t PATH_FIELD_OFFSET[INSTALLATION_PATHS] = {6, 169, 332, 495, 534};
constexpr uint32_t PATH_FIELD_BYTES[INSTALLATION_PATHS] = {157, 157, 157, 33, 34};
static_assert(PATH_FIELD_OFFSET[4] + PATH_FIELD_BYTES[4] == PATH_BLOCK_BYTES);
static_assert(PATH_FIELD_OFFSET[1] ==
              PATH_FIELD_OFFSET[0] + PATH_FIELD_BYTES[0] + PATH_MARKER_BYTES);

// ---- the start-up tables (all words 32-bit, 4-byte aligned) ------------------------------
// FileAtoms: word 0 = N, the number of words of the table with itself
//   (number of linked source files + 1); word k = the AtomWord of source file
//   k, for k = 1 .. N-1.
// MFile: word 0 = the table's size in bytes, word 1 = the number of entries;
//   then per multifile procedure the address of its ProcRecord, the numbers
//   of the source files that contribute clauses (at least one) and -1.
// Dbrefs: word 0 = the number of pairs; then (object address, value) pairs.
// ForeignSyms: (name AtomWord, address) pairs ended by a 0 name word; the
//   name's text begins with the C compiler's "_" prefix.
constexpr uint32_t MFILE_END_OF_FILES = 0xFFFFFFFF;

// The fixed block of sentinel code that stands right before PSEUDO
// (vr/pseudo.h).
constexpr uint32_t FIXED_BLOCK_BYTES = 88;

// ---- the linked-image container ------------------------------------------------------------
// What an executable carries: this header, then the code area's bytes, then
// the data area's bytes. Every address field is an arena address.
struct LinkedImageHeader {
  char magic[8];          // "VRIMAGE" and a NUL
  uint32_t header_bytes;  // sizeof(LinkedImageHeader)
  uint32_t text_base;     // where the code area goes (64 KB aligned)
  uint32_t text_bytes;
  uint32_t data_base;  // where the data area goes (64 KB aligned)
  uint32_t data_bytes;
  // The image symbols, as set_image_cells stores them.
  uint32_t lotext, hitext, lodata, hidata;
  uint32_t mfile, file_atoms, dbrefs, foreign_syms, pseudo;
  uint32_t path_block;        // the installation-path block
  uint32_t kind_word;         // the executable kind word
  uint32_t fingerprint_word;  // the instruction-table fingerprint word
};
static_assert(sizeof(LinkedImageHeader) == 76);
static_assert(offsetof(LinkedImageHeader, text_base) == 12);
static_assert(offsetof(LinkedImageHeader, lotext) == 28);
static_assert(offsetof(LinkedImageHeader, fingerprint_word) == 72);

constexpr char LINKED_IMAGE_MAGIC[8] = {'V', 'R', 'I', 'M', 'A', 'G', 'E', 0};

}  // namespace vr
