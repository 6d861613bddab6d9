// Copying a linked image into the arena (see image_loader.h).
#include "image_loader.h"

#include <cstring>

#include "vr/arena.h"
#include "vr/libvr.h"

namespace vr {
namespace {

// Returns false so that a check can record its reason and leave in one statement; a null error
// pointer drops the reason.
bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// The upper end is included, so a bound that marks the end of an area passes: with base 0x110000
// and 0x100 bytes, 0x110100 is accepted and 0x110101 is not. The 64-bit sum cannot wrap.
bool within(uint32_t a, uint32_t base, uint32_t bytes) {
  return a >= base && uint64_t(a) <= uint64_t(base) + bytes;
}

bool check_header(const LinkedImageHeader& h, size_t bytes, std::string* error) {
  if (std::memcmp(h.magic, LINKED_IMAGE_MAGIC, sizeof h.magic) != 0)
    return fail(error, "not a linked image");
  if (h.header_bytes != sizeof h) return fail(error, "linked image header of another size");
  // The length must match exactly, with no bytes left over. The two copies in
  // copy_image_into_arena rely on this to stay inside the container.
  if (uint64_t(sizeof h) + h.text_bytes + h.data_bytes != bytes)
    return fail(error, "linked image of the wrong length");
  for (auto [base, size] :
       {std::pair{h.text_base, h.text_bytes}, std::pair{h.data_base, h.data_bytes}}) {
    if (base < ARENA_FIRST || base % ARENA_GRANULE || uint64_t(base) + size > ARENA_END)
      return fail(error, "linked image area outside the arena");
  }
  // Areas that only touch pass: code at 0x100000 with 0x10000 bytes and data at 0x110000 do not
  // overlap, as the data base is not below the code's end.
  if (h.text_base < uint64_t(h.data_base) + h.data_bytes &&
      h.data_base < uint64_t(h.text_base) + h.text_bytes)
    return fail(error, "linked image areas overlap");
  for (uint32_t a : {h.lodata, h.hidata, h.mfile, h.file_atoms, h.dbrefs, h.foreign_syms, h.pseudo,
                     h.path_block, h.kind_word, h.fingerprint_word}) {
    if (!within(a, h.data_base, h.data_bytes))
      return fail(error, "linked image table outside its data area");
  }
  for (uint32_t a : {h.lotext, h.hitext})
    if (!within(a, h.text_base, h.text_bytes))
      return fail(error, "linked image code bound outside its code area");
  return true;
}

}  // namespace

const LinkedImageHeader* copy_image_into_arena(const uint8_t* container, size_t bytes,
                                               std::string* error) {
  // The size is tested before the cast, because check_header reads the whole header.
  if (!container || bytes < sizeof(LinkedImageHeader))
    return fail(error, "linked image too short"), nullptr;
  auto* h = reinterpret_cast<const LinkedImageHeader*>(container);
  if (!check_header(*h, bytes, error)) return nullptr;
  uint32_t got_text = 0, got_data = 0;
  if (!VU_alloc_mem_at(h->text_base, h->text_bytes, &got_text))
    return fail(error, "the arena range of the linked image's code is not free"), nullptr;
  // If the data range is taken, the code range already claimed is given back, so a failed call
  // keeps neither.
  if (!VU_alloc_mem_at(h->data_base, h->data_bytes, &got_data)) {
    VU_free_mem(h->text_base, got_text);
    return fail(error, "the arena range of the linked image's data is not free"), nullptr;
  }
  std::memcpy(ptr<uint8_t>(h->text_base), container + sizeof *h, h->text_bytes);
  std::memcpy(ptr<uint8_t>(h->data_base), container + sizeof *h + h->text_bytes, h->data_bytes);
  // The result points into the container, not the arena, so the container must outlive every use
  // of the header.
  return h;
}

void set_image_cells(const LinkedImageHeader& image) {
  V9LODATA_ptr = image.lodata;
  V9HIDATA_ptr = image.hidata;
  V9LOTEXT_ptr = image.lotext;
  V9HITEXT_ptr = image.hitext;
  V9MFile_ptr = image.mfile;
  V9FileAtoms_ptr = image.file_atoms;
  V9Dbrefs_ptr = image.dbrefs;
  V9ForeignSyms_ptr = image.foreign_syms;
  V9PSEUDO_ptr = image.pseudo;
  V9003789 = image.path_block;
  // The kind and the fingerprint are values, not addresses: they are read out of the arena here,
  // so the data area must be filled before this call.
  V9002826 = int32_t(word(image.kind_word));
  V9IMAGE_fingerprint = word(image.fingerprint_word);
}

}  // namespace vr
