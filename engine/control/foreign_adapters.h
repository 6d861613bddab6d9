// Typed calls of engine exports from the 32-bit words of a foreign call's
// argument list, and the test that an export's C signature fits the modes
// its stub declares. Used by the generated stub table only.
//
// Parameters are read in the export's own types: 32-bit integers as they
// are, pointers converted from arena addresses (0 gives a null pointer), an
// output text (`const char**`) through a native cell whose pointer is kept
// for the stub's result instruction (a native pointer never goes into a
// 32-bit word).
#pragma once

#include <cstring>
#include <tuple>
#include <type_traits>

#include "control/foreign_stubs.h"

namespace vr {

// Keeps the native text an output cell received, for the result
// instruction that reads the slot at `slot` (foreign_call.cc).
void note_out_text(Addr slot, const char* text);

namespace stub_adapters {

// (void and function types have no size: tested before sizeof is taken.)
template <class T>
constexpr bool is_word = [] {
  if constexpr (std::is_integral_v<T>)
    return sizeof(T) == 4;
  else
    return false;
}();
template <class T>
constexpr bool is_text = std::is_same_v<T, const char*> || std::is_same_v<T, char*>;
template <class T>
constexpr bool is_text_cell = std::is_same_v<T, const char**> || std::is_same_v<T, char**>;
template <class T>
constexpr bool is_word_cell =
    std::is_pointer_v<T>&& is_word<std::remove_cv_t<std::remove_pointer_t<T>>>;

// Whether a C parameter type fits an argument mode.
template <class T>
constexpr bool param_fits(StubMode m) {
  switch (m) {
    case StubMode::in_integer:
    case StubMode::in_atom:
    case StubMode::in_term:
    case StubMode::out_term:
      return is_word<T>;
    case StubMode::in_address:
      return is_word<T> || (std::is_pointer_v<T> && !is_text_cell<T>);
    case StubMode::in_string:
      return is_text<T>;
    case StubMode::in_single:
      return std::is_same_v<T, float>;
    case StubMode::in_double:
      return std::is_same_v<T, double>;
    // An output cell may also be taken as its arena address (a word).
    case StubMode::out_integer:
    case StubMode::out_address:
    case StubMode::out_atom:
      return is_word_cell<T> || is_word<T>;
    case StubMode::out_string:
      return is_text_cell<T>;
    case StubMode::out_single:
      return std::is_same_v<T, float*> || is_word<T>;
    case StubMode::out_double:
      return std::is_same_v<T, double*> || is_word<T>;
    default:
      return false;
  }
}

// Whether a C result type fits the return mode (or the absence of one).
template <class R>
constexpr bool result_fits(bool has_return, StubMode m) {
  if (!has_return) return true;  // a result the stub does not read
  switch (m) {
    case StubMode::ret_integer:
    case StubMode::ret_address:
    case StubMode::ret_atom:
    case StubMode::ret_term:
      return is_word<R>;
    case StubMode::ret_string:
      return is_text<R>;
    case StubMode::ret_single:
      return std::is_same_v<R, float>;
    case StubMode::ret_double:
      return std::is_same_v<R, double>;
    default:
      return false;
  }
}

// An export's signature: whether its parameters and result fit `n` modes.
// A function type this does not know (variadic, noexcept) fits nothing.
template <auto Fn>
struct Signature {
  static constexpr bool fits(const StubMode*, size_t) { return false; }
};
template <class R, class... A, R (*Fn)(A...)>
struct Signature<Fn> {
  // The modes without the return mode match the parameters one by one; the
  // return mode, when there is one, the result.
  static constexpr bool fits(const StubMode* modes, size_t n) {
    StubMode params[sizeof...(A) + 1]{};
    size_t count = 0;
    bool has_return = false;
    StubMode ret{};
    for (size_t i = 0; i < n; ++i) {
      if (is_return_mode(modes[i])) {
        if (has_return) return false;
        has_return = true;
        ret = modes[i];
      } else {
        if (count == sizeof...(A)) return false;
        params[count++] = modes[i];
      }
    }
    if (count != sizeof...(A)) return false;
    size_t k = 0;
    bool ok = true;
    ((ok = ok && param_fits<A>(params[k++])), ...);
    return ok && result_fits<R>(has_return, ret);
  }
};

// One parameter read from the argument words.
template <class T>
struct Param {
  T value;
  explicit Param(const uint32_t*& w) {
    if constexpr (std::is_function_v<std::remove_pointer_t<T>>) {
      // A C function travels as its call handle, checked here.
      value = reinterpret_cast<T>(native_function_of(*w++));
    } else if constexpr (std::is_pointer_v<T>) {
      uint32_t a = *w++;
      value = a ? ptr<std::remove_pointer_t<T>>(a) : nullptr;
    } else if constexpr (std::is_same_v<T, double>) {
      std::memcpy(&value, w, 8);
      w += 2;
    } else if constexpr (std::is_same_v<T, float>) {
      std::memcpy(&value, w++, 4);
    } else {
      static_assert(std::is_integral_v<T> && sizeof(T) <= 4,
                    "an export parameter of 32 bits at most");
      value = T(*w++);
    }
  }
  T get() { return value; }
  void after() {}
};
// An output text: a native cell; the slot keeps 0 or 1 (null or not).
template <class C>
struct TextCellParam {
  C* cell = nullptr;
  Addr slot;
  explicit TextCellParam(const uint32_t*& w) : slot(*w++) {}
  C** get() { return &cell; }
  void after() {
    if (slot) {
      word(slot) = cell ? 1 : 0;
      note_out_text(slot, cell);
    }
  }
};
template <>
struct Param<const char**> : TextCellParam<const char> {
  using TextCellParam::TextCellParam;
};
template <>
struct Param<char**> : TextCellParam<char> {
  using TextCellParam::TextCellParam;
};

// A double cell: an aligned native copy, copied back after the call (the
// arena's cells are aligned on 4 bytes only).
template <>
struct Param<double*> {
  double cell = 0;
  Addr at;
  explicit Param(const uint32_t*& w) : at(*w++) {
    if (at) std::memcpy(&cell, ptr<void>(at), 8);
  }
  double* get() { return at ? &cell : nullptr; }
  void after() {
    if (at) std::memcpy(ptr<void>(at), &cell, 8);
  }
};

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
    std::tuple<Param<A>...> ps{Param<A>(w)...};
    (void)w;
    ForeignValue v;
    if constexpr (std::is_void_v<R>) {
      std::apply([](auto&... p) { Fn(p.get()...); }, ps);
    } else {
      v = make_value(std::apply([](auto&... p) { return Fn(p.get()...); }, ps));
    }
    std::apply([](auto&... p) { (p.after(), ...); }, ps);
    return v;
  }
};

// The call of a stub whose export exists: its adapter when the signature
// fits the `N` modes at `Modes`, else null (and no adapter is made).
template <auto Fn, const StubMode* Modes, size_t N>
constexpr ExportCall call_if_fits() {
  if constexpr (Signature<Fn>::fits(Modes, N))
    return &Adapter<Fn>::call;
  else
    return nullptr;
}
template <auto Fn, const StubMode* Modes, size_t N>
constexpr StubGap gap_of() {
  return Signature<Fn>::fits(Modes, N) ? StubGap::none : StubGap::signature_differs;
}

}  // namespace stub_adapters
}  // namespace vr
