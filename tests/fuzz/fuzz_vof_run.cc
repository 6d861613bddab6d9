// Fuzz target: load, then run. The input is a VOF file, loaded into a fresh
// engine (tables, code space, a machine on the stack areas) through the
// loader's whole protocol; when it loads, each loaded procedure of arity 8
// or less is called once with fresh variables in the emulator. A loaded
// program may loop, overflow or need a service of the full system: a run is
// stopped after 20 ms or at its first service call, which is not a finding.
// Every input must end with a status, a refused file or runs that stop,
// never a crash or a fatal machine error.
#include <setjmp.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "control/engine_cells.h"
#include "machine/machine.h"
#include "memory/atoms.h"
#include "memory/procs.h"
#include "memory/pseudo_cells.h"
#include "support/vof_load_fixture.h"
#include "vof/vof_loader.h"

namespace {

sigjmp_buf stop_run;
volatile sig_atomic_t running = 0;

void stop(int) {
  if (running) {
    running = 0;
    siglongjmp(stop_run, 1);
  }
}

// A memory fault inside a run is a finding: the sanitizer's report must not
// be cut short by the run's timer (whose handler would jump back into the
// loop and go on fuzzing), so the fault first holds the timer back, then
// hands over to the handler that was there before.
struct sigaction previous_segv, previous_bus;
void fault(int sig, siginfo_t* info, void* context) {
  running = 0;
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigprocmask(SIG_BLOCK, &alarm, nullptr);
  const struct sigaction& p = sig == SIGSEGV ? previous_segv : previous_bus;
  if (p.sa_flags & SA_SIGINFO) {
    p.sa_sigaction(sig, info, context);
  } else if (p.sa_handler != SIG_DFL && p.sa_handler != SIG_IGN) {
    p.sa_handler(sig);
  } else {
    signal(sig, SIG_DFL);
    raise(sig);
  }
}

int stop_at_service(int) {
  running = 0;
  siglongjmp(stop_run, 1);
}

struct RunFixture : vr::test::VofLoadFixture {
  void TestBody() override {}
  using VofLoadFixture::load;
  using VofLoadFixture::procs;
  using VofLoadFixture::scratch;
  using VofLoadFixture::SetUp;
  using VofLoadFixture::TearDown;
  using VofLoadFixture::write_scratch;

  // The procedures of the full system that machine code hands goals to
  // (the fallback of inline built-ins, the receiver of machine errors) are
  // not here: a procedure that fails stands for them, so such a run ends.
  void stand_ins() {
    vr::test::Label fail = a.label();
    a.bind(fail);
    a.op("fail");
    vr::Addr stand_in = procedure(4, fail);
    finish();
    vr::pseudo_word(vr::PSEUDO_BUILTIN_FALLBACK) = stand_in;
    vr::pseudo_word(vr::PSEUDO_ERROR_PROCEDURE) = stand_in;
  }

  vr::Addr put(uint32_t w) {
    vr::word(machine.H) = w;
    machine.H += 4;
    return machine.H - 4;
  }

  // Calls pred_ref with `arity` fresh variables, once: a static procedure
  // by its entry, one of clause records (dynamic or consulted) as the
  // system's interpreted call does, with the goal (Head :- Body) and the
  // procedure in A1 and A2.
  void call(vr::Addr pred_ref, unsigned arity) {
    // The registers of a fresh frame, as the system's entries from C make
    // them; the arguments follow.
    vr::clear_argument_registers(frame);
    const vr::ProcRecord& r = vr::proc_record(vr::record_of(pred_ref));
    vr::Addr entry;
    if (vr::holds_clause_records(r.flags)) {
      vr::TermCell head = r.key & 0xFFFFFF;
      if (arity > 0) {
        vr::Addr h = put(r.key);
        for (unsigned i = 0; i < arity; ++i) {
          vr::Addr v = put(0);
          vr::word(v) = v;
        }
        head = vr::make_struct_ptr(h);
      }
      vr::Addr goal = put(vr::functor_word(vr::atom_from_cstring(":-"), 2));
      put(head);
      vr::Addr body = put(0);
      vr::word(body) = body;
      A(1) = vr::make_struct_ptr(goal);
      if (vr::fits_small_int(pred_ref)) {
        A(2) = vr::make_small_int(int32_t(pred_ref));
      } else {
        A(2) = vr::make_struct_ptr(put(vr::BOX_INTEGER));
        put(pred_ref);
      }
      entry = call_code;
    } else {
      vr::test::Label q = a.label();
      a.bind(q);
      a.op("execute", {vr::test::Proc(pred_ref)});
      finish();
      for (unsigned i = 1; i <= arity; ++i) A(i) = heap_var();
      entry = a.address(q);
    }
    reg(vr::frame::CP) = continuation;
    reg(vr::frame::E) = bottom_e;
    // As a call from the system starts: the newest choice point is the
    // entry's own (bottom_b here), and so is every cut barrier a cut can
    // reach, the bottom environment's included (the test machine leaves
    // that one 0, which no entry of the system does).
    reg(vr::frame::B) = bottom_b;
    reg(vr::frame::B0) = bottom_b;
    vr::word(bottom_e + vr::env::B0) = bottom_b;
    // A run stopped from outside may have left the machine in report mode
    // or in a hook frame; every call starts as in a system whose debugger
    // is off.
    machine.report_mode = false;
    machine.start = vr::START_NORMAL;
    vr::machine_cells().hook_frame_active = 0;
    vr::engine_cells().hook_5 = vr::engine_cells().hook_4 = 0;
    vr::engine_cells().interrupt_debug = vr::engine_cells().call_hook = 0;
    vr::set_service_dispatcher(stop_at_service);
    itimerval t{};
    t.it_value.tv_usec = 20000;
    if (sigsetjmp(stop_run, 1) == 0) {
      running = 1;
      setitimer(ITIMER_REAL, &t, nullptr);
      run(entry);
      running = 0;
    }
    t.it_value.tv_usec = 0;
    setitimer(ITIMER_REAL, &t, nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static bool once = [] {
    struct sigaction sa {};
    sa.sa_handler = stop;
    sigaction(SIGALRM, &sa, nullptr);
    struct sigaction f {};
    f.sa_sigaction = fault;
    f.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &f, &previous_segv);
    sigaction(SIGBUS, &f, &previous_bus);
    return true;
  }();
  (void)once;
  RunFixture f;
  f.SetUp();
  f.stand_ins();
  f.write_scratch(std::vector<uint8_t>(data, data + size));
  if (f.load(f.scratch, -2, 1) == 0) {
    unsigned calls = 0;
    for (const auto& [name, pred_ref] : f.procs) {
      unsigned arity = unsigned(std::stoul(name.substr(name.rfind('/') + 1)));
      if (arity > 8 || ++calls > 16) continue;
      f.call(pred_ref, arity);
    }
  }
  f.TearDown();
  return 0;
}
