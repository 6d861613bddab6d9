// A fixture for events, signals and errors: the engine's other parts are
// replaced by recording fakes (engine_services), a PSEUDO record lives in
// the arena, start-up counts as finished, and a top-level driver is
// simulated with setjmp/longjmp so that aborts come back to the test.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "control/engine_state.h"
#include "control/errors.h"
#include "control/events.h"
#include "control/image_cells.h"
#include "control/regions.h"
#include "control/report.h"
#include "control/services.h"
#include "vr/arena.h"
#include "vr/libvr.h"

namespace vr_test {

class ControlFixture : public testing::Test {
 public:
  // What the fakes saw, in order ("empty", "flush_all", "cleanup", "hook A", ...).
  static inline std::vector<std::string> calls;
  static inline int32_t gc_depth = 0;
  static inline int32_t parked_event = 0;
  static inline bool on_base = false;
  static inline bool top_level = true;
  static inline uint32_t trap_pred = 0;
  static inline int32_t routed_mode = 0;
  static inline bool routed_in_region = false;

  // Runs f; returns the code it aborted to the top level with, or 0 when it
  // came back normally. f must hold nothing that needs a destructor.
  static int abort_code_of(const std::function<void()>& f) {
    thrown_code = 0;
    if (setjmp(top_level_jump) == 0) {
      f();
      return 0;
    }
    return thrown_code;
  }

 protected:
  void SetUp() override {
    saved_services = vr::engine_services;
    saved_regions = vr::critical_regions;
    saved_trace = vr::trace_flags;
    calls.clear();
    gc_depth = 0;
    parked_event = 0;
    on_base = false;
    top_level = true;
    trap_pred = 0;
    routed_mode = 0;
    routed_in_region = false;
    uint32_t got = 0;
    pseudo = VU_alloc_mem(0x10000, 0, &got);
    ASSERT_NE(pseudo, 0u);
    pseudo_size = got;
    std::memset(vr::ptr<unsigned char>(pseudo), 0, got);
    V9PSEUDO_ptr = pseudo;
    vr::prolog_started = 1;
    vr::exit_status = 0;
    vr::fault_count = 0;
    vr::system_state = vr::SYSTEM_REGISTERS_READY;
    vr::engine_state() = vr::ENGINE_IN_C;
    vr::critical_regions = {};
    vr::trace_flags = 0;
    VR_errno = 0;
    vr::EngineServices s = {};
    s.empty_std_streams = [] { calls.push_back("empty"); };
    s.flush_all_streams = [] {
      calls.push_back("flush_all");
      return 0;
    };
    s.delete_temp_files = [] { calls.push_back("delete_temp"); };
    s.gc_depth = [] { return gc_depth; };
    s.park_gc_event = [](int32_t e) { parked_event = e; };
    s.find_debug_interrupt_trap = [] { return trap_pred; };
    s.route_debug_entries = [](int32_t mode) {
      routed_mode = mode;
      routed_in_region = vr::in_critical_region();
    };
    s.top_level_active = [] { return top_level; };
    s.throw_to_top_level = [](int32_t code) {
      thrown_code = code;
      std::longjmp(top_level_jump, 1);
    };
    s.outermost_on_base = [] { return on_base; };
    s.pop_cleanup = [] { calls.push_back("cleanup"); };
    vr::engine_services = s;
  }

  void TearDown() override {
    vr::engine_services = saved_services;
    vr::critical_regions = saved_regions;
    vr::trace_flags = saved_trace;
    V9PSEUDO_ptr = 0;
    VU_free_mem(pseudo, pseudo_size);
    vr::prolog_started = 0;
    vr::engine_state() = vr::ENGINE_NOT_STARTED;
  }

  uint32_t& pseudo_word(vr::PseudoWord w) { return vr::word(pseudo + w); }

  uint32_t pseudo = 0;
  uint32_t pseudo_size = 0;

 private:
  static inline jmp_buf top_level_jump;
  static inline int thrown_code = 0;
  vr::EngineServices saved_services{};
  vr::CriticalRegions saved_regions{};
  uint32_t saved_trace = 0;
};

}  // namespace vr_test
