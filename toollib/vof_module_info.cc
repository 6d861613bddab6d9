// The module-information reader (see vof_module_info.h).
#include "toollib/vof_module_info.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "toollib/alloc.h"
#include "toollib/files.h"
#include "toollib/status.h"
#include "toollib/vof_header.h"
#include "toollib/vof_swap.h"
#include "vr/vof.h"

namespace vr::tool {

namespace {

// Holds one file's module table in memory and hands out its fields through a single cursor shared
// by the whole process. Opening checks the section length against the file, converts a table of
// the other byte order and checks its length word; only then is the cursor filled, and later calls
// read from memory alone. The calls go module, its exports, then each declaration with its
// specifications, and the counters enforce that order. The last item, damage and a new opening all
// end in the same release, which sets every counter back to zero.
struct ModuleInfoCursor {
  uint8_t* table = nullptr;
  uint32_t size = 0;      // bytes of the table's contents (its length word)
  uint32_t pos = 0;       // read pointer
  uint32_t modules = 0;   // modules still to read
  uint32_t exports = 0;   // exports of the current module still to read
  uint32_t metas = 0;     // declarations of the current module still to read
  uint32_t args = 0;      // specifications of the current declaration still to read
};

ModuleInfoCursor cursor;

void report(const char* report_name, const char* path) {
  if (report_name) vof_report_as(report_name, path);
  else vof_report(path);
}

// A damaged table: give nothing more.
void damaged() {
  set_error(VOF_BAD_FILE);
  // Clearing the cursor makes every later call find no table and give nothing.
  vof_module_info_end();
}

bool read_word(uint32_t* out) {
  // The test on pos comes first so that the unsigned subtraction cannot wrap: rounding to a word
  // boundary can carry pos from 21 to 24 in a table of 22 bytes.
  if (cursor.pos > cursor.size || cursor.size - cursor.pos < 4) return false;
  std::memcpy(out, cursor.table + cursor.pos, 4);
  cursor.pos += 4;
  return true;
}

bool read_byte(uint8_t* out) {
  if (cursor.pos >= cursor.size) return false;
  *out = cursor.table[cursor.pos++];
  return true;
}

// A new copy of the NUL-terminated text at the read pointer, or null when
// it does not end inside the table.
char* read_text() {
  if (cursor.pos >= cursor.size) return nullptr;
  // The search stops at size, so the copy below cannot run past the contents.
  const void* nul = std::memchr(cursor.table + cursor.pos, 0, cursor.size - cursor.pos);
  if (!nul) return nullptr;
  char* text = estrdup(reinterpret_cast<const char*>(cursor.table + cursor.pos));
  cursor.pos = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - cursor.table) + 1;
  return text;
}

bool all_read() { return cursor.modules == 0 && cursor.exports == 0 && cursor.metas == 0 && cursor.args == 0; }

void free_when_done() {
  if (cursor.table && all_read()) vof_module_info_end();
}

}  // namespace

bool vof_module_info_held() { return cursor.table != nullptr; }

void vof_module_info_end() {
  // Freeing null does nothing, so this may be called with no table held.
  std::free(cursor.table);
  cursor = ModuleInfoCursor{};
}

int32_t vof_module_info_open(const char* path, const char* report_name) {
  // The earlier table goes first, so a failed opening leaves nothing of the previous file to read.
  vof_module_info_end();
  int fd = -1;
  if (open_read(&fd, path) != VOF_OK) {
    report(report_name, path);
    return 0;
  }
  VofHeader header;
  int32_t status = vof_read_header(fd, &header, nullptr);
  if (status == VOF_OK && header.module_count == 0) {
    ::close(fd);
    return 0;
  }
  // Stays null until the allocation, so the failure path can free it whichever step failed.
  uint8_t* table = nullptr;
  if (status == VOF_OK) {
    // The table is read only as far as the file holds it.
    if (header.module_table_bytes < 4 || header.module_table_bytes % VOF_BLOCK != 0) {
      // A length of 100 is no multiple of the block and gives the record-format status; 0 passes
      // that test and gives the bad-file status.
      status = set_error(header.module_table_bytes % VOF_BLOCK ? VOF_RECORD_FORMAT : VOF_BAD_FILE);
    } else {
      // The table starts where the header reader left the file. A length beyond the rest of the
      // file is refused here, before memory is asked for.
      off_t here = ::lseek(fd, 0, SEEK_CUR), end = ::lseek(fd, 0, SEEK_END);
      ::lseek(fd, here, SEEK_SET);
      if (here >= 0 && end >= 0 && static_cast<uint64_t>(end - here) < header.module_table_bytes)
        status = set_error(VOF_PREMATURE_EOF);
    }
  }
  if (status == VOF_OK) {
    table = static_cast<uint8_t*>(emalloc(header.module_table_bytes));
    status = vof_read_aligned(fd, table, header.module_table_bytes);
  }
  ::close(fd);
  // The conversion has to come before the length word is read in native order.
  if (status == VOF_OK && vof_other_byte_order())
    status = vof_swap_module_table(table, header.module_table_bytes, header.module_count);
  uint32_t total = 0;
  if (status == VOF_OK) {
    std::memcpy(&total, table, 4);
    if (total < 4 || total > header.module_table_bytes) status = VOF_BAD_FILE;
  }
  if (status != VOF_OK) {
    std::free(table);
    // The conversion and the length check give a status without storing it, so it is stored here.
    set_error(status);
    report(report_name, path);
    return 0;
  }
  cursor.table = table;
  cursor.size = total;
  // The length word takes the first four bytes; the first record follows it.
  cursor.pos = 4;
  cursor.modules = header.module_count;
  return static_cast<int32_t>(header.module_count);
}

void vof_module_info_module(char** name, int32_t* exports, int32_t* metas) {
  *name = nullptr, *exports = 0, *metas = 0;
  if (!cursor.table || cursor.modules == 0 || cursor.exports || cursor.metas || cursor.args) return;
  // Records start on word boundaries, but texts end at any byte: after a text that ends at 17 the
  // next record is at 20.
  cursor.pos = (cursor.pos + 3) & ~3u;
  uint32_t record, export_count, meta_count;
  if (!read_word(&record) || !read_word(&export_count) || !read_word(&meta_count)) return damaged();
  char* text = read_text();
  // Each export and declaration takes at least two bytes of the record.
  if (!text || record < sizeof(VofModuleRecordHead) || export_count > record || meta_count > record) {
    std::free(text);
    return damaged();
  }
  // The counters change only after the whole record head has passed its checks.
  cursor.modules -= 1;
  cursor.exports = export_count;
  cursor.metas = meta_count;
  *name = text;
  *exports = static_cast<int32_t>(export_count);
  *metas = static_cast<int32_t>(meta_count);
  free_when_done();
}

void vof_module_info_export(char** name, int32_t* arity) {
  *name = nullptr, *arity = 0;
  if (!cursor.table || cursor.exports == 0) return;
  char* text = read_text();
  uint8_t a;
  // The arity is the single byte behind the text's NUL, so it lies between 0 and 255.
  if (!text || !read_byte(&a)) {
    std::free(text);
    return damaged();
  }
  cursor.exports -= 1;
  *name = text;
  *arity = a;
  free_when_done();
}

void vof_module_info_meta(char** name, int32_t* count) {
  *name = nullptr, *count = 0;
  if (!cursor.table || cursor.metas == 0 || cursor.exports || cursor.args) return;
  char* text = read_text();
  uint8_t n;
  if (!text || !read_byte(&n)) {
    std::free(text);
    return damaged();
  }
  cursor.metas -= 1;
  // With 0 here the next declaration is due at once; otherwise that many specifications must be
  // read first.
  cursor.args = n;
  *name = text;
  *count = n;
  free_when_done();
}

// On damage, too, *spec is left as it was, so a caller that wants to notice this sets it to null
// first.
void vof_module_info_meta_arg(char** spec) {
  if (!cursor.table || cursor.args == 0 || cursor.exports) return;
  char* text = read_text();
  if (!text) return damaged();
  cursor.args -= 1;
  *spec = text;
  free_when_done();
}

}  // namespace vr::tool
