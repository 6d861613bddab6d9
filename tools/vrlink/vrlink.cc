// vrlink: the link step on Linux, in place of the platform linker, which
// cannot put an i386 object into an x86-64 program.
//
// Usage: vrlink [-k kind] -o executable imagefile [object or library files...]
//
// The kind is the executable kind the engine is told: 0 boot, 1 development
// (the default), 2 runtime.
//
// The image object's bytes are embedded whole in the executable (an
// assembler `.incbin` of a copy in a private temporary directory), together
// with a generated table of the foreign C functions the image names (its
// undefined externals other than the engine's "_V9" names, each the C
// function of the name without the C compiler's leading "_"). The C++
// compiler links them with the runner and the engine of the runtime
// directory (the `lib` folder next to vrlink's own folder) and the user's
// files. The compiler runs from an argument vector, never a shell line.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "coff_image.h"
#include "toollib/installation.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "vrlink: %s\n", message.c_str());
  std::exit(1);
}

bool c_identifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// The C function of a foreign name: without the C compiler's "_" prefix.
std::string c_name_of(const std::string& name) {
  return name.size() > 1 && name[0] == '_' ? name.substr(1) : name;
}

// The engine's libraries: lib/ of the installation vrlink belongs to.
std::string runtime_library_dir() { return vr::tool::installation_directory() + "/lib"; }

// The run path the executable finds the engine by: the runtime folder
// relative to the executable's own folder ($ORIGIN, expanded by the dynamic
// loader, never by a shell), so that the executable's bytes do not depend
// on where the build tree lies; the absolute folder when no relative path
// exists.
std::string library_search_path(const std::string& lib, const std::string& output) {
  std::error_code ec;
  fs::path from = fs::absolute(fs::path(output), ec).parent_path();
  if (ec) return lib;
  fs::path rel = fs::relative(fs::path(lib), from, ec);
  if (ec || rel.empty()) return lib;
  return "$ORIGIN/" + rel.string();
}

// Runs the compiler in the folder `dir`, so that it names its inputs there
// by relative names (a sanitizer's records of a compiled file keep its name).
int run(const std::vector<std::string>& words, const std::string& dir) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()) != 0) die("cannot prepare the compiler process");
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) die(std::string("cannot run ") + words[0] + ": " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) die("lost the compiler process");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output, image;
  std::vector<std::string> inputs;
  int kind = 1;
  for (int i = 1; i < argc; ++i) {
    std::string w = argv[i];
    if (w == "-o") {
      if (i + 1 >= argc) die("-o needs a file name");
      output = argv[++i];
    } else if (w == "-k") {
      if (i + 1 >= argc) die("-k needs a kind");
      std::string k = argv[++i];
      if (k != "0" && k != "1" && k != "2") die("the kind is 0, 1 or 2: " + k);
      kind = k[0] - '0';
    } else if (!w.empty() && w[0] == '-') {
      die("unknown option " + w);
    } else if (image.empty()) {
      image = w;
    } else {
      inputs.push_back(w);
    }
  }
  if (output.empty() || image.empty())
    die("usage: vrlink [-k kind] -o executable imagefile [object or library files...]");

  std::ifstream in(image, std::ios::binary);
  if (!in) die("cannot read " + image);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vr::runner::CoffObject object;
  std::string error;
  if (!vr::runner::parse_coff(bytes.data(), bytes.size(), &object, &error)) die(image + ": " + error);

  std::set<std::string> foreign;
  for (const vr::runner::CoffSymbol& s : object.symbols) {
    if (s.section != 0 || s.name.empty() || s.storage_class != 2) continue;
    if (s.name.compare(0, 3, "_V9") == 0) continue;  // the engine's own names
    if (!c_identifier(c_name_of(s.name))) die(image + ": foreign name is no C name: " + s.name);
    foreign.insert(s.name);
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vrlink-XXXXXX";
  std::vector<char> dir_buf(pattern.begin(), pattern.end());
  dir_buf.push_back(0);
  if (!mkdtemp(dir_buf.data())) die("cannot make a temporary directory: " + std::string(std::strerror(errno)));
  const fs::path dir(dir_buf.data());
  if (dir.string().find(',') != std::string::npos) {
    fs::remove(dir);
    die("the temporary directory's name holds a comma: " + dir.string());
  }
  auto cleanup = [&] {
    std::error_code ec;
    fs::remove_all(dir, ec);
  };

  {
    std::ofstream copy(dir / "image.obj", std::ios::binary);
    copy.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream s(dir / "image.s");
    // The .file name keeps the assembler from naming the temporary object.
    s << "# The image object, embedded whole.\n"
      << "\t.file \"image.s\"\n"
      << "\t.section .rodata\n\t.balign 16\n"
      << "\t.globl vr_linked_object\nvr_linked_object:\n\t.incbin \"image.obj\"\n"
      << "\t.globl vr_linked_object_end\nvr_linked_object_end:\n"
      << "\t.section .note.GNU-stack,\"\",@progbits\n";
    std::ofstream m(dir / "main.cc");
    m << "// Generated by vrlink: the foreign C functions of the image and the entry.\n"
      << "#include <cstddef>\n#include <cstdint>\n\nextern \"C\" {\n"
      << "struct VrForeignFunction { const char* name; void (*function)(void); };\n"
      << "[[noreturn]] void VR_run_linked_object(int, char**, const uint8_t*, size_t,\n"
      << "                                       const VrForeignFunction*, size_t);\n"
      << "extern const uint8_t vr_linked_object[], vr_linked_object_end[];\n"
      << "extern uint32_t VR_linked_executable_kind;\n";
    for (const std::string& f : foreign) m << "void " << c_name_of(f) << "(void);\n";
    m << "}\n\nstatic const VrForeignFunction functions[] = {\n";
    for (const std::string& f : foreign) m << "    {\"" << f << "\", &" << c_name_of(f) << "},\n";
    m << "    {nullptr, nullptr}};\n\n"
      << "int main(int argc, char** argv) {\n"
      << "  VR_linked_executable_kind = " << kind << ";\n"
      << "  VR_run_linked_object(argc, argv, vr_linked_object,\n"
      << "                       size_t(vr_linked_object_end - vr_linked_object), functions, "
      << foreign.size() << ");\n}\n";
    if (!copy || !s || !m) {
      cleanup();
      die("cannot write in " + dir.string());
    }
  }

  const std::string lib = runtime_library_dir();
  // The compiler runs in the temporary folder and names the generated
  // files relatively; the output and the user's files are named absolutely.
  std::error_code ec;
  std::vector<std::string> words = {"c++", "-o", fs::absolute(output, ec).string(), "main.cc",
                                    "image.s"};
  for (const std::string& f : inputs) words.push_back(fs::absolute(f, ec).string());
  words.insert(words.end(), {lib + "/libvr_runner.a", "-L" + lib, "-lvreng", "-lvr",
                             "-Wl,-rpath," + library_search_path(lib, output)});
#ifdef VRLINK_RUNTIME_LINK_OPTION
  words.push_back(VRLINK_RUNTIME_LINK_OPTION);
#endif
  int status = run(words, dir.string());
  cleanup();
  if (status != 0) die("the link of " + output + " failed");
  return 0;
}
