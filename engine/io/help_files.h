// The file work of the help system: a numbered menu file built from the
// manual's index files, index lines picked out by topic, and manual pages
// taken out of a manual archive (the common "ar" format with System V member
// names: "!<arch>\n", then per member a 60-byte header whose name field holds
// the name followed by "/", whose size is decimal text at byte 48 and which
// ends with "`\n" at byte 58; the data follows, padded to an even length).
//
// Index file: one entry per line; an entry's reference is the text between
// "{manual(" and the next ")", or "missing". Menu file: a title, per index
// file that contributed the entries as "%4d - <line>" and a blank line, then
// "{menu}". The menu state and the neighbour lines are process-wide (engine
// thread only).
#pragma once

namespace vr {

// Longest index line kept (its newline included) and longest reference.
constexpr int HELP_LINE_MAX = 119;
// Topics of this many characters or more are refused.
constexpr int HELP_TOPIC_LIMIT = 80;
// Longest neighbour line kept.
constexpr int HELP_NEIGHBOUR_MAX = 15;

// Opens the menu file for writing and writes the title; 0, or -1.
int init_menu_file(const char* menu_path);
// Appends every line of the index as an entry; the entry count so far, or
// -1 when the index cannot be opened (or no menu file is open).
int build_manuals_menu(const char* index_path);
// The same for the lines that begin with the topic (upper case, '-' and '_'
// compared as lower case and blanks); -1 also for a topic that is too long.
int build_topic_menu(const char* topic, const char* index_path);
// Ends and closes the menu file: 0 no entries, 1 one entry (*reference is
// its reference), 2 more (*reference is "").
int end_menu_file(const char** reference);

// Copies the data of the named member to out_path: 1 when the member was
// found and the output opened, else 0.
int extract_member(const char* archive, const char* member, const char* out_path);
// The first lines of the "text" members before and after the named member
// (a member whose data ends with "text" and two more bytes). 0 without
// touching the outputs when the archive cannot be read; otherwise the
// outputs are set and the result is 1 when the member is in the archive.
int neighbour_lines(const char* archive, const char* member, const char** previous,
                    const char** next);

}  // namespace vr

extern "C" {
int V9002530(const char* menu_path);                                          // init_menu_file
int V9002235(const char* index_path);                                         // build_manuals_menu
int V9002234(const char* topic, const char* index_path);                      // build_topic_menu
int V9002374(const char** reference);                                         // end_menu_file
int V9002397(const char* archive, const char* member, const char* out_path);  // extract_member
int V9002760(const char* archive, const char* member, const char** previous,
             const char** next);  // neighbour_lines
}
