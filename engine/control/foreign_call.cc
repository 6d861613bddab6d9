// The call layer of foreign calls: typed adapters for the engine's exports
// and libffi for functions from foreign libraries (see foreign_call.h).
#include "control/foreign_call.h"

#include <ffi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "control/engine_state.h"
#include "control/foreign_adapters.h"
#include "control/foreign_stubs.h"
#include "control/events.h"
#include "control/report.h"
#include "memory/alloc.h"

namespace vr {
namespace {

ForeignArg noted[MAX_FOREIGN_ARGS];
uint32_t noted_count = 0;

// Native texts that output cells received in the last call, by slot.
std::vector<std::pair<Addr, const char*>> out_texts;

// ---- functions from foreign libraries ------------------------------------------------
constexpr uint32_t DESCRIPTOR_MAGIC = 0x4E464656;  // "VFFN"
// The registered functions by the arena address of their descriptors; a
// handle is checked here before its descriptor is read.
std::unordered_map<Addr, void (*)()> registered;

// A cached call description: the parameter kinds it was made for.
struct CallDescription {
  ffi_cif cif;
  std::vector<ForeignArg> kinds;
  std::vector<ffi_type*> types;
  ForeignResult result;
};
std::unordered_map<Addr, std::unique_ptr<CallDescription>> descriptions;

ffi_type* ffi_type_of(ForeignArg k) {
  switch (k) {
    case ForeignArg::int32:
      return &ffi_type_sint32;
    case ForeignArg::word32:
      return &ffi_type_uint32;
    case ForeignArg::pointer:
    case ForeignArg::out_word:
    case ForeignArg::dbl_cell:
      return &ffi_type_pointer;
    case ForeignArg::single:
      return &ffi_type_float;
    case ForeignArg::dbl:
      return &ffi_type_double;
  }
  return &ffi_type_sint32;
}

ffi_type* ffi_result_of(ForeignResult r) {
  switch (r) {
    case ForeignResult::pointer:
      return &ffi_type_pointer;
    case ForeignResult::single:
      return &ffi_type_float;
    case ForeignResult::dbl:
      return &ffi_type_double;
    default:
      return &ffi_type_sint32;
  }
}

CallDescription& description_for(Addr site, ForeignResult result) {
  std::unique_ptr<CallDescription>& d = descriptions[site];
  if (d && d->result == result && d->kinds.size() == noted_count &&
      std::equal(d->kinds.begin(), d->kinds.end(), noted))
    return *d;
  d = std::make_unique<CallDescription>();
  d->kinds.assign(noted, noted + noted_count);
  d->result = result;
  for (ForeignArg k : d->kinds) d->types.push_back(ffi_type_of(k));
  if (ffi_prep_cif(&d->cif, FFI_DEFAULT_ABI, noted_count, ffi_result_of(result), d->types.data()) !=
      FFI_OK)
    fatal_error("Cannot describe a foreign call of %u parameters", noted_count);
  return *d;
}

ForeignValue call_through_ffi(void (*fn)(), Addr arglist, ForeignResult result, Addr site) {
  CallDescription& d = description_for(site, result);
  union Slot {
    int32_t i;
    uint32_t u;
    void* p;
    float f;
    double d;
  };
  Slot slots[MAX_FOREIGN_ARGS];
  void* values[MAX_FOREIGN_ARGS];
  // Output cells are native: the function may store a pointer (a text)
  // where an integer would take one word. The slot receives the low word.
  // Double cells get an aligned native copy (the frame's cells are aligned
  // on 4 bytes only).
  uint64_t cells[MAX_FOREIGN_ARGS];
  double doubles[MAX_FOREIGN_ARGS];
  Addr cell_slot[MAX_FOREIGN_ARGS];
  // The function may run Prolog that makes foreign calls of its own, which
  // note their arguments in the same table: the kinds of this call are kept
  // for writing its output cells back.
  const uint32_t count = noted_count;
  ForeignArg kinds[MAX_FOREIGN_ARGS];
  std::copy(noted, noted + count, kinds);
  Addr w = arglist;
  for (uint32_t i = 0; i < noted_count; ++i) {
    Slot& s = slots[i];
    switch (noted[i]) {
      case ForeignArg::int32:
        s.i = int32_t(word(w));
        w += 4;
        break;
      case ForeignArg::word32:
        s.u = word(w);
        w += 4;
        break;
      case ForeignArg::pointer:
        s.p = word(w) ? ptr<void>(word(w)) : nullptr;
        w += 4;
        break;
      case ForeignArg::out_word:
        cells[i] = 0;
        cell_slot[i] = word(w);
        s.p = &cells[i];
        w += 4;
        break;
      case ForeignArg::dbl_cell:
        cell_slot[i] = word(w);
        std::memcpy(&doubles[i], ptr<void>(cell_slot[i]), 8);
        s.p = &doubles[i];
        w += 4;
        break;
      case ForeignArg::single:
        std::memcpy(&s.f, ptr<void>(w), 4);
        w += 4;
        break;
      case ForeignArg::dbl:
        std::memcpy(&s.d, ptr<void>(w), 8);
        w += 8;
        break;
    }
    values[i] = &s;
  }
  union {
    ffi_arg i;
    void* p;
    float f;
    double d;
  } r{};
  ffi_call(&d.cif, fn, &r, values);
  for (uint32_t i = 0; i < count; ++i) {
    if (kinds[i] == ForeignArg::dbl_cell) std::memcpy(ptr<void>(cell_slot[i]), &doubles[i], 8);
    if (kinds[i] != ForeignArg::out_word) continue;
    word(cell_slot[i]) = uint32_t(cells[i]);
    note_out_text(cell_slot[i], reinterpret_cast<const char*>(uintptr_t(cells[i])));
  }
  ForeignValue v;
  switch (result) {
    case ForeignResult::pointer:
      v.word = reinterpret_cast<uintptr_t>(r.p);
      break;
    case ForeignResult::single:
      v.fp = double(r.f);
      break;
    case ForeignResult::dbl:
      v.fp = r.d;
      break;
    default:
      v.word = uint64_t(int64_t(int32_t(r.i)));
      break;
  }
  return v;
}

void (*registered_function(uint32_t handle))() {
  auto it = registered.find(handle);
  if (it == registered.end() || word(handle) != DESCRIPTOR_MAGIC) return nullptr;
  return it->second;
}

}  // namespace

void foreign_args_reset() {
  noted_count = 0;
  out_texts.clear();
}

void note_out_text(Addr slot, const char* text) { out_texts.emplace_back(slot, text); }

const char* out_text_of(Addr slot) {
  for (const auto& [s, text] : out_texts)
    if (s == slot) return text;
  return nullptr;
}

bool foreign_arg_note(ForeignArg kind) {
  if (noted_count == MAX_FOREIGN_ARGS) return false;
  noted[noted_count++] = kind;
  return true;
}

uint32_t engine_export_handle(uint32_t number) {
  const ForeignStubDecl* d = stub_of_handle(ENGINE_EXPORT_HANDLE | number);
  return d && d->call ? d->handle : 0;
}

uint32_t engine_named_export_handle(const char* name) {
  if (name[0] == '_') ++name;
  const ForeignStubDecl* d = stub_of_export(name);
  if (!d || !d->call || d->handle != export_handle_of_name(name)) return 0;
  return stub_of_handle(d->handle) == d ? d->handle : 0;
}

uint32_t register_foreign_function(void (*fn)()) {
  return register_foreign_function_at(raw_align_space(8, 4), fn);
}

uint32_t register_foreign_function_at(Addr d, void (*fn)()) {
  word(d) = DESCRIPTOR_MAGIC;
  word(d + 4) = uint32_t(registered.size());
  registered[d] = fn;
  return d;
}

void (*native_function_of(uint32_t handle))() {
  if (handle & ENGINE_EXPORT_HANDLE) return nullptr;
  return registered_function(handle);
}

void unregister_foreign_function(uint32_t handle) {
  if (registered_function(handle) == nullptr) return;
  // The descriptor stays allocated, so that its address never names
  // another function: a stub compiled for it is refused from now on.
  registered.erase(handle);
  word(handle) = 0;
}

bool foreign_handle_valid(uint32_t handle) {
  if (handle & ENGINE_EXPORT_HANDLE) {
    const ForeignStubDecl* d = stub_of_handle(handle);
    return d && d->call;
  }
  return registered_function(handle) != nullptr;
}

ForeignValue foreign_invoke(uint32_t handle, Addr arglist, ForeignResult result, Addr site) {
  if (handle & ENGINE_EXPORT_HANDLE) {
    const ForeignStubDecl* d = stub_of_handle(handle);
    if (!d || !d->call) fatal_error("Foreign call of an unknown engine export %#x", handle);
    return d->call(ptr<const uint32_t>(arglist));
  }
  void (*fn)() = registered_function(handle);
  if (!fn) fatal_error("Foreign call through an invalid function handle %#x", handle);
  return call_through_ffi(fn, arglist, result, site);
}

}  // namespace vr
