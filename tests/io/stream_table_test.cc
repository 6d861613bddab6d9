// The stream table: ids with generations, growth, lookups, enumeration, and
// terminal groups.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "io/io_builtins.h"
#include "io/stream_table.h"
#include "support/stream_fixture.h"

namespace vr {
namespace {

// Registers plain records in the fixture's stream table, looks them up again and checks the state
// left behind. The standard streams already hold slots 0 to 2, so a test's own records start at
// slot 3. An id carries its slot in the low 16 bits and a generation above them, and the tests
// take ids apart with those masks. The records belong to the test's array, and lookups answer
// pointers into it, so the array has to outlive the calls that use it.
class IoTableTest : public testing::StreamFixture {
 protected:
  // Plain output records, enough for the table to hold.
  static std::unique_ptr<Stream[]> records(size_t n) {
    // The trailing parentheses value-initialise the records, so every id starts at 0, the state in
    // which a record counts as not registered.
    std::unique_ptr<Stream[]> r(new Stream[n]());
    for (size_t i = 0; i < n; ++i) r[i].mode = OPEN_WRITE;
    return r;
  }
};

TEST_F(IoTableTest, StandardStreamsHoldTheFirstSlots) {
  EXPECT_EQ(stream_of_id(0), VR_stdin);
  EXPECT_EQ(stream_of_id(1), VR_stdout);
  EXPECT_EQ(stream_of_id(2), VR_stderr);
  errno = 0;
  // 0x10000 is slot 0 in generation 1, while stdin has id 0, so a lookup that compared only the
  // slot would wrongly find stdin here.
  EXPECT_EQ(stream_of_id(0x10000), nullptr) << "slot 0 with a generation names no stream";
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(check_stream_table(), 0);
  for (Stream* s : {VR_stdin, VR_stdout, VR_stderr}) {
    EXPECT_EQ(unregister_stream(s), -1);
    EXPECT_EQ(VR_errno, ERR_NOT_ALLOWED);
  }
}

TEST_F(IoTableTest, RegistrationTakesSlotsInOrderAndGrowsTheTable) {
  auto r = records(3);
  const int32_t first = VR_register_stream(&r[0]);
  EXPECT_EQ(first & 0xFFFF, 3);
  // The mask is the table size less one: slot 3 is the last of four, so the table is now full but
  // has not grown.
  EXPECT_EQ(table_mask, 3u);
  const int32_t second = VR_register_stream(&r[1]);
  EXPECT_EQ(second & 0xFFFF, 4);
  // Slot 4 lies beyond mask 3, so this registration doubled the table to eight slots.
  EXPECT_EQ(table_mask, 7u);
  for (uint32_t slot = 5; slot <= 7; ++slot) EXPECT_EQ(stream_at_slot(slot), nullptr);
  EXPECT_EQ(VR_register_stream(&r[0]), first) << "registering again answers the same id";
  // Slot 5 also shows that the repeated registration of r[0] used up no slot.
  EXPECT_EQ(VR_register_stream(&r[2]) & 0xFFFF, 5);
  EXPECT_EQ(check_stream_table(), 0);
}

TEST_F(IoTableTest, ClosedIdsAreRefusedEvenWhenTheSlotIsReused) {
  auto r = records(2);
  const int32_t old_id = VR_register_stream(&r[0]);
  ASSERT_EQ(unregister_stream(&r[0]), 0);
  const int32_t new_id = VR_register_stream(&r[1]);
  EXPECT_EQ(old_id & 0xFFFF, new_id & 0xFFFF);
  EXPECT_NE(old_id, new_id);
  // The slot is occupied again, so only the generation in the old id can tell that it names a
  // closed stream.
  EXPECT_EQ(stream_of_id(old_id), nullptr);
  EXPECT_EQ(stream_of_id(new_id), &r[1]);
}

TEST_F(IoTableTest, GenerationWrapsPastZero) {
  auto r = records(1);
  int32_t id = 0;
  // Each round moves on by one generation, so 4095 rounds use 1 to 0xFFF, the largest value the 12
  // generation bits hold.
  for (int i = 0; i < 4095; ++i) {
    id = VR_register_stream(&r[0]);
    ASSERT_EQ(unregister_stream(&r[0]), 0);
  }
  EXPECT_EQ(static_cast<uint32_t>(id) & STREAM_GENERATION_MASK, 0x0FFF0000u);
  id = VR_register_stream(&r[0]);
  // The value after 0xFFF would wrap to 0, which is passed over, so the id carries generation 1.
  EXPECT_EQ(static_cast<uint32_t>(id) & STREAM_GENERATION_MASK, 0x10000u);
}

TEST_F(IoTableTest, BadRecordsAreRefused) {
  EXPECT_EQ(VR_register_stream(nullptr), -2);
  EXPECT_EQ(VR_errno, ERR_BAD_ARGUMENT);
  // The array is aligned to 8, which makes raw + 1 misaligned, and the 8 spare bytes keep a whole
  // record inside it.
  alignas(8) unsigned char raw[sizeof(Stream) + 8] = {};
  EXPECT_EQ(VR_register_stream(reinterpret_cast<Stream*>(raw + 1)), -2);
  EXPECT_EQ(VR_errno, ERR_BAD_ARGUMENT);
  auto r = records(1);
  r[0].id = 0x20005;  // claims an id it was never given
  EXPECT_EQ(VR_register_stream(&r[0]), -2);
  EXPECT_EQ(VR_errno, ERR_NOT_REGISTERED);
  r[0].id = 0;
  EXPECT_EQ(unregister_stream(&r[0]), -1);
  EXPECT_EQ(VR_errno, ERR_NOT_REGISTERED);
  errno = 0;
  // This lookup reports through errno instead of VR_errno, and tells an unregistered record from a
  // null pointer.
  EXPECT_EQ(id_of_stream(&r[0]), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(id_of_stream(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(IoTableTest, FullTableRefusesAndStaysUnchanged) {
  // The mask is one less than the size, and the standard streams take three slots.
  const size_t room = STREAM_TABLE_MAX_MASK + 1 - 3;
  auto r = records(room + 1);
  for (size_t i = 0; i < room; ++i) ASSERT_GT(VR_register_stream(&r[i]), 0) << i;
  EXPECT_EQ(table_mask, STREAM_TABLE_MAX_MASK);
  EXPECT_EQ(VR_register_stream(&r[room]), -2);
  EXPECT_EQ(VR_errno, ERR_TABLE_FULL);
  EXPECT_EQ(r[room].id, 0);
  EXPECT_EQ(check_stream_table(), 0);
}

TEST_F(IoTableTest, EnumerationSkipsFreeSlotsAndEndsAtTheLastSlot) {
  auto r = records(6);
  int32_t ids[6];
  for (int i = 0; i < 6; ++i) ids[i] = VR_register_stream(&r[i]);  // slots 3..8, table of 16
  ASSERT_EQ(unregister_stream(&r[1]), 0);                           // slot 4 free
  std::vector<int32_t> seen;
  const char* name = nullptr;
  int32_t mode = -1, id = 0;
  // The next start keeps the generation bits: after id 0x10003 it is 0x10004, and the expected
  // list needs this to mean slot 4.
  for (uint32_t start = 0; V9002731(start, &name, &mode, &id) == 1; start = static_cast<uint32_t>(id) + 1) {
    seen.push_back(id);
    // Stops the test if the enumeration ever starts over, which would otherwise loop without end.
    ASSERT_LT(seen.size(), 20u);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, ids[0], ids[2], ids[3], ids[4], ids[5]}));
  EXPECT_STREQ(name, "");
  EXPECT_EQ(mode, OPEN_WRITE);

  // A stream in the table's last slot ends the enumeration rather than
  // starting it again from slot 0.
  auto more = records(16);
  int32_t last_id = 0;
  // Slots 4 and 9 to 15 are free, so slot 15 comes up within eight registrations, and stopping
  // there keeps the table at 16 slots.
  for (int i = 0; i < 16 && last_id == 0; ++i) {
    const int32_t got = VR_register_stream(&more[i]);
    if ((got & 0xFFFF) == 15) last_id = got;
  }
  ASSERT_NE(last_id, 0);
  ASSERT_EQ(table_mask, 15u);
  // The addition carries the slot part from 15 to 16; masked with 15 that would be slot 0 again.
  EXPECT_EQ(V9002731(static_cast<uint32_t>(last_id) + 1, &name, &mode, &id), 0);
  EXPECT_EQ(V9002731(16, &name, &mode, &id), 0) << "a start beyond the table";
}

TEST_F(IoTableTest, TerminalGroupsAreSharedAndFreedWithTheLastStream) {
  auto r = records(2);
  // The mode decides which of the group's lists a stream joins, here inputs for r[0] and outputs
  // for r[1].
  r[0].mode = OPEN_READ;
  ASSERT_EQ(VR_add_tty(&r[0], "/dev/pts/test"), 0);
  ASSERT_EQ(VR_add_tty(&r[1], "/dev/pts/test"), 0);
  TtyGroup* g = find_tty_group("/dev/pts/test");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(r[0].tty_group, g);
  EXPECT_EQ(r[1].tty_group, g);
  EXPECT_EQ(g->inputs, &r[0]);
  EXPECT_EQ(g->outputs, &r[1]);
  EXPECT_EQ(g->lines, 1);
  EXPECT_EQ(leave_tty_group(&r[1]), 0);
  EXPECT_EQ(find_tty_group("/dev/pts/test"), g);
  EXPECT_EQ(leave_tty_group(&r[0]), 0);
  EXPECT_EQ(find_tty_group("/dev/pts/test"), nullptr);
  EXPECT_EQ(leave_tty_group(&r[0]), -1);
  EXPECT_EQ(VR_errno, ERR_NOT_REGISTERED);
  ASSERT_EQ(VR_add_tty(&r[1], "/dev/pts/a"), 0);
  ASSERT_EQ(VR_add_tty(&r[1], "/dev/pts/b"), 0);
  EXPECT_EQ(find_tty_group("/dev/pts/a"), nullptr) << "moving to another group leaves the first";
  EXPECT_EQ(find_tty_group("/dev/pts/b")->outputs, &r[1]);
  EXPECT_EQ(leave_tty_group(&r[1]), 0);
  EXPECT_EQ(VR_add_tty(nullptr, "x"), -2);
  EXPECT_EQ(VR_errno, ERR_NOT_REGISTERED);
}

TEST_F(IoTableTest, GroupTableGrowsBeyondItsFirstEntries) {
  auto r = records(12);
  char name[16];
  for (int i = 0; i < 12; ++i) {
    std::snprintf(name, sizeof name, "tty%d", i);
    ASSERT_EQ(VR_add_tty(&r[i], name), 0);
  }
  // All twelve groups exist before the first lookup, so entries made before the table grew are
  // checked too. One buffer is rewritten for each name, so groups that merely pointed at it could
  // not be told apart.
  for (int i = 0; i < 12; ++i) {
    std::snprintf(name, sizeof name, "tty%d", i);
    EXPECT_EQ(find_tty_group(name), r[i].tty_group);
    EXPECT_EQ(leave_tty_group(&r[i]), 0);
  }
}

}  // namespace
}  // namespace vr
