// Test support: a fixture that starts the stream table once per process and
// gives every test a table holding only the standard streams, plus a
// private temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vr::testing {

class StreamFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A path in the test's temporary directory.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes a file with the given bytes.
  void write_file(const std::string& name, const std::string& bytes) const;
  // The bytes of a file.
  std::string read_file(const std::string& name) const;

 private:
  std::string dir_;
};

}  // namespace vr::testing
