// The object's bytes depend on its input alone: the header's time stamp
// comes from SOURCE_DATE_EPOCH (else 0), never the clock, and the `.file`
// record does not hold the folder the object was written in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "build_time.h"
#include "coff_writer.h"

namespace vr::vof2obj {
namespace {

// One SOURCE_DATE_EPOCH value and its outcome. `stamp` is compared only for accepted values, so
// the refused rows just leave it 0.
struct StampCase {
  const char* epoch;  // null: unset
  bool accepted;
  uint32_t stamp;
};

const StampCase kStampCases[] = {
    {nullptr, true, 0},
    {"", true, 0},
    {"0", true, 0},
    {"1700000000", true, 1700000000u},
    {"4294967295", true, 4294967295u},
    {"4294967296", false, 0},
    {"99999999999999999999", false, 0},
    {"-1", false, 0},
    {"12abc", false, 0},
    {" 12", false, 0},
};

TEST(ObjectTimeStamp, ComesFromSourceDateEpochElseZero) {
  for (const StampCase& k : kStampCases) {
    SCOPED_TRACE(k.epoch ? k.epoch : "(unset)");
    // No row expects 7, so finding it afterwards shows that a refused value left the caller's
    // stamp alone.
    uint32_t stamp = 7;
    std::string error;
    EXPECT_EQ(header_time_stamp(k.epoch, &stamp, &error), k.accepted);
    if (k.accepted) {
      EXPECT_EQ(stamp, k.stamp);
    } else {
      EXPECT_EQ(stamp, 7u);
      EXPECT_NE(error.find("SOURCE_DATE_EPOCH"), std::string::npos);
    }
  }
}

// Reads the name back from the raw bytes: the word at offset 8 of the file header locates the
// symbol table, and its first 18-byte record is followed by the auxiliary record with the name.
// strnlen stops at 18 because a name that fills the record has no ending zero.
std::string file_record_name(const std::vector<uint8_t>& obj) {
  uint32_t symbols_at;
  std::memcpy(&symbols_at, obj.data() + 8, 4);
  const char* aux = reinterpret_cast<const char*>(obj.data() + symbols_at + 18);
  return std::string(aux, strnlen(aux, 18));
}

struct NameCase {
  const char* object_name;
  const char* recorded;
};

// The last row shows the cut: `a_rather_long_` is the first 14 characters of the base name.
const NameCase kNameCases[] = {
    {"vrwin.obj", "vrwin.obj"},
    {"build/prolog/vrwin/vrwin.obj", "vrwin.obj"},
    {"/tmp/vrld-a8Zq3x/image.obj", "image.obj"},
    {"/x/a_rather_long_object_name.o", "a_rather_long_"},
};

TEST(ObjectFileRecord, NamesTheObjectWithoutItsFolders) {
  CoffContents c;
  c.text.assign(8, 0);
  c.data.assign(8, 0);
  for (const NameCase& k : kNameCases) {
    SCOPED_TRACE(k.object_name);
    std::string error;
    std::vector<uint8_t> obj = write_coff(c, k.object_name, 0, &error);
    ASSERT_FALSE(obj.empty()) << error;
    EXPECT_EQ(file_record_name(obj), k.recorded);
  }
}

TEST(ObjectFileRecord, SameNameInAnotherFolderGivesTheSameBytes) {
  CoffContents c;
  c.text.assign(8, 0x90);
  c.data.assign(16, 0);
  std::string error;
  // Contents, base name and stamp are equal, which leaves the folder as the one difference between
  // the calls.
  EXPECT_EQ(write_coff(c, "/one/place/image.obj", 0, &error),
            write_coff(c, "/another/image.obj", 0, &error));
}

}  // namespace
}  // namespace vr::vof2obj
