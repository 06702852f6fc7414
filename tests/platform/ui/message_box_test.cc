/*
 * Checks that without a sink a message box returns at once, with an answer fixed by its buttons,
 * and prints one line to stderr.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvui/ui.h"

namespace {

TEST(MessageBox, HeadlessDefaultAnswersWithoutWaiting) {
  // set_sink returns the sink it replaces.
  ASSERT_EQ(kvui::set_sink(nullptr), nullptr) << "a test left its sink installed";
  // Icon, modality and default-button bits do not alter the answer: MB_YESNO gives IDNO with
  // MB_DEFBUTTON2 here and without it below.
  struct Case {
    UINT type;
    int want;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONSTOP, IDOK},
      {MB_OKCANCEL, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_SYSTEMMODAL, IDCANCEL},
      {MB_RETRYCANCEL | MB_ICONEXCLAMATION, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    int answer = MessageBoxA(nullptr, "The file is locked.", "Repository", c.type);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, c.want) << "type " << c.type;
    EXPECT_EQ(shown, "[Repository] The file is locked.\n");
  }
  testing::internal::CaptureStderr();
  // Null caption and text print as empty strings.
  EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_YESNO), IDNO);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[] \n");
}

}  // namespace
