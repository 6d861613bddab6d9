// Relocation chain walks (see vof_chain.h).
#include "toollib/vof_chain.h"

#include <cstring>

#include "toollib/vof_file.h"

namespace vr::tool {

namespace {

uint32_t word_at(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

int32_t vof_walk_chain(const VofFile& file, VofChainKind kind, uint32_t head, VofChainVisitor visit,
                       void* context) {
  if (head == 0) return VOF_OK;
  const VofSection& area = kind == VOF_TEXT_CHAIN ? file.code : file.data;
  const VofSection& procedures = file.procedure_area;
  uint64_t limit = area.size / 2 + (kind == VOF_TEXT_CHAIN ? procedures.size / 4 : 0) + 1;
  uint64_t steps = 0;
  uint32_t place = head;

  // Places in the procedure area hold the next place as an offset.
  while (kind == VOF_TEXT_CHAIN && place >= area.size) {
    uint32_t at = place - area.size;
    if (at % 4 != 0 || at >= procedures.size || procedures.size - at < 4) return VOF_BAD_FILE;
    if (++steps > limit) return VOF_BAD_FILE;
    if (visit) visit(context, place);
    place = word_at(procedures.data + at);
    if (place == 0) return VOF_OK;
  }

  // Places in the area hold the distance to the next place.
  const uint32_t entry = place;
  for (;;) {
    // Word 0 of each area is reserved: no use ever lies there.
    if (area.size < 8 || place < 4 || place % 2 != 0 || place > area.size - 4) return VOF_BAD_FILE;
    if (++steps > limit) return VOF_BAD_FILE;
    if (visit) visit(context, place);
    int32_t distance = static_cast<int32_t>(word_at(area.data + place));
    if (distance == 0) return VOF_OK;
    int64_t next = static_cast<int64_t>(place) + distance;
    if (next < 0 || next >= static_cast<int64_t>(area.size)) return VOF_BAD_FILE;
    place = static_cast<uint32_t>(next);
    if (place == entry) return VOF_OK;  // round the ring
  }
}

}  // namespace vr::tool
