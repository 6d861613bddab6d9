// A preloaded library that moves the clock of the program it is loaded
// into (and of the programs that program starts) 100 million seconds ahead,
// so that a build run under it and one run without it see different times:
// any output that takes the clock then differs between the two, which the
// reproducibility test reports. Only the wall-clock calls are moved.
#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

namespace {

constexpr time_t kShift = 100000000;

template <typename F>
F next_definition(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

time_t time(time_t* out) {
  static auto real = next_definition<time_t (*)(time_t*)>("time");
  time_t t = (real ? real(nullptr) : 0) + kShift;
  if (out) *out = t;
  return t;
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
  static auto real = next_definition<int (*)(clockid_t, struct timespec*)>("clock_gettime");
  int rc = real ? real(clock, ts) : -1;
  if (rc == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) ts->tv_sec += kShift;
  return rc;
}

int gettimeofday(struct timeval* tv, void* zone) {
  static auto real = next_definition<int (*)(struct timeval*, void*)>("gettimeofday");
  int rc = real ? real(tv, zone) : -1;
  if (rc == 0 && tv) tv->tv_sec += kShift;
  return rc;
}

}  // extern "C"
