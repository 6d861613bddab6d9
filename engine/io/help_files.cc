// Help menus, index topics and archive members (see help_files.h).
#include "io/help_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "vr/vr_streams.h"

namespace vr {
namespace {

// Two separate jobs share this code. The menu functions work around one open output stream:
// init_menu_file opens it and resets the count, the build functions append index lines through
// append_entries, and end_menu_file writes the closing mark, closes the stream and reports on the
// entries. The archive functions keep no session: extract_member and neighbour_lines each open the
// archive, walk its headers from the start and close it again. neighbour_lines leaves its answers
// in two static buffers, which its next successful open overwrites.
constexpr char MENU_TITLE[] = "\n\t\t\tVantrel Prolog Help System\n\n";
constexpr char MENU_END[] = "{menu}\n";
constexpr char REFERENCE_START[] = "{manual(";
constexpr char NO_REFERENCE[] = "missing";

constexpr char ARCHIVE_MAGIC[] = "!<arch>\n";
constexpr size_t ARCHIVE_MAGIC_BYTES = 8;
constexpr size_t HEADER_BYTES = 60;
constexpr size_t HEADER_NAME_BYTES = 16;
constexpr size_t HEADER_SIZE_AT = 48;
constexpr size_t HEADER_SIZE_BYTES = 10;
constexpr size_t HEADER_END_AT = 58;
constexpr size_t COPY_PIECE = 512;
constexpr char TEXT_MARK[] = "text";
constexpr long TEXT_MARK_FROM_END = 6;

// A non-null menu is the only sign that a menu is open; the count and first reference outlive the
// close and are reset by the next successful init_menu_file.
struct MenuState {
  Stream* menu = nullptr;
  int entries = 0;
  std::string first_reference;
};
MenuState menu_state;

char previous_line[HELP_NEIGHBOUR_MAX + 1];
char next_line[HELP_NEIGHBOUR_MAX + 1];

std::string reference_of(std::string_view line) {
  size_t start = line.find(REFERENCE_START);
  if (start == std::string_view::npos) return NO_REFERENCE;
  start += sizeof REFERENCE_START - 1;
  size_t end = line.find(')', start);
  // Without a closing parenthesis npos serves as the length, so the rest of the line is taken and
  // its newline has to be removed below.
  std::string_view reference =
      line.substr(start, end == std::string_view::npos ? end : end - start);
  if (!reference.empty() && reference.back() == '\n') reference.remove_suffix(1);
  return std::string(reference.substr(0, HELP_LINE_MAX));
}

char fold(char c) {
  if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
  if (c == '-' || c == '_') return ' ';
  return c;
}

// A plain prefix test with both sides folded: topic "Read-T" matches a line starting "read_term",
// and an empty topic matches every line.
bool begins_with_topic(std::string_view line, std::string_view topic) {
  if (line.size() < topic.size()) return false;
  for (size_t i = 0; i < topic.size(); ++i)
    if (fold(line[i]) != fold(topic[i])) return false;
  return true;
}

// One line of the index with its newline, cut to HELP_LINE_MAX characters
// (an over-long line keeps its end of line). False at the end of the file.
bool read_index_line(Stream* index, std::string& line) {
  line.clear();
  int c = VR_fgetc(index);
  if (c < 0) return false;
  bool ended = false;
  for (; c >= 0; c = VR_fgetc(index)) {
    if (c == '\n') {
      ended = true;
      break;
    }
    // At most 118 characters are stored, leaving room for the newline within 119. The excess is
    // still read, so that the next call starts at the next line.
    if (line.size() < size_t(HELP_LINE_MAX - 1)) line.push_back(char(c));
  }
  if (ended) line.push_back('\n');
  return true;
}

// A null topic takes every line. The result counts entries over all index files since
// init_menu_file, not just this one.
int append_entries(const char* index_path, const char* topic) {
  if (!menu_state.menu || !index_path) return -1;
  Stream* index = VR_fopen(index_path, "r");
  if (!index) return -1;
  bool wrote = false;
  std::string line;
  while (read_index_line(index, line)) {
    if (topic && !begins_with_topic(line, topic)) continue;
    // Must run before the count is raised: only the menu's very first entry supplies the reference
    // that end_menu_file may return.
    if (menu_state.entries == 0) menu_state.first_reference = reference_of(line);
    ++menu_state.entries;
    VR_fprintf(menu_state.menu, "%4d - %s", menu_state.entries, line.c_str());
    wrote = true;
  }
  VR_fclose(index);
  if (wrote) VR_fputs("\n", menu_state.menu);
  return menu_state.entries;
}

// An archive opened for reading whose global header was checked; null when
// it cannot be opened or is no archive.
std::FILE* open_archive(const char* archive) {
  if (!archive) return nullptr;
  std::FILE* f = std::fopen(archive, "rb");
  if (!f) return nullptr;
  char magic[ARCHIVE_MAGIC_BYTES];
  if (std::fread(magic, 1, sizeof magic, f) != sizeof magic ||
      std::memcmp(magic, ARCHIVE_MAGIC, ARCHIVE_MAGIC_BYTES) != 0) {
    std::fclose(f);
    return nullptr;
  }
  // The file is now positioned just after the magic, where read_header expects the first member
  // header.
  return f;
}

// The name is the raw header field without a terminating null, so it must be compared by length,
// never as a C string.
struct MemberHeader {
  char name[HEADER_NAME_BYTES];
  long size;
};

// The next member header; false at a short or malformed header.
bool read_header(std::FILE* f, MemberHeader& h) {
  unsigned char raw[HEADER_BYTES];
  if (std::fread(raw, 1, sizeof raw, f) != sizeof raw) return false;
  if (raw[HEADER_END_AT] != '`' || raw[HEADER_END_AT + 1] != '\n') return false;
  std::memcpy(h.name, raw, HEADER_NAME_BYTES);
  h.size = 0;
  // Non-digits are skipped, which disposes of the blank padding: "1234" followed by six blanks
  // gives 1234.
  for (size_t i = HEADER_SIZE_AT; i < HEADER_SIZE_AT + HEADER_SIZE_BYTES; ++i)
    if (raw[i] >= '0' && raw[i] <= '9') h.size = h.size * 10 + (raw[i] - '0');
  return true;
}

// The header names the member: its name followed by "/".
bool names_member(const MemberHeader& h, const char* member) {
  size_t n = std::strlen(member);
  // The length test comes first and keeps h.name[n] inside the field, so names have at most 15
  // characters. The slash prevents "foo" from matching "foobar/".
  return n < HEADER_NAME_BYTES && std::memcmp(h.name, member, n) == 0 && h.name[n] == '/';
}

// Member data starts at even offsets: a size of 7 is skipped as 8, while 8 stays 8.
long padded(long size) { return size + (size & 1); }

// An offset of -1 means no such member and leaves an empty string.
void read_first_line(std::FILE* f, long at, char* out) {
  out[0] = '\0';
  if (at < 0 || std::fseek(f, at, SEEK_SET) != 0) return;
  int n = 0;
  for (int c = std::fgetc(f); c != EOF && c != '\n'; c = std::fgetc(f))
    if (n < HELP_NEIGHBOUR_MAX) out[n++] = char(c);
  out[n] = '\0';
}

}  // namespace

int init_menu_file(const char* menu_path) {
  // An earlier menu still open is closed first, without its end mark, even when the new path is
  // null or cannot be opened.
  if (menu_state.menu) {
    VR_fclose(menu_state.menu);
    menu_state.menu = nullptr;
  }
  if (!menu_path) return -1;
  Stream* menu = VR_fopen(menu_path, "w");
  if (!menu) return -1;
  menu_state.menu = menu;
  menu_state.entries = 0;
  menu_state.first_reference.clear();
  VR_fputs(MENU_TITLE, menu);
  return 0;
}

int build_manuals_menu(const char* index_path) { return append_entries(index_path, nullptr); }

int build_topic_menu(const char* topic, const char* index_path) {
  // Null is refused here because append_entries would take it as a request for every line.
  if (!topic || std::strlen(topic) >= size_t(HELP_TOPIC_LIMIT)) return -1;
  return append_entries(index_path, topic);
}

int end_menu_file(const char** reference) {
  // Static so that the returned pointer stays valid after the return, until the next call changes
  // the string.
  static std::string answer;
  answer.clear();
  int result = 0;
  if (menu_state.menu) {
    VR_fputs(MENU_END, menu_state.menu);
    VR_fclose(menu_state.menu);
    menu_state.menu = nullptr;
    result = menu_state.entries == 0 ? 0 : menu_state.entries == 1 ? 1 : 2;
    if (result == 1) answer = menu_state.first_reference;
  }
  *reference = answer.c_str();
  return result;
}

int extract_member(const char* archive, const char* member, const char* out_path) {
  std::FILE* f = open_archive(archive);
  if (!f) return 0;
  MemberHeader h;
  while (member && read_header(f, h)) {
    if (!names_member(h, member)) {
      if (std::fseek(f, padded(h.size), SEEK_CUR) != 0) break;
      continue;
    }
    // The output is opened only once the member is found, so a missing member leaves an existing
    // file untouched.
    std::FILE* out = out_path ? std::fopen(out_path, "w") : nullptr;
    if (!out) break;
    char piece[COPY_PIECE];
    long left = h.size;
    while (left > 0) {
      // A member of 1300 bytes is copied in pieces of 512, 512 and 276, never running into the
      // padding or the next header.
      size_t want = size_t(left < long(COPY_PIECE) ? left : long(COPY_PIECE));
      size_t got = std::fread(piece, 1, want, f);
      size_t put = std::fwrite(piece, 1, got, out);
      left -= long(put);
      if (got != want || put != got) break;
    }
    std::fclose(out);
    std::fclose(f);
    return 1;
  }
  std::fclose(f);
  return 0;
}

int neighbour_lines(const char* archive, const char* member, const char** previous,
                    const char** next) {
  std::FILE* f = open_archive(archive);
  if (!f) return 0;
  long previous_at = -1, next_at = -1;
  bool found = false;
  MemberHeader h;
  while (member && read_header(f, h)) {
    const long data = std::ftell(f);
    if (data < 0) break;
    // Only the first match counts as the named member, and it is not itself tested for the mark.
    if (!found && names_member(h, member)) {
      found = true;
    } else {
      char mark[4] = {};
      // The size test keeps the seek from landing before the data; with 100 bytes the mark is read
      // from offsets 94 to 97.
      const bool is_text = h.size >= TEXT_MARK_FROM_END &&
                           std::fseek(f, data + h.size - TEXT_MARK_FROM_END, SEEK_SET) == 0 &&
                           std::fread(mark, 1, sizeof mark, f) == sizeof mark &&
                           std::memcmp(mark, TEXT_MARK, sizeof mark) == 0;
      // Overwritten by each later text member, so it ends as the nearest one before the match.
      if (is_text && !found) previous_at = data;
      if (is_text && found) {
        next_at = data;
        break;
      }
    }
    // The seek is absolute because testing for the mark has moved the file position.
    if (std::fseek(f, data + padded(h.size), SEEK_SET) != 0) break;
  }
  read_first_line(f, previous_at, previous_line);
  read_first_line(f, next_at, next_line);
  std::fclose(f);
  *previous = previous_line;
  *next = next_line;
  return found ? 1 : 0;
}

}  // namespace vr

extern "C" {
int V9002530(const char* menu_path) { return vr::init_menu_file(menu_path); }
int V9002235(const char* index_path) { return vr::build_manuals_menu(index_path); }
int V9002234(const char* topic, const char* index_path) {
  return vr::build_topic_menu(topic, index_path);
}
int V9002374(const char** reference) { return vr::end_menu_file(reference); }
int V9002397(const char* archive, const char* member, const char* out_path) {
  return vr::extract_member(archive, member, out_path);
}
int V9002760(const char* archive, const char* member, const char** previous, const char** next) {
  return vr::neighbour_lines(archive, member, previous, next);
}
}
