/*
 * Tests the manual viewer: the manual file is found beside the program, a missing or broken help
 * project is reported in a message box and leaves no controller, repeated calls reuse one
 * controller, and Escape closes the viewer. ShowManual takes the address of the caller's
 * controller pointer and sets it only on success, so each test starts it at nullptr and deletes
 * whatever it ends up holding.
 */
#include "manual.h"

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>

#include "gui_util.h"
#include "msgbox_recorder.h"
#include "startup.h"

namespace {
TEST(Manual, TheBuildPutsItBesideTheProgram) {
  const wxString file = FindManualFile();
  EXPECT_TRUE(wxFileName::FileExists(file)) << file;
  // The manual must sit in a "manual" folder directly inside the program's directory.
  EXPECT_EQ(wxFileName(file).GetPath(), GetProgramDirectory() + "/manual");
}

TEST(Manual, AMissingManualIsReportedAndMakesNoController) {
  MessageBoxRecorder messages;
  wxHtmlHelpController* controller = nullptr;
  // The path in the error text lets the user see which file was missing; the box uses the
  // program's caption and an error icon.
  ShowManual(&controller, "/nonexistent/manual/pastiq.hhp");
  EXPECT_EQ(controller, nullptr);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_TRUE(messages.boxes[0].message.Contains("/nonexistent/manual/pastiq.hhp")) << messages.boxes[0].message;
  EXPECT_EQ(messages.boxes[0].caption, "Pastiq");
  EXPECT_TRUE(messages.boxes[0].style & wxICON_ERROR);
}

TEST(Manual, ABrokenManualIsReportedToo) {
  MessageBoxRecorder messages;
  wxHtmlHelpController* controller = nullptr;
  // A directory opens as a path but holds no help project, so loading fails and one box is shown.
  ShowManual(&controller, GetProgramDirectory());  // a folder, no help project
  EXPECT_EQ(controller, nullptr);
  EXPECT_EQ(messages.boxes.size(), 1u);
}

TEST(Manual, ShowsItsContentsAndKeepsOneController) {
  MessageBoxRecorder messages;
  wxHtmlHelpController* controller = nullptr;
  ShowManual(&controller);
  ASSERT_NE(controller, nullptr);
  EXPECT_TRUE(messages.boxes.empty());
  wxHtmlHelpFrame* frame = controller->GetFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsShown());
  wxHtmlHelpController* first = controller;
  // A second call while a controller exists keeps that same controller rather than making another.
  ShowManual(&controller);
  EXPECT_EQ(controller, first);
  delete controller;  // closes its window
  // Dispatching lets the deferred destruction of the help window run before the next test.
  DispatchPending();
}
// The viewer's window is made anew after each close; Escape closes every one.
TEST(Manual, EscapeClosesTheViewer) {
  MessageBoxRecorder messages;
  wxHtmlHelpController* controller = nullptr;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ShowManual(&controller);
    ASSERT_NE(controller, nullptr);
    ShowManual(&controller);  // shown again while it stands: still one key
    wxHtmlHelpFrame* frame = controller->GetFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->IsShown());
    int closes = 0;
    frame->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
      ++closes;
      event.Skip();
    });
    wxKeyEvent shifted(wxEVT_CHAR_HOOK);
    shifted.m_keyCode = WXK_ESCAPE;
    // Escape with Shift held must not close the viewer; only plain Escape does.
    shifted.SetShiftDown(true);
    shifted.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(shifted);
    EXPECT_EQ(closes, 0);
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(escape);
    EXPECT_EQ(closes, 1);
    DispatchPending();
    // The controller forgets its window once it is closed, so the next round's ShowManual builds a
    // fresh one, which must react to Escape as well.
    EXPECT_EQ(controller->GetFrame(), nullptr) << "the viewer is still there";
  }
  delete controller;
  DispatchPending();
}
}  // namespace
