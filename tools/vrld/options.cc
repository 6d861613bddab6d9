// The link editor's command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver.h"
#include "search_paths.h"
#include "toollib/paths.h"
#include "toollib/runtime.h"
#include "toollib/status.h"

namespace vr::vrld {
namespace {

// Turns the command line into the global options and the input queue. parse_link_options takes the
// words from left to right: option letters set flags, add search paths or print them, while any
// other word is resolved to a file at once and queued. Among the inputs named here, a search-path
// option therefore affects just those after it, and the alias table must be filled before the
// parse starts. Wrong or conflicting options end the run through refuse; once the words are used
// up, the names of the output and intermediate files follow from the flags.
constexpr const char* kUsage =
    "[options] filename...\n\nOptions:\n"
    "   -c\t\tproduce object file only\n"
    "   -C\t\tlike -c but link in object dependencies\n"
    "   -d\t\tlink in VOF file dependencies\n"
    "   -D\t\tlink in Development Kernel files\n"
    "   -E\t\tlink in Extended Runtime Kernel files\n"
    "   -f name:spec\tappend a file search path\n"
    "   -F name:spec\tprepend a file search path\n"
    "   -g\t\tpass debug option to linker\n"
    "   -h\t\thide (lock) predicates\n"
    "   -k\t\tdo not delete intermediate files\n"
    "   -Llibrary\tpass library directory to linker\n"
    "   -L library\tappend a library file search path\n"
    "   -LD\t\tpass all remaining arguments to linker\n"
    "   -N\t\tdo not link in any Kernel files\n"
    "   -o file\tname output file\n"
    "   -p path\tprint file search path for path\n"
    "   -P path\tlike -p but also print absolute paths\n"
    "   -r\t\tlink all VOF files into single VOF file\n"
    "   -R\t\tlike -r but remove resulting dependencies\n"
    "   -s\t\tpass strip option to linker\n"
    "   -S\t\tuse static (not shared) object files\n"
    "   -v\t\tverbose mode\n"
    "   -w\t\tsuppress warning messages\n"
    "   -W\t\tpass -subsystem:windows to linker\n"
    "   -x\t\twarn about predicates which are not called\n"
    "   -Y\t\tpass -dll to linker\n";

[[noreturn]] void refuse(int32_t status, const std::string& argument) {
  tool::set_error(status);
  tool::fatal_error(argument.c_str());
}

// 2 ".obj" or ".res", 3 ".lib", 4 ".dll"; else 0.
int input_kind_of(const std::string& name) {
  // This platform's compilers write object files as name.o.
  if (name.size() >= 3 && name.compare(name.size() - 2, 2, ".o") == 0) return 2;
  // A four-character suffix needs at least one character before it, so ".obj" alone gives 0; the
  // test also keeps the substr below in range.
  if (name.size() < 5) return 0;
  std::string end = name.substr(name.size() - 4);
  if (end == ".obj" || end == ".res") return 2;
  if (end == ".lib") return 3;
  if (end == ".dll") return 4;
  return 0;
}

}  // namespace

LinkOptions options;
std::vector<QueueNode> input_queue;

void parse_link_options(int argc, char** argv) {
  LinkOptions& o = options;
  tool::set_error(VOF_USAGE);
  bool input_given = false;
  int i = 1;
  // Takes the next word as the value and moves i onto it, while the letter loop goes on in the
  // current word: in "-oL x dir", o takes x and L takes dir.
  auto value = [&](const char* option) -> std::string {
    if (i + 1 >= argc) refuse(VOF_ARGUMENT_MISSING, option);
    return argv[++i];
  };
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] != '-') {
      input_given = true;
      tool::set_error(VOF_OK);
      std::string resolved = resolve_file_spec("", "", word, "vof", true);
      if (resolved.empty()) tool::tool_exit(VOF_FILE_NOT_FOUND);
      QueueNode n;
      // The kind comes from the file found, not from the word typed: foo found as foo.vof has no
      // object or library suffix, gets 0 and so becomes kind 1.
      n.kind = input_kind_of(resolved);
      if (n.kind == 0) n.kind = 1;
      n.spec = word;
      n.resolved = resolved;
      input_queue.push_back(n);
      continue;
    }
    bool rest_taken = false;
    // Letters may be grouped, so -vk is -v and -k. A lone "-" has no letters: it sets nothing and
    // does not count as an input.
    for (size_t k = 1; k < word.size() && !rest_taken; ++k) {
      const char c = word[k];
      const std::string option = std::string("-") + c;
      // Worked out anew for each letter, so a conflict with -c or -C is caught inside one group
      // too, as in -rc.
      const bool merge = o.merge_only || o.merge_only_no_deps || o.merge_and_stop;
      switch (c) {
        case 'a':
          add_search_path_entry("library", "vantrel(" + value("-a") + "/library)", ADD_FIRST);
          break;
        case 'c':
          if (merge) refuse(VOF_WRONG_CONTEXT, option);
          o.object_only = true;
          break;
        case 'C':
          if (merge) refuse(VOF_WRONG_CONTEXT, option);
          o.object_with_deps = true;
          break;
        case 'd': o.link_vof_deps = true; break;
        case 'D':
          if (o.extended) refuse(VOF_D_AND_E_FLAGS, option);
          o.development = true;
          break;
        case 'E':
          if (o.development) refuse(VOF_D_AND_E_FLAGS, option);
          o.extended = true;
          break;
        case 'f': add_search_path_option(value("-f"), ADD_LAST); break;
        case 'F': add_search_path_option(value("-F"), ADD_FIRST); break;
        case 'g': o.debug = true; break;
        case 'h': o.hide = true; break;
        case 'k': o.keep = true; break;
        case 'L': {
          const std::string rest = word.substr(k + 1);
          // Just the exact ending D means the rest of the command line; -LDfoo goes on to the
          // attached directory case. The loop leaves i at argc, which also ends the outer loop.
          if (rest == "D") {
            for (++i; i < argc; ++i) o.pass_through.push_back(argv[i]);
            rest_taken = true;
            break;
          }
          if (!rest.empty()) {
            // An attached library directory goes to the linker as it stands.
            QueueNode n;
            n.kind = 3;
            n.spec = k == 1 ? word : word.substr(k - 1);
            n.resolved = n.spec;
            input_queue.push_back(n);
            rest_taken = true;
            break;
          }
          add_search_directory("library", value("-L"), ADD_FIRST);
          break;
        }
        case 'N': o.no_kernel = true; break;
        case 'o':
          if (o.have_output) refuse(VOF_MULTIPLE_O_FLAGS, "-o");
          o.output_name = value("-o");
          o.have_output = true;
          break;
        case 'p':
        case 'P':
          // Prints at once, so the table is shown as the options to the left have made it.
          print_search_paths(value(c == 'p' ? "-p" : "-P"), c == 'P');
          o.path_printed = true;
          break;
        case 'q':
          // -q, -r and -R exclude one another as well as -c and -C, in either order; repeating the
          // same letter is accepted.
          if (o.object_only || o.object_with_deps || o.merge_only_no_deps || o.merge_only)
            refuse(VOF_WRONG_CONTEXT, option);
          o.merge_and_stop = true;
          break;
        case 'r':
          if (o.object_only || o.object_with_deps || o.merge_and_stop || o.merge_only_no_deps)
            refuse(VOF_WRONG_CONTEXT, option);
          o.merge_only = true;
          break;
        case 'R':
          if (o.object_only || o.object_with_deps || o.merge_and_stop || o.merge_only)
            refuse(VOF_WRONG_CONTEXT, option);
          o.merge_only_no_deps = true;
          break;
        case 's': o.strip = true; break;
        case 'S': o.static_link = true; break;
        case 'v': o.verbose = true; break;
        case 'w': o.no_warnings = true; break;
        case 'W': o.windows = true; break;
        case 'x': o.uncalled = true; break;
        case 'Y': o.shared = true; break;
        default:
          refuse(VOF_UNKNOWN_OPTION, word.substr(k));
      }
    }
  }

  // Without an input there is nothing to name: no temporary is made.
  if (!input_given) {
    // A run with -p or -P and no input has done its work and ends with 0 instead of the usage
    // text.
    if (o.path_printed) tool::tool_exit(0);
    tool::set_error(VOF_USAGE);
    tool::fatal_error(kUsage);
  }
  // A merge run produces a VOF file, so the -o name moves to vof_name and output_name is emptied:
  // -r -o x.vof gives vof_name x.vof, and without -o it is a.vof.
  if (o.merge_only || o.merge_only_no_deps || o.merge_and_stop) {
    o.vof_name = o.have_output ? o.output_name : "a.vof";
    o.output_name.clear();
    o.have_output = false;
  } else {
    char* temp = tool::make_temp_name("vof");
    o.vof_name = temp;
    std::free(temp);
    o.vof_temporary = true;
    if (o.object_only) {
      o.object_name = o.have_output ? o.output_name : "a.obj";
    } else {
      temp = tool::make_temp_directory();
      o.object_directory = temp;
      std::free(temp);
      o.object_name = o.object_directory + "/image.obj";
      o.object_temporary = true;
      // The order of the tests decides: -C gives a.obj even together with -Y, then -Y gives a.dll,
      // else the name is a.exe.
      if (!o.have_output) o.output_name = o.object_with_deps ? "a.obj" : o.shared ? "a.dll" : "a.exe";
    }
    // With -c the -o name has already gone to object_name, so it is removed here and does not name
    // a second product.
    if (o.object_only) o.output_name.clear();
  }
  if (o.verbose) tool::print_banner("Link Editor");
}

}  // namespace vr::vrld
