// Numbered messages: the text of each error number, the exported lookups,
// and where messages are printed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/errors.h"
#include "control/messages.h"
#include "control/report.h"
#include "vr/libvr_errors.h"

using namespace vr;

TEST(ControlMessages, TextOfEachKindOfNumber) {
  const std::string first = VU_errlist[0], last = VU_errlist[VU_ERRLIST_SIZE - 1];
  struct Case {
    int n;
    std::string text;
  } cases[] = {
      {1000, first},          {1001, VU_errlist[1]}, {1040, VU_errlist[40]}, {1044, last},
      {0, first},             {1045, last},          {-1, last},             {5000, last},
      {2, std::strerror(2)},  {13, std::strerror(13)},
  };
  for (const Case& c : cases) EXPECT_EQ(message_text(c.n), c.text) << c.n;
  // A number in the system's range without a text of its own.
  EXPECT_EQ(message_text(999), last);
}

TEST(ControlMessages, ListTextsAreSafeFormats) {
  // Only the messages printed with an argument take one, and exactly one %s.
  const int with_argument[] = {1026, 1027, 1028, 1031, 1037, 1038};
  for (int n = VU_ERRLIST_FIRST; n <= VU_ERRLIST_LAST; ++n) {
    const char* text = VU_errlist[n - VU_ERRLIST_FIRST];
    ASSERT_NE(text, nullptr) << n;
    EXPECT_NE(text[0], '\0') << n;
    bool takes_argument = std::find(std::begin(with_argument), std::end(with_argument), n) !=
                          std::end(with_argument);
    const char* conversion = std::strchr(text, '%');
    if (!takes_argument) {
      EXPECT_EQ(conversion, nullptr) << n;
    } else {
      ASSERT_NE(conversion, nullptr) << n;
      EXPECT_EQ(conversion[1], 's') << n;
      EXPECT_EQ(std::strchr(conversion + 1, '%'), nullptr) << n;
    }
  }
}

TEST(ControlMessages, ErrorMessageTellsEngineMessagesFromSystemOnes) {
  struct Case {
    int n, engine;
  } cases[] = {{999, 0}, {1000, 1}, {1044, 1}, {1045, 0}, {2, 0}, {0, 0}};
  for (const Case& c : cases) {
    int engine = -1;
    char* text = nullptr;
    EXPECT_EQ(VR_error_message(c.n, &engine, &text), 0);
    EXPECT_EQ(engine, c.engine) << c.n;
    EXPECT_STREQ(text, message_text(c.n)) << c.n;
  }
  // The number just past the list is a system message with the list's
  // last text, as is any number nothing else describes.
  char* text = nullptr;
  VR_error_message(1045, nullptr, &text);
  EXPECT_STREQ(text, VU_errlist[VU_ERRLIST_LAST - VU_ERRLIST_FIRST]);
}

TEST(ControlMessages, PerrorPrintsThePrefixOnlyWhenThereIsOne) {
  VR_errno = 1001;
  const std::string text = message_text(1001);
  struct Case {
    const char* prefix;
    std::string expected;
  } cases[] = {{"see/1", "see/1 : " + text + "\n"}, {"", text + "\n"}, {nullptr, text + "\n"}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    VR_perror(c.prefix);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
  VR_errno = 0;
}

TEST(ControlMessages, NumberedMessagesGoToTheEngineStreamOnceItExists) {
  // Before the stream table: the C run time's standard error.
  testing::internal::CaptureStderr();
  print_numbered_message(1031, "+q");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown option +q\n");

  // Afterwards: the engine's own standard error stream.
  static std::string engine_err;
  engine_err.clear();
  set_engine_printf([](EngineStream which, const char* fmt, va_list ap) {
    char buffer[256];
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, ap);
    if (which == ENGINE_STDERR) engine_err += buffer;
    return n;
  });
  testing::internal::CaptureStderr();
  print_numbered_message(1037, "emacs");
  err_printf("[ %s ]\n", "done");
  std::string c_stderr = testing::internal::GetCapturedStderr();
  set_engine_printf(nullptr);
  EXPECT_EQ(c_stderr, "");
  EXPECT_EQ(engine_err, "Cannot start the editor emacs\n[ done ]\n");
}
