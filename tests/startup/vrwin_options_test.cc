// vrwin's command line, run as a program: "+p" and "+P" print the search
// paths and end with status 0, option errors end with a non-zero status,
// and a lone "+" replaces vrwin by the editor (here a stand-in program that
// records how it was started).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

#if defined(VRWIN_PROGRAM) && defined(STAND_IN_EDITOR)

struct Outcome {
  int status = -1;  // exit status, or -1 when the program did not exit
  std::string out, err;
};

class VrwinOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vr_vrwin_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }

  static std::string read(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs vrwin with the arguments; `env` sets (or, with an empty value,
  // removes) environment variables for the run.
  Outcome run(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> texts = {VRWIN_PROGRAM};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_texts;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      if (!env.count(name)) env_texts.push_back(entry);
    }
    for (const auto& [name, value] : env)
      if (!value.empty()) env_texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& t : env_texts) envp.push_back(t.data());
    envp.push_back(nullptr);

    const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Outcome r;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return r;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return r;
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = read(out);
    r.err = read(err);
    return r;
  }

  std::string dir_;
};

TEST_F(VrwinOptionsTest, PrintsTheSearchPathsAndExitsWithZero) {
  Outcome all = run({"+p"}, {{"VANTREL_LANGUAGE", "french"}});
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.out.find("system:x86_64-linux\nsystem:x86_64\nsystem:\n"), std::string::npos);
  EXPECT_NE(all.out.find("library:vrlib(library)\n"), std::string::npos);
  EXPECT_NE(all.out.find("language:french\nlanguage:english\n"), std::string::npos);
  EXPECT_NE(all.out.find("syslib:.\n"), std::string::npos);

  Outcome one = run({"+p", "helpsys"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, "helpsys:vantrel(src/helpsys)\nhelpsys:package(helpsys)\n");

  // "+P" takes every alias that begins with the text, with absolute
  // directories ("<null>" where none exists).
  Outcome absolute = run({"+P", "sys"}, {{"PATH", dir_}});
  EXPECT_EQ(absolute.status, 0);
  const std::string exe_dir =
      std::string(VRWIN_PROGRAM).substr(0, std::string(VRWIN_PROGRAM).rfind('/'));
  std::istringstream lines(absolute.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[0], "system:x86_64-linux:<null>");
  EXPECT_EQ(got[1], "system:x86_64:<null>");
  EXPECT_EQ(got[3], "syslib:" + exe_dir + ":" + exe_dir);
  EXPECT_EQ(got.back(), "syslib:" + dir_ + ":" + dir_);
}

TEST_F(VrwinOptionsTest, OptionErrorsEndTheRunWithAFailure) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"+q"}, "Unknown option +q"},        {{"+l"}, "Option +l needs a file name"},
      {{"+C"}, "Option +C needs a string"}, {{"+T"}, "Option +T needs a number"},
      {{"+B"}, "Unknown option +B"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Plain runs of the test image end with its halt(5).
  EXPECT_EQ(run({"++x", "+f", "+z", "+q"}).status, 5);
}

// Without VANTREL_LISP_PATH the start-up file is the installation's: the
// installation directory is the parent of the program's folder.
TEST_F(VrwinOptionsTest, TheEditorsStartUpFileIsFoundInTheInstallation) {
  const std::string record = dir_ + "/editor";
  Outcome r = run({"+"}, {{"VANTREL_EDITOR_PATH", STAND_IN_EDITOR},
                          {"VANTREL_LISP_PATH", ""},
                          {"STAND_IN_EDITOR_OUT", record}});
  EXPECT_EQ(r.status, 17);
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(VRWIN_PROGRAM, resolved), nullptr);
  std::string installation = resolved;
  installation.resize(installation.find_last_of('/'));
  installation.resize(installation.find_last_of('/'));
  EXPECT_EQ(r.out, std::string("Loading ") + STAND_IN_EDITOR + " with " + installation +
                       "/editor3.4/gnu/vrstart.el ...\n");
}

TEST_F(VrwinOptionsTest, ALonePlusStartsTheEditor) {
  const std::string record = dir_ + "/editor";
  Outcome r = run({"a", "b c", "+", "c", "+f", "d"}, {{"VANTREL_EDITOR_PATH", STAND_IN_EDITOR},
                                                      {"VANTREL_LISP_PATH", "/lisp"},
                                                      {"STAND_IN_EDITOR_OUT", record}});
  EXPECT_EQ(r.status, 17);  // the editor's own status: vrwin was replaced
  EXPECT_EQ(r.out, std::string("Loading ") + STAND_IN_EDITOR + " with /lisp/vrstart.el ...\n");
  EXPECT_EQ(read(record), std::string(STAND_IN_EDITOR) +
                              "\n-l\n/lisp/vrstart.el\n-f\nrun-prolog\nc\n+f\nd\n"
                              "VANTREL_PROLOG_PATH=" VRWIN_PROGRAM " a b c\n");
}

TEST_F(VrwinOptionsTest, AFailedEditorLaunchEndsTheRunWithAFailure) {
  const struct {
    std::map<std::string, std::string> env;
    const char* message;
  } cases[] = {
      {{{"VANTREL_EDITOR_PATH", "/nonexistent/editor"}, {"VANTREL_LISP_PATH", "/lisp"}},
       "Cannot start the editor /nonexistent/editor"},
      {{{"VANTREL_EDITOR_PATH", std::string(300, 'e')}}, "Path too long"},
  };
  for (const auto& c : cases) {
    Outcome r = run({"+"}, c.env);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  const std::map<std::string, std::string> editor = {{"VANTREL_EDITOR_PATH", STAND_IN_EDITOR},
                                                     {"VANTREL_LISP_PATH", "/lisp"}};
  std::vector<std::string> many = {"+"};
  many.insert(many.end(), 251, "x");  // 5 fixed entries + 251 + the null: 257
  Outcome too_many = run(many, editor);
  EXPECT_EQ(too_many.status, 1);
  EXPECT_NE(too_many.err.find("Too many arguments for the editor"), std::string::npos);
  Outcome too_long = run({std::string(70000, 'a'), "+"}, editor);
  EXPECT_EQ(too_long.status, 1);
  EXPECT_NE(too_long.err.find("Editor command line too long"), std::string::npos);
  // After "+z" a lone "+" is an ordinary argument.
  EXPECT_EQ(run({"+z", "+"}, {{"VANTREL_EDITOR_PATH", STAND_IN_EDITOR}}).status, 5);
}

// Under the editor interface start-up sets the terminal up for the editor:
// no echo, and no translation of line ends ("stty nl -echo").
TEST_F(VrwinOptionsTest, TheEditorInterfaceSetsTheTerminalUp) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  before.c_lflag |= ECHO;
  before.c_iflag |= ICRNL;
  before.c_oflag |= ONLCR;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);

  const struct {
    const char* command;
    bool editor;
  } cases[] = {{"Emacs:x", true}, {"emacs:x", false}};
  for (const auto& c : cases) {
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    std::string program = VRWIN_PROGRAM, option = "+C", command = c.command;
    char* argv[] = {program.data(), option.data(), command.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_adddup2(&actions, slave, fd);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ((after.c_lflag & ECHO) == 0, c.editor) << c.command;
    EXPECT_EQ((after.c_iflag & ICRNL) == 0, c.editor) << c.command;
    EXPECT_EQ((after.c_oflag & ONLCR) == 0, c.editor) << c.command;
  }
  close(slave);
  close(master);
}

// Without a terminal (standard input a file or a pipe) there is nothing to
// set up, and start-up says nothing about it.
TEST_F(VrwinOptionsTest, TheEditorInterfaceOnAPipeLeavesTheTerminalAlone) {
  Outcome r = run({"+C", "Emacs:" + dir_ + "/x"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err.find("stty"), std::string::npos) << r.err;
}

#endif

}  // namespace
