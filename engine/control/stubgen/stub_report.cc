// vr_stub_report: prints the ForeignStubs whose engine export is missing
// or has a signature that does not fit the stub's modes. The build runs it
// every time; the list empties as the engine's exports are built.
#include <cstdio>

#include "control/foreign_stubs.h"

int main() {
  using namespace vr;
  unsigned missing = 0, total = 0;
  for (const ForeignStubDecl& d : foreign_stub_table()) {
    ++total;
    if (d.gap != StubGap::none) ++missing;
  }
  if (missing == 0) {
    std::printf("Foreign stubs: all %u have their engine export\n", total);
    return 0;
  }
  std::printf("Foreign stubs without their engine export: %u of %u\n", missing, total);
  for (const ForeignStubDecl& d : foreign_stub_table()) {
    if (d.gap == StubGap::none) continue;
    std::printf("  %s/%u  %s(", d.name, unsigned(d.arity), d.export_name);
    for (unsigned i = 0; i < d.arity; ++i)
      std::printf("%s%s", i ? ", " : "", stub_mode_text(d.modes[i]));
    std::printf(")%s\n", d.gap == StubGap::signature_differs ? "  signature differs" : "");
  }
  return 0;
}
