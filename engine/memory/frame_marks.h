// The environments a root walk has already taken: one bit per word of each
// 64-kilobyte stack slot the walk enters, so that the chains of many choice
// points, which share their older environments, are each walked once. A
// slot's bits are made when the walk first enters it and kept (cleared)
// for the next walk; consecutive marks mostly fall into the slot of the
// one before, which is looked up only when the slot changes.
#ifndef VR_MEMORY_FRAME_MARKS_H
#define VR_MEMORY_FRAME_MARKS_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "vr/arena.h"

namespace vr {

class FrameMarks {
 public:
  // Marks the word at `a` (4-aligned); true when it was not marked before.
  bool mark(Addr a) {
    uint32_t slot = a >> 16;
    if (slot != current_slot_ || current_ == nullptr) {
      current_ = bits_of(slot);
      current_slot_ = slot;
    }
    uint32_t i = (a & 0xFFFFu) >> 2;
    uint64_t m = uint64_t(1) << (i & 63);
    uint64_t& w = current_[i >> 6];
    if (w & m) return false;
    w |= m;
    return true;
  }

  // Forgets every mark; the slots' bits stay allocated for the next walk.
  void clear() {
    for (uint32_t slot : entered_) {
      Slot& s = slots_[slot];
      std::memset(s.bits.get(), 0, WORDS * sizeof(uint64_t));
      s.entered = false;
    }
    entered_.clear();
    current_ = nullptr;
  }

 private:
  static constexpr uint32_t WORDS = (0x10000 / 4) / 64;

  struct Slot {
    std::unique_ptr<uint64_t[]> bits;
    bool entered = false;
  };

  uint64_t* bits_of(uint32_t slot) {
    Slot& s = slots_[slot];
    if (!s.bits) s.bits = std::make_unique<uint64_t[]>(WORDS);  // zeroed
    if (!s.entered) {
      s.entered = true;
      entered_.push_back(slot);
    }
    return s.bits.get();
  }

  std::unordered_map<uint32_t, Slot> slots_;
  std::vector<uint32_t> entered_;
  uint64_t* current_ = nullptr;
  uint32_t current_slot_ = 0;
};

}  // namespace vr

#endif  // VR_MEMORY_FRAME_MARKS_H
