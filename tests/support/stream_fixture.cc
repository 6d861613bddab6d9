// The stream-table fixture (see stream_fixture.h).
#include "support/stream_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "io/stream_table.h"
#include "vr/libvr_streams.h"

namespace vr::testing {

// Gives each test a stream table reset to its starting state and a new temporary directory. The
// table is started once per process and reset both before and after a test, so streams a test
// leaves open do not reach the next one.
void StreamFixture::SetUp() {
  if (!streams_ready) {
    VU_set_chartype();
    int32_t error = 0;
    ASSERT_EQ(init_stream_table(&error), 0) << "error " << error;
  }
  reset_stream_table_for_tests();
  VR_errno = 0;
  const char* tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vrioXXXXXX";
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  dir_ = templ;
}

void StreamFixture::TearDown() {
  reset_stream_table_for_tests();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the teardown.
  std::filesystem::remove_all(dir_, ec);
}

void StreamFixture::write_file(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path(name), std::ios::binary);
  out << bytes;
}

std::string StreamFixture::read_file(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vr::testing
