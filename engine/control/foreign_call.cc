// The call layer of foreign calls: typed adapters for the engine's exports
// and libffi for functions from foreign libraries (see foreign_call.h).
#include "control/foreign_call.h"

#include <ffi.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "control/engine_state.h"
#include "control/events.h"
#include "control/report.h"
#include "memory/alloc.h"

namespace vr {
namespace {

ForeignArg noted[MAX_FOREIGN_ARGS];
uint32_t noted_count = 0;

// ---- typed adapters ------------------------------------------------------------------
// Each reads its parameters from the argument words in the export's own
// types: integers as they are, pointers converted from arena addresses.
template <class T>
T read_param(const uint32_t*& w) {
  if constexpr (std::is_pointer_v<T>) {
    uint32_t a = *w++;
    return a ? ptr<std::remove_pointer_t<T>>(a) : nullptr;
  } else if constexpr (std::is_same_v<T, double>) {
    double d;
    std::memcpy(&d, w, 8);
    w += 2;
    return d;
  } else if constexpr (std::is_same_v<T, float>) {
    float f;
    std::memcpy(&f, w++, 4);
    return f;
  } else {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4,
                  "an export parameter of 32 bits at most");
    return T(*w++);
  }
}

template <class R>
ForeignValue make_value(R r) {
  ForeignValue v;
  if constexpr (std::is_pointer_v<R>)
    v.word = reinterpret_cast<uintptr_t>(r);
  else if constexpr (std::is_floating_point_v<R>)
    v.fp = double(r);
  else
    v.word = uint64_t(int64_t(r));
  return v;
}

template <auto Fn>
struct Adapter;
template <class R, class... A, R (*Fn)(A...)>
struct Adapter<Fn> {
  static ForeignValue call(const uint32_t* w) {
    // A braced list reads the parameters left to right.
    std::tuple<A...> args{read_param<A>(w)...};
    (void)w;
    if constexpr (std::is_void_v<R>) {
      std::apply(Fn, args);
      return {};
    } else {
      return make_value(std::apply(Fn, args));
    }
  }
};

struct ExportAdapter {
  uint32_t number;
  ForeignValue (*call)(const uint32_t*);
};

// The engine exports that compiled Prolog calls through ForeignStubs.
const ExportAdapter export_adapters[] = {
    {9000062, &Adapter<&V9000062>::call},  // prolog_event/2
    {9002928, &Adapter<&V9002928>::call},  // set_exitstatus/1
};

const ExportAdapter* find_export(uint32_t number) {
  for (const ExportAdapter& a : export_adapters)
    if (a.number == number) return &a;
  return nullptr;
}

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

void foreign_args_reset() { noted_count = 0; }

bool foreign_arg_note(ForeignArg kind) {
  if (noted_count == MAX_FOREIGN_ARGS) return false;
  noted[noted_count++] = kind;
  return true;
}

uint32_t engine_export_handle(uint32_t number) {
  return find_export(number) ? ENGINE_EXPORT_HANDLE | number : 0;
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

bool foreign_handle_valid(uint32_t handle) {
  if (handle & ENGINE_EXPORT_HANDLE) return find_export(handle & ~ENGINE_EXPORT_HANDLE) != nullptr;
  return registered_function(handle) != nullptr;
}

ForeignValue foreign_invoke(uint32_t handle, Addr arglist, ForeignResult result, Addr site) {
  if (handle & ENGINE_EXPORT_HANDLE) {
    const ExportAdapter* a = find_export(handle & ~ENGINE_EXPORT_HANDLE);
    if (!a)
      fatal_error("Foreign call of an unknown engine export %u", handle & ~ENGINE_EXPORT_HANDLE);
    return a->call(ptr<const uint32_t>(arglist));
  }
  void (*fn)() = registered_function(handle);
  if (!fn) fatal_error("Foreign call through an invalid function handle %#x", handle);
  return call_through_ffi(fn, arglist, result, site);
}

}  // namespace vr
