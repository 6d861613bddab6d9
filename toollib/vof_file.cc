// Reading a whole VOF file (see vof_file.h).
//
// Every section length comes from the file, so each is checked before it is
// used: it must be a multiple of 64, and all of them together must fit in
// what the file holds. Only then is memory allocated, so a damaged length can
// neither make the reader allocate without bound nor read past a buffer.
#include "toollib/vof_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "toollib/alloc.h"
#include "toollib/files.h"
#include "toollib/status.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_header.h"

namespace vr::tool {

namespace {

// A section larger than this is refused even where the file's size is not
// known beforehand (a pipe): no VOF file comes near it.
constexpr uint64_t kLargestSection = 0x40000000;

int32_t read_section(int fd, VofSection* section, uint32_t size) {
  section->size = size;
  section->data = size ? static_cast<uint8_t*>(emalloc(size)) : nullptr;
  return vof_read_aligned(fd, section->data, size);
}

// Checks lengths against what is left of the file: 25 for a length that is
// not a multiple of 64, 8 when they run past the end.
int32_t check_lengths(const uint32_t* lengths, int count, uint64_t remaining) {
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (lengths[i] % VOF_BLOCK != 0) return set_error(VOF_RECORD_FORMAT);
    if (lengths[i] > kLargestSection) return set_error(VOF_PREMATURE_EOF);
    total += lengths[i];
  }
  if (total > remaining) return set_error(VOF_PREMATURE_EOF);
  return VOF_OK;
}

int32_t convert_sections(VofFile* f, const VofCodeShapes* shapes) {
  const VofHeader& h = f->header;
  if (!shapes) return set_error(VOF_CONVERSION_NEEDED);
  int32_t status = VOF_OK;
  if (f->module_table.size)
    status = vof_swap_module_table(f->module_table.data, f->module_table.size, h.module_count);
  if (status == VOF_OK)
    status = vof_swap_static_area(f->code.data, f->code.size - std::min(h.code_padding, f->code.size),
                                  h.code_first_filler, *shapes);
  if (status == VOF_OK) status = vof_swap_dynamic_area(f->data.data, f->data.size, h.data_first_filler);
  if (status == VOF_OK) {
    vof_swap_words(f->dbrefs.data, f->dbrefs.size);
    vof_swap_atom_strings(f->atom_strings.data, f->atom_strings.size);
    status = vof_swap_procedure_area(f->procedure_area.data, f->procedure_area.size,
                                     f->procedure_bitmap.data, f->procedure_bitmap.size,
                                     h);
  }
  if (status == VOF_OK) status = vof_swap_atom_block(f->atom_block.data, f->atom_block.size, f->sub);
  return status == VOF_OK ? VOF_OK : set_error(status);
}

}  // namespace

int32_t vof_read_file(int fd, VofFile* file, const VofCodeShapes* shapes) {
  std::memset(file, 0, sizeof *file);
  int32_t status = vof_read_header(fd, &file->header, file->prefix);
  if (status != VOF_OK) return status;
  off_t position = ::lseek(fd, 0, SEEK_CUR);
  file->has_prefix = position == static_cast<off_t>(VOF_PREFIX_BYTES + VOF_HEADER_BYTES);
  file->other_byte_order = vof_other_byte_order();

  uint64_t remaining = kLargestSection * 16;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && position >= 0)
    remaining = static_cast<uint64_t>(st.st_size) - static_cast<uint64_t>(position);

  const VofHeader& h = file->header;
  const uint32_t first[] = {h.module_table_bytes, h.code_bytes,       h.data_bytes,
                            h.dbref_bytes,        h.dependency_bytes, h.atom_string_bytes,
                            VOF_SUB_HEADER_BYTES};
  status = check_lengths(first, 7, remaining);
  if (status == VOF_OK) status = read_section(fd, &file->module_table, h.module_table_bytes);
  if (status == VOF_OK) status = read_section(fd, &file->code, h.code_bytes);
  if (status == VOF_OK) status = read_section(fd, &file->data, h.data_bytes);
  if (status == VOF_OK) status = read_section(fd, &file->dbrefs, h.dbref_bytes);
  if (status == VOF_OK) status = read_section(fd, &file->dependencies, h.dependency_bytes);
  if (status == VOF_OK) status = read_section(fd, &file->atom_strings, h.atom_string_bytes);
  if (status == VOF_OK) status = read_exactly(fd, &file->sub, sizeof file->sub);
  if (status == VOF_OK) {
    if (file->other_byte_order) vof_swap_sub_header(&file->sub);
    remaining -= static_cast<uint64_t>(h.module_table_bytes) + h.code_bytes + h.data_bytes +
                 h.dbref_bytes + h.dependency_bytes + h.atom_string_bytes + VOF_SUB_HEADER_BYTES;
    const uint32_t second[] = {file->sub.procedure_bitmap_bytes, file->sub.procedure_area_bytes,
                               file->sub.atom_block_bytes};
    status = check_lengths(second, 3, remaining);
  }
  if (status == VOF_OK) status = read_section(fd, &file->procedure_bitmap, file->sub.procedure_bitmap_bytes);
  if (status == VOF_OK) status = read_section(fd, &file->procedure_area, file->sub.procedure_area_bytes);
  if (status == VOF_OK) status = read_section(fd, &file->atom_block, file->sub.atom_block_bytes);
  if (status == VOF_OK && file->other_byte_order) status = convert_sections(file, shapes);
  if (status == VOF_OK) status = vof_check_file(*file);
  if (status != VOF_OK) vof_free_file(file);
  return status;
}

void vof_free_file(VofFile* file) {
  for (VofSection* s : {&file->module_table, &file->code, &file->data, &file->dbrefs,
                        &file->dependencies, &file->atom_strings, &file->procedure_bitmap,
                        &file->procedure_area, &file->atom_block}) {
    std::free(s->data);
    *s = VofSection{};
  }
}

}  // namespace vr::tool
