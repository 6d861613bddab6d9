// Names and texts of the tools: the banner, the joining of a directory and a
// relative name, and temporary file names.
#pragma once

namespace vr::tool {

// "\nVantrel <title>, Release 3.4\n", the rights notice and an empty line on
// standard output.
void print_banner(const char* title);

// Joins a directory and a relative name into one process-wide buffer that
// the next call overwrites: ".." steps back a component (never above the
// root or the start of a relative directory), other components that begin
// with a dot are dropped, runs of "/" count as one, and a trailing "/" is
// removed unless the result is "/". A result longer than the buffer is cut.
const char* join_path(const char* directory, const char* relative);

// A new unique file in the temporary directory ($TMPDIR when it names a
// directory that may be read and written, else /tmp), named "vr", six unique
// characters, "." and the extension. The file is created (mode 0600, empty)
// so that the name stays reserved; the caller owns the returned text. No free
// name is fatal (status 30).
char* make_temp_name(const char* extension);

// A new private folder (mode 0700) in the same temporary directory, named
// "vr" and six unique characters; the caller owns the returned text. A
// file made in it can have a fixed name that no other run can take. No
// free name is fatal (status 30).
char* make_temp_directory();

}  // namespace vr::tool
