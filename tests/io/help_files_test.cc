// Help files on small fixtures: menus built from index files, topic lines,
// members taken out of a manual archive and the neighbouring pages.
#include "io/help_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/stream_fixture.h"

namespace vr {
namespace {

// Head of each expected menu; the tests compare the menu file whole, so blank lines and tabs
// count.
constexpr char TITLE[] = "\n\t\t\tVantrel Prolog Help System\n\n";

// An archive in the common "ar" format with System V member names.
std::string archive(const std::vector<std::pair<std::string, std::string>>& members) {
  // Each header is 16 + 12 + 6 + 6 + 8 + 10 = 58 characters plus the two end bytes, 60 in all; the
  // 61st byte of the buffer holds the zero that snprintf adds and is not copied. Member names must
  // have at most 15 characters, since a longer one with its "/" would push the later fields out of
  // place.
  std::string out = "!<arch>\n";
  for (const auto& [name, data] : members) {
    char header[61];
    std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", (name + "/").c_str(),
                  "0", "0", "0", "644", data.size());
    out.append(header, 60);
    out += data;
    // Members start at even offsets. The padding byte is not part of the size field: "odd" is
    // recorded as 3 bytes but takes up 4.
    if (data.size() % 2) out += '\n';
  }
  return out;
}

// Menu tests follow one order of calls: V9002530 starts the menu file, V9002235 or V9002234 adds
// entries from an index file and returns the total so far, and V9002374 finishes the menu and
// hands back the reference. Only then is the file compared.
class HelpFilesTest : public testing::StreamFixture {
 protected:
  std::string menu() const { return path("menu"); }
  std::string index(const std::string& name, const std::string& text) {
    write_file(name, text);
    return path(name);
  }
};

TEST_F(HelpFilesTest, MenuOfTwoEntries) {
  const std::string idx = index("idx", "Intro to things\nLists {manual(3-2-1)} more\n");
  ASSERT_EQ(V9002530(menu().c_str()), 0);
  EXPECT_EQ(V9002235(idx.c_str()), 2);
  // Starting from a non-empty text shows that the call itself sets the reference to "" when there
  // is more than one entry to choose from.
  const char* reference = "untouched";
  EXPECT_EQ(V9002374(&reference), 2);
  EXPECT_STREQ(reference, "");
  EXPECT_EQ(read_file("menu"), std::string(TITLE) +
                                   "   1 - Intro to things\n"
                                   "   2 - Lists {manual(3-2-1)} more\n"
                                   "\n{menu}\n");
}

TEST_F(HelpFilesTest, OneEntryGivesItsReference) {
  // With a single entry the reference is the text inside {manual(...)}. A line without one gives
  // the word "missing", and a reference cut off by the end of the file counts as far as it goes.
  const struct {
    const char* line;
    int result;
    const char* reference;
  } cases[] = {
      {"Lists {manual(4-1)}\n", 1, "4-1"},
      {"Lists without a reference\n", 1, "missing"},
      {"Unended {manual(7-3", 1, "7-3"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    const std::string idx = index("one", c.line);
    // Starting the menu again also resets the entry count; without that the second round would
    // return 2.
    ASSERT_EQ(V9002530(menu().c_str()), 0);
    EXPECT_EQ(V9002235(idx.c_str()), c.result) << c.line;
    const char* reference = nullptr;
    EXPECT_EQ(V9002374(&reference), c.result) << c.line;
    EXPECT_STREQ(reference, c.reference) << c.line;
  }
}

TEST_F(HelpFilesTest, EntryNumbersRunOnAcrossIndexFiles) {
  const std::string first = index("a", "one\ntwo\n");
  const std::string empty = index("b", "");
  const std::string second = index("c", "three\n");
  ASSERT_EQ(V9002530(menu().c_str()), 0);
  EXPECT_EQ(V9002235(first.c_str()), 2);
  // An empty index file adds nothing, so the running total of 2 comes back.
  EXPECT_EQ(V9002235(empty.c_str()), 2);
  EXPECT_EQ(V9002235(second.c_str()), 3);
  EXPECT_EQ(V9002235(path("missing").c_str()), -1);
  const char* reference = nullptr;
  // Three entries are in the menu, yet the result is 2: it tells only none, one or several.
  EXPECT_EQ(V9002374(&reference), 2);
  EXPECT_EQ(read_file("menu"),
            std::string(TITLE) + "   1 - one\n   2 - two\n\n   3 - three\n\n{menu}\n");
}

TEST_F(HelpFilesTest, TopicLines) {
  const std::string idx = index("topics",
                                "atom length/2 {manual(1)}\n"
                                "Atom_Length/3 {manual(2)}\n"
                                "atom_chars/2 {manual(3)}\n"
                                "Write_term/2 {manual(4)}\n");
  // Case is ignored, and space, underscore and hyphen match each other, so "atom_length" finds
  // both "atom length/2" and "Atom_Length/3". A topic may stop short of the name, as "ATOM_C" does
  // for "atom_chars/2".
  const struct {
    std::string topic;
    int entries;
    const char* reference;
  } cases[] = {
      {"atom_length", 1 + 1, ""},
      {"write-term", 1, "4"},
      {"ATOM_C", 1, "3"},
      {"nothing", 0, ""},
      {std::string(HELP_TOPIC_LIMIT - 1, 'a'), 0, ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(V9002530(menu().c_str()), 0);
    EXPECT_EQ(V9002234(c.topic.c_str(), idx.c_str()), c.entries) << c.topic;
    const char* reference = nullptr;
    EXPECT_EQ(V9002374(&reference), c.entries > 2 ? 2 : c.entries) << c.topic;
    EXPECT_STREQ(reference, c.reference) << c.topic;
  }
  ASSERT_EQ(V9002530(menu().c_str()), 0);
  // A topic of HELP_TOPIC_LIMIT characters is refused, while one character less, in the table
  // above, is merely not found. Neither refusal here adds an entry, so the final result is 0.
  EXPECT_EQ(V9002234(std::string(HELP_TOPIC_LIMIT, 'a').c_str(), idx.c_str()), -1);
  EXPECT_EQ(V9002234("atom", path("missing").c_str()), -1);
  const char* reference = nullptr;
  EXPECT_EQ(V9002374(&reference), 0);
}

TEST_F(HelpFilesTest, LongIndexLinesAreCutNotOverrun) {
  // The rest of the long line must be skipped; taken as a line of its own it would raise the count
  // above 2. The 300 has to stay above HELP_LINE_MAX - 1 for anything to be cut.
  const std::string idx = index("long", std::string(300, 'x') + "\nshort\n");
  ASSERT_EQ(V9002530(menu().c_str()), 0);
  EXPECT_EQ(V9002235(idx.c_str()), 2);
  const char* reference = nullptr;
  EXPECT_EQ(V9002374(&reference), 2);
  EXPECT_EQ(read_file("menu"), std::string(TITLE) + "   1 - " +
                                   std::string(HELP_LINE_MAX - 1, 'x') +
                                   "\n   2 - short\n\n{menu}\n");
}

TEST_F(HelpFilesTest, MenuFileThatCannotBeOpened) {
  EXPECT_EQ(V9002530(path("no/such/dir/menu").c_str()), -1);
  // The index file is readable, but with no menu open there is nowhere to put its entries.
  EXPECT_EQ(V9002235(index("i", "x\n").c_str()), -1);
}

TEST_F(HelpFilesTest, ExtractMembers) {
  // "intro2" stands before "intro" so that a comparison by prefix would pick the wrong page, and
  // its 3 bytes make the walk step over a padding byte to reach the next header.
  write_file("man.a", archive({{"intro2", "odd"}, {"intro", "the intro page\n"}, {"last", ""}}));
  const std::string arch = path("man.a");
  const struct {
    const char* member;
    int result;
    const char* data;
  } cases[] = {
      {"intro", 1, "the intro page\n"},  // after a member of odd size
      {"intro2", 1, "odd"},
      {"last", 1, ""},
      {"intr", 0, nullptr},
      {"missing", 0, nullptr},
  };
  for (const auto& c : cases) {
    // Removes the previous round's output, so that a stale file cannot satisfy the comparison.
    std::remove(path("out").c_str());
    EXPECT_EQ(V9002397(arch.c_str(), c.member, path("out").c_str()), c.result) << c.member;
    if (c.data) {
      EXPECT_EQ(read_file("out"), c.data) << c.member;
    }
  }
  EXPECT_EQ(V9002397(arch.c_str(), "intro", path("no/dir/out").c_str()), 0);
  EXPECT_EQ(V9002397(path("missing.a").c_str(), "intro", path("out").c_str()), 0);
  // Only the eighth byte of the archive's opening mark differs; substr(8) drops the good mark and
  // keeps the members.
  write_file("bad.a", "!<arch>\r" + archive({{"intro", "x"}}).substr(8));
  EXPECT_EQ(V9002397(path("bad.a").c_str(), "intro", path("out").c_str()), 0);
  // A malformed header ends the walk.
  std::string broken = archive({{"a", "1234"}, {"intro", "x"}});
  // 8 for the mark, 60 for the first header, 4 for its data, then 58 into the second header: the
  // first of its two end bytes. Member "a" lies before the damage and is still found.
  broken[8 + 60 + 4 + 58] = 'X';
  write_file("broken.a", broken);
  EXPECT_EQ(V9002397(path("broken.a").c_str(), "a", path("out").c_str()), 1);
  EXPECT_EQ(V9002397(path("broken.a").c_str(), "intro", path("out").c_str()), 0);
}

TEST_F(HelpFilesTest, ExtractsLargeMembersWhole) {
  std::string big;
  // The running alphabet makes a lost or repeated piece visible, which a single repeated letter
  // would show only by length.
  for (int i = 0; i < 3000; ++i) big += char('a' + i % 26);
  write_file("big.a", archive({{"big", big}}));
  EXPECT_EQ(V9002397(path("big.a").c_str(), "big", path("out").c_str()), 1);
  EXPECT_EQ(read_file("out"), big);
}

TEST_F(HelpFilesTest, NeighbourLines) {
  // A "text" member's data ends with "text" and two more bytes.
  write_file("man.a", archive({{"p1", "First page\nbody text\n\n"},
                               {"img", "binary"},
                               {"p2", "Second page title is long\ntext.\n"},
                               {"p3", "Third\ntext\n\n"},
                               {"p4", "Fourth\ntext\n\n"}}));
  const std::string arch = path("man.a");
  // Titles are first lines cut to 15 characters, and "img" is passed over as a neighbour because
  // it is no text member. A name that is not found returns 0 but still sets both texts, with the
  // last text member as the previous one.
  const struct {
    const char* member;
    int result;
    const char* previous;
    const char* next;
  } cases[] = {
      {"p1", 1, "", "Second page tit"}, {"img", 1, "First page", "Second page tit"},
      {"p2", 1, "First page", "Third"}, {"p3", 1, "Second page tit", "Fourth"},
      {"p4", 1, "Third", ""},           {"nope", 0, "Fourth", ""},
  };
  for (const auto& c : cases) {
    const char* previous = nullptr;
    const char* next = nullptr;
    EXPECT_EQ(V9002760(arch.c_str(), c.member, &previous, &next), c.result) << c.member;
    ASSERT_NE(previous, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(previous, c.previous) << c.member;
    EXPECT_STREQ(next, c.next) << c.member;
  }
  const char* previous = "untouched";
  const char* next = "untouched";
  // When the archive cannot be opened neither pointer is written, unlike the case of a member that
  // is not found.
  EXPECT_EQ(V9002760(path("missing.a").c_str(), "p1", &previous, &next), 0);
  EXPECT_STREQ(previous, "untouched");
  EXPECT_STREQ(next, "untouched");
}

}  // namespace
}  // namespace vr
