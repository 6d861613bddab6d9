// The foreign interface's linker: object files compiled here with
// "cc -fPIC -c", linked into a shared library in a private directory and
// opened; names with blanks and ";" in the files and in TMPDIR; nothing
// left in TMPDIR after a link that succeeds, fails, or is interrupted.
#include "control/foreign_linker.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <vector>

#include "control/foreign_call.h"
#include "control/foreign_libraries.h"
#include "support/heap_fixture.h"

extern char** environ;

namespace vr {
namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

// A scratch directory whose name holds a blank and a ";".
class Scratch {
 public:
  explicit Scratch(const char* stem) {
    std::string t = std::string("/tmp/") + stem + " a;b XXXXXX";
    if (mkdtemp(t.data())) dir_ = t;
  }
  ~Scratch() {
    if (!dir_.empty()) nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    const std::string p = path(name);
    if (FILE* f = std::fopen(p.c_str(), "w")) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
    chmod(p.c_str(), mode);
    return p;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }

 private:
  std::string dir_;
};

// Sets an environment variable for the lifetime of the object.
class EnvSetting {
 public:
  EnvSetting(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
      had_ = true;
    }
    setenv(name, value.c_str(), 1);
  }
  ~EnvSetting() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// Compiles C source into an object file with "cc -fPIC -c"; true when cc
// succeeded.
bool compile(const std::string& source, const std::string& object) {
  std::vector<std::string> args = {"cc", "-fPIC", "-c", "-o", object, source};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "cc", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char* const FIXTURE_SOURCE =
    "#include <math.h>\n"
    "int twice(int x) { return 2 * x; }\n"
    "int hidden(int x) { return x + 1; }\n"
    "int rounded_cosine(int x) { return (int)(100 * cos((double)x)); }\n";

int call_int(int32_t library, const char* name, int argument) {
  const uint32_t handle = foreign_library_function(library, name);
  if (handle == 0) return -1000;
  auto fn = reinterpret_cast<int (*)(int)>(native_function_of(handle));
  return fn ? fn(argument) : -1000;
}

// Function handles are registered in the code space.
class ForeignLinker : public test::HeapFixture {};

TEST_F(ForeignLinker, VersionScriptListsIdentifiersOnly) {
  struct Case {
    std::vector<std::string> names;
    std::string script;
  };
  const Case cases[] = {
      {{}, "{\n  local:\n    *;\n};\n"},
      {{"f", "g_2"}, "{\n  global:\n    f;\n    g_2;\n  local:\n    *;\n};\n"},
      {{"f@8"}, "{\n  global:\n    f;\n  local:\n    *;\n};\n"},
      {{"a b", "x;y", "}", "2f", "*", "@8"}, "{\n  local:\n    *;\n};\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(version_script(c.names), c.script);
}

TEST_F(ForeignLinker, EveryNameIsOneArgument) {
  LinkRequest r;
  r.inputs = {{LinkItem::object, "/d ir/a;b c.o"},
              {LinkItem::object, "rel.o"},
              {LinkItem::object, "-x.o"},
              {LinkItem::library, "@list"},
              {LinkItem::option, "-lm"}};
  const std::vector<std::string> args = link_arguments("my cc", "/t/o.so", "/t/x y.map", r);
  ASSERT_GE(args.size(), 11u);
  const std::vector<std::string> head(args.begin(), args.begin() + 11);
  const std::vector<std::string> expected = {
      "my cc", "-shared", "-o", "/t/o.so", "-Xlinker", "--version-script=/t/x y.map",
      "/d ir/a;b c.o", "./rel.o", "./-x.o", "./@list", "-lm"};
  EXPECT_EQ(head, expected);
  // The platform layer's library always follows.
  EXPECT_EQ(args.back(), "-lvr");
}

TEST_F(ForeignLinker, RequestItems) {
  link_request_clear();
  EXPECT_FALSE(link_request_add(LinkItem::option, "lm"));
  EXPECT_FALSE(link_request_add(LinkItem::object, ""));
  EXPECT_FALSE(link_request_add(LinkItem::object, nullptr));
  EXPECT_EQ(VR_foreign_link_add(7, "x"), 0);
  EXPECT_EQ(VR_foreign_link_add(-1, "x"), 0);
  // Options and exports without an object file link nothing.
  EXPECT_EQ(VR_foreign_link_add(2, "-lm"), 1);
  EXPECT_EQ(VR_foreign_link_add(3, "f"), 1);
  EXPECT_EQ(VR_foreign_link_open(), LINK_NO_OBJECTS);
}

TEST_F(ForeignLinker, LinksOpensAndLeavesNothing) {
  Scratch files("vr objects");
  Scratch tmp("vr tmp");
  ASSERT_FALSE(files.dir().empty());
  ASSERT_FALSE(tmp.dir().empty());
  const std::string source = files.write("fix ture.c", FIXTURE_SOURCE);
  const std::string object = files.path("a;b c.o");
  ASSERT_TRUE(compile(source, object));
  EnvSetting tmpdir("TMPDIR", tmp.dir());
  unsetenv(LINKER_VARIABLE);

  link_request_clear();
  ASSERT_TRUE(link_request_add(LinkItem::object, object.c_str()));
  ASSERT_TRUE(link_request_add(LinkItem::option, "-lm"));
  for (const char* name : {"twice", "rounded_cosine", "absent"})
    ASSERT_TRUE(link_request_add(LinkItem::export_name, name));
  const int32_t library = link_and_open();
  ASSERT_GT(library, 0);
  EXPECT_EQ(call_int(library, "twice", 21), 42);
  EXPECT_EQ(call_int(library, "rounded_cosine", 0), 100);
  EXPECT_EQ(foreign_library_function(library, "absent"), 0u);
  // Not on the export list: local to the library.
  EXPECT_EQ(foreign_library_function(library, "hidden"), 0u);
  EXPECT_TRUE(tmp.names().empty());
  EXPECT_TRUE(unload_foreign_library(library));
}

TEST_F(ForeignLinker, FailuresLeaveNothing) {
  Scratch files("vr objects");
  Scratch tmp("vr tmp");
  ASSERT_FALSE(files.dir().empty());
  ASSERT_FALSE(tmp.dir().empty());
  EnvSetting tmpdir("TMPDIR", tmp.dir());
  const std::string not_object = files.write("text.o", "not an object file\n");
  const std::string source = files.write("f.c", "int twice(int x) { return 2 * x; }\n");
  // A library that needs a symbol nothing defines: the link succeeds, and
  // opening it with every symbol bound at once fails.
  const std::string needy_source =
      files.write("needy.c", "extern int nowhere(int);\nint twice(int x) { return nowhere(x); }\n");
  const std::string needy = files.path("needy.o");
  ASSERT_TRUE(compile(needy_source, needy));
  const std::string object = files.path("f.o");
  ASSERT_TRUE(compile(source, object));
  struct Case {
    const char* title;
    std::string driver;  // VR_CC, "" for cc
    std::string object;
    int32_t result;
  };
  const Case cases[] = {
      {"not an object", "", not_object, LINK_FAILED},
      {"missing file", "", files.path("none.o"), LINK_FAILED},
      {"undefined symbol", "", needy, LINK_NOT_OPENED},
      {"no such driver", files.path("no cc"), object, LINK_NOT_STARTED},
      // One program path, never split into words.
      {"driver with words", "cc -v", object, LINK_NOT_STARTED},
      {"driver failing", "/bin/false", object, LINK_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EnvSetting driver(LINKER_VARIABLE, c.driver);
    link_request_clear();
    ASSERT_TRUE(link_request_add(LinkItem::object, c.object.c_str()));
    ASSERT_TRUE(link_request_add(LinkItem::export_name, "twice"));
    EXPECT_EQ(link_and_open(), c.result);
    EXPECT_TRUE(tmp.names().empty());
  }
}

// SIGINT arriving while the driver runs is taken once the private
// directory is gone: the process ends by the signal, TMPDIR is empty.
TEST_F(ForeignLinker, InterruptLeavesNothing) {
  Scratch files("vr objects");
  Scratch tmp("vr tmp");
  ASSERT_FALSE(files.dir().empty());
  ASSERT_FALSE(tmp.dir().empty());
  const std::string object = files.write("x.o", "");
  // The driver interrupts its parent, then leaves a file in its TMPDIR.
  const std::string driver = files.write(
      "interrupting cc", "#!/bin/sh\nkill -INT $PPID\n: > \"$TMPDIR/left\"\nexit 1\n", 0700);
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    setenv("TMPDIR", tmp.dir().c_str(), 1);
    setenv(LINKER_VARIABLE, driver.c_str(), 1);
    link_request_clear();
    link_request_add(LinkItem::object, object.c_str());
    link_and_open();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(tmp.names().empty());
}

}  // namespace
}  // namespace vr
