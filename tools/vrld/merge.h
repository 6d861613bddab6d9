// Merging VOF files into the link state: the sections of one input laid
// after those merged before, its symbols joined with theirs, its procedure
// definitions compared with theirs (multifile clause chains joined).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link_state.h"
#include "toollib/vof_file.h"

namespace vr::vrld {

// Reads and checks a whole VOF file. 0 or the status (also in the error cell).
int32_t read_vof_input(const std::string& name, tool::VofFile* file);

// Merges a file read by read_vof_input. Its VOF dependencies are appended
// to deps_out, its object dependencies to the state's object dependency
// list. With hide, the procedures it defines are locked. 0 or 3.
int32_t merge_vof_file(LinkState& s, const tool::VofFile& file, bool hide,
                       std::vector<QueueNode>* deps_out);

// ---- clause chains (clause_chains.cc) ----

// The segment helpers the chain rules use (bounds-checked: a place outside
// the segment reads 0 and is not written).
uint32_t read32(const std::vector<uint8_t>& seg, uint32_t at);
uint16_t read16(const std::vector<uint8_t>& seg, uint32_t at);
void write32(std::vector<uint8_t>& seg, uint32_t at, uint32_t value);
void write16(std::vector<uint8_t>& seg, uint32_t at, uint16_t value);

// Joins two multifile definitions of a procedure; reports the conflicts.
void merge_definition(LinkState& s, uint32_t proc, uint32_t first, uint32_t last, uint16_t flags,
                      uint16_t file, const std::vector<uint32_t>& file_table);
// Collects the source-file numbers of a clause chain into the procedure's
// list, rewriting each clause's number through the input's file table.
void collect_file_numbers(LinkState& s, uint32_t proc, bool dynamic, uint32_t start,
                          const std::vector<uint32_t>& file_table, std::set<uint16_t>* into);
// Appends the static chain F2..L2 to F1..L1; returns the new last element.
uint32_t append_static_chain(LinkState& s, uint32_t f1, uint32_t l1, uint32_t arity, uint32_t f2,
                             uint32_t l2);
// Appends the dynamic chain whose first clause pointer is b to the one of a.
void append_dynamic_chain(LinkState& s, uint32_t a, uint32_t b);

}  // namespace vr::vrld
