// The tables' installable services (see table_services.h) and the PSEUDO
// stand-in (pseudo_cells.h).
#include "memory/table_services.h"

#include <cstring>

#include "control/report.h"
#include "memory/alloc.h"
#include "memory/pseudo_cells.h"
#include "vr/libvr_streams.h"

namespace vr {

namespace {
CharClassOf char_class_lookup = nullptr;
ClauseOwnerOf clause_owner_lookup = nullptr;
InUseMarker in_use_marker = nullptr;
}  // namespace

void set_char_class_lookup(CharClassOf lookup) { char_class_lookup = lookup; }
// Without a lookup of its own the I/O library's table VR_CharType answers.
// That table is indexed by the byte's unsigned value (index -1 is the end
// of file), so a byte taken as signed is turned back into 0..255.
int char_class_of(int signed_byte) {
  return char_class_lookup ? char_class_lookup(signed_byte) : int(VR_CharType[signed_byte & 0xFF]);
}

void set_clause_owner_lookup(ClauseOwnerOf lookup) { clause_owner_lookup = lookup; }
Addr clause_owner(Addr object) { return clause_owner_lookup ? clause_owner_lookup(object) : 0; }

void set_in_use_marker(InUseMarker marker) { in_use_marker = marker; }
bool mark_procedures_in_use() {
  if (!in_use_marker) return false;
  in_use_marker();
  return true;
}

Addr make_standalone_pseudo() {
  Addr record = raw_get_space(PSEUDO_BYTES);
  std::memset(ptr<unsigned char>(record), 0, PSEUDO_BYTES);
  Addr extra = raw_get_space(4);
  word(extra) = 0xFFFFFFFF;
  V9PSEUDO_ptr = record;
  pseudo_word(PSEUDO_EXTRA_PROCS_CELL) = extra;
  return record;
}

}  // namespace vr
