// The interrupt menu: each answer's event, help on anything else, and the
// cases where nobody can answer.
#include <gtest/gtest.h>

#include "control/control_fixture.h"
#include "control/interrupt_menu.h"
#include "control/messages.h"

using namespace vr;
using vr_test::ControlFixture;

namespace {

// Answers given one per question; -1 stands for end of file.
std::vector<int> answers;
size_t next_answer = 0;
bool interactive = true;

// Once the script runs out, every further question reads as end of file, which the menu takes as
// an abort, so a menu that asks more often than planned ends with EVENT_ABORT instead of looping.
const MenuInput scripted_input = {
    [] { return interactive; },
    [] { return next_answer < answers.size() ? answers[next_answer++] : -1; },
};

class ControlInterruptMenu : public ControlFixture {
 protected:
  void SetUp() override {
    // This style runs the test binary again for the child, so SetUp and the lines before
    // EXPECT_EXIT are executed there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ControlFixture::SetUp();
    interactive = true;
    set_menu_input(&scripted_input);
  }
  void TearDown() override {
    // Null brings back the real input layer, so later tests do not read from this script.
    set_menu_input(nullptr);
    ControlFixture::TearDown();
  }
  int ask(std::vector<int> given) {
    answers = std::move(given);
    next_answer = 0;
    return interrupt_menu();
  }
  std::string help(bool runtime) {
    std::string text = std::string(message_text(1041)) + "\n";
    if (!runtime) text += std::string(message_text(1042)) + "\n";
    return text + message_text(1043) + "\n";
  }
};

using ControlInterruptMenuDeathTest = ControlInterruptMenu;

}  // namespace

TEST_F(ControlInterruptMenu, EachAnswerGivesItsEvent) {
  struct Case {
    int answer, event;
    uint32_t debug_mode;  // left in PSEUDO by "d" and "t"
  } cases[] = {
      {'a', EVENT_ABORT, 0}, {'A', EVENT_ABORT, 0},  {-1, EVENT_ABORT, 0}, {'c', EVENT_NONE, 0},
      {'C', EVENT_NONE, 0},  {'e', EVENT_EXIT, 0},   {'q', EVENT_FAULT, 0}, {'Q', EVENT_FAULT, 0},
      {'d', EVENT_NONE, 3},  {'t', EVENT_NONE, 2},   {'T', EVENT_NONE, 2},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so a row expecting 0 shows that its answer leaves the word alone, and
    // the 3 from 'd' cannot reach the rows after it.
    pseudo_word(PSEUDO_DEBUG_MODE) = 0;
    calls.clear();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ask({c.answer}), c.event) << c.answer;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message_text(1040));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n");
    EXPECT_EQ(pseudo_word(PSEUDO_DEBUG_MODE), c.debug_mode) << c.answer;
    EXPECT_EQ(calls, std::vector<std::string>{"empty"});  // buffers emptied first
  }
}

TEST_F(ControlInterruptMenu, AnythingElseShowsHelpAndAsksAgain) {
  for (bool runtime : {false, true}) {
    pseudo_word(PSEUDO_SYSTEM_TYPE) = runtime ? SYSTEM_TYPE_RUNTIME : 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // In a runtime system "d" and "t" are not choices either.
    int event = runtime ? ask({'h', 'd', 't', 'c'}) : ask({'h', '\n', 'c'});
    std::string prompts = testing::internal::GetCapturedStdout();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(event, EVENT_NONE);
    int asked = runtime ? 4 : 3;
    // The newline on standard error comes once for a whole menu, not once per question. Of 'h',
    // 'd', 't', 'c' the first three give help and the last ends the menu: four prompts, three help
    // texts.
    std::string expected_prompts, expected_errors = "\n";
    for (int i = 0; i < asked; ++i) expected_prompts += message_text(1040);
    for (int i = 0; i < asked - 1; ++i) expected_errors += help(runtime);
    EXPECT_EQ(prompts, expected_prompts);
    EXPECT_EQ(errors, expected_errors);
    EXPECT_EQ(pseudo_word(PSEUDO_DEBUG_MODE), 0u);
  }
}

TEST_F(ControlInterruptMenu, EditorInterfaceAnswersWithoutATerminal) {
  interactive = false;
  // This word alone lets the menu ask; the next test gives the same input without it and exits.
  pseudo_word(PSEUDO_EDITOR_INTERFACE) = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ask({'c'}), EVENT_NONE);
  testing::internal::GetCapturedStdout();
}

TEST_F(ControlInterruptMenuDeathTest, NobodyToAnswerExitsWithStatusOne) {
  interactive = false;
  EXPECT_EXIT(ask({'c'}), testing::ExitedWithCode(1), "");
}

TEST_F(ControlInterruptMenuDeathTest, InterruptBeforeStartUpExits) {
  // The script is interactive and holds a 'c', yet the menu ends the process with status 0 instead
  // of returning EVENT_NONE.
  prolog_started = 0;
  EXPECT_EXIT(ask({'c'}), testing::ExitedWithCode(0),
              "^\nProlog interrupted before startup: Exiting\n$");
}

TEST_F(ControlInterruptMenuDeathTest, StandardInputAnswersWithItsFirstNonBlankCharacter) {
  // The real input layer, fed through a pipe: blanks skipped, the rest of the
  // line ignored, upper case taken as lower case; end of file aborts.
  set_menu_input(nullptr);
  pseudo_word(PSEUDO_EDITOR_INTERFACE) = 1;  // a pipe is no terminal
  // The blank line in the second case is skipped by the input layer; the menu itself, given '\n'
  // by the script above, shows help.
  struct Case {
    const char* input;
    int event;
  } cases[] = {{"  Q and more\n", EVENT_FAULT}, {"\nc\n", EVENT_NONE}, {"", EVENT_ABORT}};
  for (const Case& c : cases) {
    // Each case needs its own process because descriptor 0 is replaced and the event comes back as
    // the exit status. The text is written before anyone reads, so it must fit in the pipe's
    // buffer; the write end is closed so that "" reads as end of file instead of blocking.
    EXPECT_EXIT(
        {
          int fds[2];
          if (pipe(fds) != 0) _exit(99);
          ssize_t n = write(fds[1], c.input, strlen(c.input));
          (void)n;
          close(fds[1]);
          dup2(fds[0], 0);
          _exit(interrupt_menu());
        },
        testing::ExitedWithCode(c.event), "")
        << c.input;
  }
}
