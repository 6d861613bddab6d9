// The runner (see runner.h).
#include "runner.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "control/engine_cells.h"
#include "control/foreign_call.h"
#include "control/installation_paths.h"
#include "entry.h"
#include "vr/arena.h"
#include "vr/foreign.h"
#include "vr/instructions.h"
#include "vr/libvr.h"

extern "C" uint32_t VR_linked_executable_kind = vr::EXECUTABLE_DEVELOPMENT;

namespace vr::runner {
namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// An engine export named "_V9" and seven digits.
bool export_number(const std::string& name, uint32_t* number) {
  if (name.size() != 9 || name.compare(0, 3, "_V9") != 0) return false;
  uint32_t n = 9;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    n = n * 10 + uint32_t(name[i] - '0');
  }
  *number = n;
  return true;
}

}  // namespace

bool place_coff_image(const uint8_t* bytes, size_t size, const SlotResolver& resolve,
                      LinkedImageHeader* image, std::string* error) {
  CoffObject o;
  if (!parse_coff(bytes, size, &o, error)) return false;
  const uint32_t text_base = RUNNER_TEXT_BASE, data_base = runner_data_base(o.text_bytes);
  uint32_t externals = 0;
  for (const CoffSymbol& s : o.symbols) externals += s.section == 0 && !s.name.empty();
  const uint64_t data_range =
      uint64_t(o.data_bytes) + RUNNER_BLOCK_BYTES + uint64_t(RUNNER_SLOT_BYTES) * externals;
  if (data_base + data_range > ARENA_END) return fail(error, "image too large for the arena");
  uint32_t got_text = 0, got_data = 0;
  if (!VU_alloc_mem_at(text_base, o.text_bytes ? o.text_bytes : 4, &got_text))
    return fail(error, "the arena range of the image's code is not free");
  if (!VU_alloc_mem_at(data_base, uint32_t(data_range), &got_data)) {
    VU_free_mem(text_base, got_text);
    return fail(error, "the arena range of the image's data is not free");
  }
  uint8_t* text = ptr<uint8_t>(text_base);
  uint8_t* data = ptr<uint8_t>(data_base);
  std::memcpy(text, o.text, o.text_bytes);
  std::memcpy(data, o.data, o.data_bytes);
  // Each undefined external is resolved once, with its own slot.
  std::map<std::string, uint32_t> values;
  uint32_t slot = data_base + o.data_bytes + RUNNER_BLOCK_BYTES;
  for (const CoffSymbol& s : o.symbols) {
    if (s.section != 0 || s.name.empty() || values.count(s.name)) continue;
    uint32_t value;
    if (!resolve(s.name, slot, &value)) return fail(error, "unresolved external " + s.name);
    values[s.name] = value;
    slot += RUNNER_SLOT_BYTES;
  }
  auto by_name = [&](const std::string& name, uint32_t* value) {
    auto it = values.find(name);
    return it != values.end() && (*value = it->second, true);
  };
  if (!relocate_coff(o, text, data, text_base, data_base, by_name, error)) return false;

  LinkedImageHeader& h = *image;
  h = LinkedImageHeader{};
  std::memcpy(h.magic, LINKED_IMAGE_MAGIC, sizeof h.magic);
  h.header_bytes = sizeof h;
  h.text_base = text_base, h.text_bytes = o.text_bytes;
  h.data_base = data_base, h.data_bytes = uint32_t(data_range);
  const struct {
    const char* name;
    uint32_t* cell;
  } symbols[] = {{"_V9LOTEXT", &h.lotext},       {"_V9HITEXT", &h.hitext},
                 {"_V9LODATA", &h.lodata},       {"_V9HIDATA", &h.hidata},
                 {"_V9MFile", &h.mfile},         {"_V9FileAtoms", &h.file_atoms},
                 {"_V9Dbrefs", &h.dbrefs},       {"_V9ForeignSyms", &h.foreign_syms},
                 {"_V9PSEUDO", &h.pseudo}};
  for (const auto& s : symbols)
    if (!coff_symbol_address(o, s.name, text_base, data_base, s.cell))
      return fail(error, std::string("image without ") + s.name);

  // The runner's block: the installation-path block with its markers, the
  // executable kind and the fingerprint of the table the converter used
  // (the converter and the runner come from one build).
  const uint32_t block = data_base + o.data_bytes;
  for (uint32_t i = 0; i < INSTALLATION_PATHS; ++i)
    std::memcpy(ptr<uint8_t>(block + PATH_FIELD_OFFSET[i] - PATH_MARKER_BYTES), PATH_MARKER,
                PATH_MARKER_BYTES);
  // The host description (path 5) that version/0 reports; an installer
  // may overwrite it like the other fields.
  static const char kHostDescription[] = "x86-64, Linux";
  static_assert(sizeof kHostDescription <= PATH_FIELD_BYTES[4]);
  std::memcpy(ptr<char>(block + PATH_FIELD_OFFSET[4]), kHostDescription, sizeof kHostDescription);
  h.path_block = block;
  h.kind_word = block + PATH_BLOCK_BYTES;
  h.fingerprint_word = block + PATH_BLOCK_BYTES + 4;
  word(h.kind_word) = VR_linked_executable_kind;
  word(h.fingerprint_word) = kInstructionTableFingerprint;
  return true;
}

}  // namespace vr::runner

namespace {

// The compiler back end, libvrc.so, from the folder of the engine's own
// library (a bare name would be searched from whoever calls dlopen, which
// an interposed allocator or sanitizer may be).
void* open_compiler_library() {
  const std::string folder =
      vr::shared_object_directory(reinterpret_cast<const void*>(&vr::engine_export_handle));
  if (!folder.empty()) {
    const std::string path = folder + "/libvrc.so";
    if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) return library;
  }
  return dlopen("libvrc.so", RTLD_NOW | RTLD_GLOBAL);
}

// An export of libvrc.so, the compiler back end that the development
// system carries; the library is opened once, when an image first names an
// export the engine lacks.
void (*compiler_library_export(const std::string& name))() {
  static void* library = open_compiler_library();
  if (!library) return nullptr;
  // The image names C functions with the C compiler's leading "_".
  const char* c_name = name.c_str() + (name.compare(0, 1, "_") == 0 ? 1 : 0);
  return reinterpret_cast<void (*)()>(dlsym(library, c_name));
}

}  // namespace

extern "C" void VR_run_linked_object(int argc, char** argv, const uint8_t* object, size_t bytes,
                                     const VrForeignFunction* functions, size_t count) {
  using namespace vr;
  auto resolve = [&](const std::string& name, uint32_t slot, uint32_t* value) {
    uint32_t number;
    if (runner::export_number(name, &number) && (*value = engine_export_handle(number))) return true;
    if (name.compare(0, 3, "_V9") == 0 && (*value = VR_engine_cell_address(name.c_str() + 1)))
      return true;
    // A numbered export of the compiler library (the file-specification
    // and dependency entries the loader calls) is called through its
    // descriptor. Any other numbered export the engine does not have keeps
    // its number's handle: a call of it raises the lost-foreign-function
    // error, so an image whose stubs name missing exports still starts.
    if (runner::export_number(name, &number)) {
      if (void (*fn)() = compiler_library_export(name)) {
        *value = register_foreign_function_at(slot, fn);
        return true;
      }
      *value = engine_export_operand(number);
      return true;
    }
    // A named export of the engine whose stub has a typed call is called
    // through it, as the numbered ones are, not through libffi.
    if (name.compare(0, 4, "_VR_") == 0 && (*value = engine_named_export_handle(name.c_str())))
      return true;
    for (size_t i = 0; i < count; ++i) {
      if (functions[i].name && name == functions[i].name && functions[i].function) {
        *value = register_foreign_function_at(slot, functions[i].function);
        return true;
      }
    }
    return false;
  };
  static LinkedImageHeader image;
  std::string error;
  if (!runner::place_coff_image(object, bytes, resolve, &image, &error)) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 && argv && argv[0] ? argv[0] : "vrwin", error.c_str());
    std::exit(1);
  }
  run_placed_image(argc, argv, &image);
}
