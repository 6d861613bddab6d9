// The command line of vofdump.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dump.h"
#include "toollib/runtime.h"
#include "toollib/status.h"

namespace vr::vofdump {
namespace {

// Turns the command line into a DumpOptions record, reading option letters from words that start
// with '-' and taking other words as files. The mode chosen so far decides which letters are still
// allowed. The error cell also serves as state: it starts as VOF_USAGE, the first file name clears
// it, and if it is still VOF_USAGE at the end the usage line is fatal.
constexpr const char* kUsage =
    "[-ADFPU] [[-m module] [-n name] [-a arity] [-f file#]] [-p proc#] [-o] filename...";

bool takes_argument(char c) {
  return c == 'a' || c == 'f' || c == 'm' || c == 'n' || c == 'p';
}

// A decimal number; non-digits end it (none at all gives 0).
int64_t decimal(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// The arity filter: no digits or a negative number match nothing.
int64_t arity_filter(const std::string& text) {
  char* end = nullptr;
  long long n = std::strtoll(text.c_str(), &end, 10);
  // "3x" gives 3, while "x" and "-1" give NONE; without the sign test, -1 would equal ANY and
  // match every arity.
  if (end == text.c_str() || n < 0) return NONE;
  return n;
}

}  // namespace

DumpOptions parse_dump_options(int argc, char** argv) {
  DumpOptions o;
  tool::set_error(VOF_USAGE);
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (word[0] != '-') {
      if (tool::error_cell() == VOF_USAGE) {
        tool::set_error(VOF_OK);
      } else if (tool::error_cell() == VOF_OK) {
        o.several = true;
      }
      o.files.push_back(word);
      continue;
    }
    bool ended = false;
    for (const char* c = word + 1; *c && !ended; ++c) {
      const char letter[2] = {*c, 0};
      bool allowed;
      // A listing letter needs the default mode, while filters may be combined once one of them is
      // set; -a and -f are accepted once. Since -U leaves the mode alone, -U -n foo is accepted
      // but -n foo -U is refused.
      switch (*c) {
        case 'A': case 'D': case 'F': case 'M': case 'h': case 'P': case 'U': case 'p':
          allowed = o.mode == MODE_PROCEDURES;
          break;
        case 'n': case 'm':
          allowed = o.mode == MODE_PROCEDURES || o.mode == MODE_FILTERED;
          break;
        case 'a':
          allowed = o.mode == MODE_PROCEDURES || (o.mode == MODE_FILTERED && !o.have_arity);
          break;
        case 'f':
          allowed = o.mode == MODE_PROCEDURES || (o.mode == MODE_FILTERED && !o.have_file);
          break;
        case 'o':
          allowed = true;
          break;
        default:
          tool::set_error(VOF_UNKNOWN_OPTION);
          tool::fatal_error(c);
      }
      if (!allowed) {
        tool::set_error(VOF_WRONG_CONTEXT);
        tool::report_error(letter);
        // The refused option's argument is skipped as well, so in -A -n foo x.vof the word foo is
        // not taken for a file.
        if (takes_argument(*c) && i + 1 < argc) ++i;
        continue;
      }
      std::string value;
      if (takes_argument(*c)) {
        if (i + 1 < argc) {
          // Arguments come from the following words, not from the rest of this one: -na foo 2 sets
          // the name foo and the arity 2.
          value = argv[++i];
        } else {
          const char option[3] = {'-', *c, 0};
          tool::set_error(VOF_ARGUMENT_MISSING);
          tool::vof_report(option);
          // With no word left, -a gets "-1", which arity_filter turns into NONE, and -p gets
          // procedure 0.
          value = *c == 'p' ? "0" : "-1";
          ended = true;
        }
      }
      switch (*c) {
        case 'A': o.mode = MODE_ATOMS; break;
        case 'D': o.mode = MODE_DEPENDENCIES; break;
        case 'F': o.mode = MODE_FILE_COUNT; break;
        case 'M': o.mode = MODE_MODULES; break;
        case 'h': o.mode = MODE_HEADER; break;
        case 'P':
          o.have_name = o.have_module = false;
          o.arity = o.file = ANY;
          break;
        case 'U': o.undefined_only = true; break;
        case 'o': o.prefix = true; break;
        case 'p':
          o.mode = MODE_ONE_PROCEDURE;
          o.proc_number = decimal(value);
          break;
        case 'n':
          o.mode = MODE_FILTERED;
          o.have_name = true;
          o.name_text = value;
          break;
        case 'm':
          o.mode = MODE_FILTERED;
          o.have_module = true;
          o.module_text = value;
          break;
        case 'a':
          o.mode = MODE_FILTERED;
          o.have_arity = true;
          o.arity = arity_filter(value);
          break;
        case 'f':
          o.mode = MODE_FILTERED;
          o.have_file = true;
          o.file = decimal(value);
          break;
      }
    }
    if (ended) break;
  }
  if (tool::error_cell() == VOF_USAGE) tool::fatal_error(kUsage);
  return o;
}

}  // namespace vr::vofdump
