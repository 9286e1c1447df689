// The taskbar icon: its right-click menu, the animation on the virtual
// clock, the waiting notices and the clicks' rules. The icon's pictures are
// watched where it sets them; nothing reaches a real notification area.
#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <string>
#include <vector>

#include <wx/bmpbndl.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "appnotify.h"
#include "commands.h"
#include "dialog_test_util.h"
#include "dlgmgr.h"
#include "fake_timers.h"
#include "frames_fixture.h"
#include "gui_util.h"
#include "imagestrip.h"
#include "menuwindow.h"
#include "msgbox_recorder.h"
#include "options.h"
#include "platform/hooks.h"
#include "settings.h"
#include "taskbaricon.h"
#include "taskbariconanimator.h"

namespace {

// The pixels of an icon, to tell pictures apart.
std::string Pixels(const wxBitmap& bitmap) {
  // The bitmap is converted to an image so that pictures from different sources compare by
  // content. A failed conversion gives an empty string.
  wxImage image = bitmap.ConvertToImage();
  if (!image.IsOk()) return {};
  // The RGB plane is three bytes per pixel, width times height times three.
  std::string pixels(reinterpret_cast<const char*>(image.GetData()), image.GetWidth() * image.GetHeight() * 3);
  // The alpha plane is appended when there is one, so pictures that differ only in transparency
  // still compare unequal.
  if (image.HasAlpha()) pixels.append(reinterpret_cast<const char*>(image.GetAlpha()), image.GetWidth() * image.GetHeight());
  return pixels;
}

// One SetIcon call's picture and tooltip, kept in call order.
struct Shown {
  std::string pixels;
  wxString tooltip;
};

// Keeps every picture and tooltip the icon is given instead of showing it.
class WatchedIcon : public TaskBarIcon {
 public:
  bool SetIcon(const wxBitmapBundle& icon, const wxString& tooltip) override {
    // Only the 16x16 bitmap is kept; this is the size the strip's frames are compared at.
    shown.push_back({Pixels(icon.GetBitmap(wxSize(16, 16))), tooltip});
    return true;
  }
  // The menus the icon opened, by their item counts, and whether the
  // floating list's item was checked.
  bool PopupMenu(wxMenu* menu) override {
    // The menu arrives after its update handlers have run, so the recorded check state is the one
    // a user would see. Returning true without showing anything keeps a popup from blocking the
    // test.
    menus.push_back(menu->GetMenuItemCount());
    floatingChecked.push_back(menu->IsChecked(ID_TOGGLE_FLOATING));
    return true;
  }
  void Click(wxEventType type) {
    // Processed synchronously through the icon's own handlers, as a click from the platform would
    // be.
    wxTaskBarIconEvent event(type, this);
    ProcessEvent(event);
  }
  void AnnounceVersion(int version, const wxString& address) {
    // The version travels as the int and the address as the string; processing it directly makes
    // the icon act on it at once.
    wxCommandEvent notice(EVT_APP_NOTIFY, ID_NOTIFY_NEW_VERSION);
    notice.SetInt(version);
    notice.SetString(address);
    ProcessEvent(notice);
  }
  std::vector<Shown> shown;
  std::vector<std::size_t> menus;
  std::vector<bool> floatingChecked;
};

// Tooltips and message boxes show this text followed by the address.
const char kNotice[] = "New version is available.  Please download it here: ";

struct TaskBarIconTest : ::testing::Test {
  // Makes 3000003 the last announced version, so 3000004 and 3000005 count as new and 3000003 or
  // lower do not.
  void SetUp() override { settings.options().Set(OPT_NOTIFIED_VERSION, 3000003); }

  std::string Frame(int image) const { return Pixels(GetOverlayIcon(*strip, image)); }
  std::string AppIcon() const { return Pixels(GetAppIcon(*strip)); }
  std::string NewVersionIcon() const { return Frame(IMG_NEW_VERSION); }

  // Members are built in order and destroyed in reverse, so the icon goes before the timers and
  // settings it uses.
  testing_settings::ScopedSettings settings;
  testing_timers::FakeTimers timers;  // before the icon, whose animator makes its timer
  std::unique_ptr<wxImage> strip = LoadImageStrip();
  WatchedIcon icon;
};

TEST_F(TaskBarIconTest, TheMenuHoldsTheProgramsCommandsInItsOrder) {
  const struct {
    int id;
    const char* label;
    bool picture;
  } expected[] = {
      {wxID_EXIT, "E&xit", false},
      {wxID_SEPARATOR, "", false},
      {wxID_HELP_CONTENTS, "&Manual", true},
      {wxID_ABOUT, "&About", false},
      {wxID_SEPARATOR, "", false},
      {wxID_PREFERENCES, "&Options", true},
      {wxID_SEPARATOR, "", false},
      {ID_SHOW_LOG, "&Log...", false},
      {ID_TOGGLE_FLOATING, "&Floating List", false},
      {ID_SHOW_MAIN_WINDOW, "&Show Main Window", false},
      {wxID_SEPARATOR, "", false},
      {ID_TOGGLE_RECORDING, "&Pause Recording", true},
  };
  // Runs twice because the recording item's label and picture depend on OPT_RECORDING; every other
  // item must be the same either way.
  for (const bool recording : {true, false}) {
    settings.options().Set(OPT_RECORDING, recording);
    std::unique_ptr<wxMenu> menu(icon.CreatePopupMenu());
    // An ASSERT, so the positional lookups below cannot run past the menu's end.
    ASSERT_EQ(menu->GetMenuItemCount(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      SCOPED_TRACE(expected[i].label);
      const wxMenuItem* item = menu->FindItemByPosition(i);
      // For separators only their kind is checked, not their id, label or picture.
      if (expected[i].id == wxID_SEPARATOR) {
        EXPECT_TRUE(item->IsSeparator());
        continue;
      }
      EXPECT_EQ(item->GetId(), expected[i].id);
      // This item follows the recording state: "Pause" with the pause picture while recording,
      // otherwise "Start" with the start picture.
      if (expected[i].id == ID_TOGGLE_RECORDING) {
        EXPECT_EQ(item->GetItemLabel(), recording ? "&Pause Recording" : "&Start Recording");
        EXPECT_EQ(Pixels(item->GetBitmap()),
                  Pixels(GetStripBitmap(*strip, recording ? IMG_PAUSE_RECORDING : IMG_START_RECORDING)));
        continue;
      }
      EXPECT_EQ(item->GetItemLabel(), expected[i].label);
      EXPECT_EQ(item->GetHelp(), CommandHelp(expected[i].id));
      EXPECT_EQ(item->IsCheckable(), expected[i].id == ID_TOGGLE_FLOATING);
      EXPECT_EQ(item->GetBitmap().IsOk(), expected[i].picture);
    }
  }
}

// A frame of the animation lasts 188 ms.
constexpr int kFrameMs = 188;

// The first frame comes from Animate itself, then one frame every 188 ms. At 187 ms nothing new
// appears and the last millisecond brings the next frame. After seven frames the resting icon
// returns with its tooltip as the eighth picture.
TEST_F(TaskBarIconTest, ARecordPlaysSevenFramesThenTheRestingIconComesBack) {
  icon.ShowIcon(GetAppIcon(*strip), "Pastiq");
  // Cleared so that shown holds only what the animation sets.
  icon.shown.clear();
  icon.Animate();
  for (int frame = 0; frame < 7; ++frame) {
    ASSERT_EQ(icon.shown.size(), static_cast<std::size_t>(frame + 1)) << "frame " << frame;
    EXPECT_EQ(icon.shown.back().pixels, Frame(IMG_ANIMATION_FIRST + frame)) << "frame " << frame;
    EXPECT_EQ(icon.shown.back().tooltip, "");
    timers.Advance(kFrameMs - 1);
    EXPECT_EQ(icon.shown.size(), static_cast<std::size_t>(frame + 1)) << "too early";
    timers.Advance(1);
  }
  ASSERT_EQ(icon.shown.size(), 8u);
  EXPECT_EQ(icon.shown.back().pixels, AppIcon());
  EXPECT_EQ(icon.shown.back().tooltip, "Pastiq");
  EXPECT_EQ(timers.Running(), 0) << "the timer stops at rest";
  // With no timer running, another 2000 ms must bring no picture at all.
  timers.Advance(2000);
  EXPECT_EQ(icon.shown.size(), 8u);
}

TEST_F(TaskBarIconTest, RecordsDuringAnAnimationQueueWholeRunsBehindIt) {
  icon.ShowIcon(GetAppIcon(*strip), "Pastiq");
  icon.shown.clear();
  icon.Animate();
  // The second and third records arrive 50 ms and 90 ms into the first run. Each adds a whole run
  // instead of restarting the current one. 90 plus 20*188-90 makes 3760 ms, so 21 frames have been
  // shown, at 0, 188 and so on up to 3760, cycling through the seven images three times.
  timers.Advance(50);
  icon.Animate();
  timers.Advance(40);
  icon.Animate();
  timers.Advance(20 * kFrameMs - 90);
  ASSERT_EQ(icon.shown.size(), 21u);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(icon.shown[i].pixels, Frame(IMG_ANIMATION_FIRST + i % 7)) << i;
  timers.Advance(kFrameMs);
  ASSERT_EQ(icon.shown.size(), 22u);
  EXPECT_EQ(icon.shown.back().pixels, AppIcon());
}

// A version announced mid-animation does not cut the frames short. The run ends on the new-version
// picture and notice tooltip instead of the resting icon.
TEST_F(TaskBarIconTest, AnAnimationOverANewMessageEndsOnTheMessage) {
  icon.ShowIcon(GetAppIcon(*strip), "Pastiq");
  icon.Animate();
  icon.AnnounceVersion(3000004, "https://example.org/get");
  timers.Advance(7 * kFrameMs);
  EXPECT_EQ(icon.shown.back().pixels, NewVersionIcon());
  EXPECT_EQ(icon.shown.back().tooltip, wxString(kNotice) + "https://example.org/get");
}

TEST_F(TaskBarIconTest, OnlyAVersionAboveTheLastAnnouncedOneWaits) {
  const struct {
    int version;
    bool waits;
  } cases[] = {{3000003, false}, {3000002, false}, {-1, false}, {3000005, true}, {3000005, false}, {3000004, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const std::size_t before = icon.PendingMessageCount();
    icon.AnnounceVersion(c.version, "http://example.org/");
    EXPECT_EQ(icon.PendingMessageCount(), before + (c.waits ? 1 : 0));
  }
  // The stored mark is the highest version that waited.
  EXPECT_EQ(OptionValue<int>(OPT_NOTIFIED_VERSION, 0), 3000005);
}

TEST_F(TaskBarIconTest, WaitingMessagesComeOutNewestFirstOnePerClick) {
  MessageBoxRecorder boxes;
  icon.AnnounceVersion(3000004, "http://example.org/4");
  icon.AnnounceVersion(3000005, "http://example.org/5");
  // With two waiting, the tooltip names the newest.
  EXPECT_EQ(icon.shown.back().tooltip, wxString(kNotice) + "http://example.org/5");

  icon.Click(wxEVT_TASKBAR_LEFT_DOWN);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].message, wxString(kNotice) + "http://example.org/5");
  EXPECT_EQ(boxes.boxes[0].caption, "Pastiq");
  EXPECT_EQ(boxes.boxes[0].style, wxOK | wxSTAY_ON_TOP);
  // One still waits, so the new-version picture stays and the tooltip moves on to the older
  // message.
  EXPECT_EQ(icon.shown.back().pixels, NewVersionIcon());
  EXPECT_EQ(icon.shown.back().tooltip, wxString(kNotice) + "http://example.org/4");

  // A right click shows a waiting message too, and opens no menu.
  icon.Click(wxEVT_TASKBAR_CLICK);
  EXPECT_TRUE(icon.menus.empty());
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].message, wxString(kNotice) + "http://example.org/4");
  // With nothing waiting, the icon goes back to the resting picture and tooltip.
  EXPECT_EQ(icon.shown.back().pixels, AppIcon());
  EXPECT_EQ(icon.shown.back().tooltip, "Pastiq");
  EXPECT_FALSE(icon.ShowPendingMessage());
}

TEST_F(TaskBarIconTest, AMessageArrivingWhileOneIsShownWaitsForTheNextClick) {
  std::vector<wxString> shownTexts;
  // Stands in for the message box. While showing the first text it announces 3000005, as if that
  // message arrived while the box was open.
  const MessageBoxHandler previous = SetMessageBoxHandler([&](const wxString& text, const wxString&, long, wxWindow*) {
    shownTexts.push_back(text);
    if (shownTexts.size() == 1) icon.AnnounceVersion(3000005, "http://example.org/5");
    return wxOK;
  });
  icon.AnnounceVersion(3000004, "http://example.org/4");
  EXPECT_TRUE(icon.ShowPendingMessage());
  // The message that arrived meanwhile is left waiting and not shown in the same call; the next
  // call shows it and the third finds nothing.
  EXPECT_EQ(icon.PendingMessageCount(), 1u);
  EXPECT_EQ(icon.shown.back().tooltip, wxString(kNotice) + "http://example.org/5");
  EXPECT_TRUE(icon.ShowPendingMessage());
  EXPECT_FALSE(icon.ShowPendingMessage());
  // The handler is restored before the ASSERT, so a failure cannot leave a handler that holds
  // references to this test's locals.
  SetMessageBoxHandler(previous);
  ASSERT_EQ(shownTexts.size(), 2u);
  EXPECT_EQ(shownTexts[0], wxString(kNotice) + "http://example.org/4");
  EXPECT_EQ(shownTexts[1], wxString(kNotice) + "http://example.org/5");
}

TEST_F(TaskBarIconTest, WhileADialogOfOursIsOpenAClickRaisesItAndTheMessageWaits) {
  MessageBoxRecorder boxes;
  wxDialog dialog(nullptr, wxID_ANY, "Options");
  bool ran = false;
  // The clicks run inside the dialog's modal loop. The lambda ends the dialog so that ShowModal
  // returns, and ran proves the expectations below did not pass without it.
  RunSoon([&] {
    ran = true;
    icon.Click(wxEVT_TASKBAR_CLICK);
    icon.AnnounceVersion(3000004, "http://example.org/4");
    icon.Click(wxEVT_TASKBAR_LEFT_DOWN);
    icon.Click(wxEVT_TASKBAR_CLICK);
    dialog.EndModal(wxID_CANCEL);
  });
  DlgMgr::ShowModal(&dialog);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(icon.menus.empty());
  // Neither click showed a box or opened a menu, and the version announced meanwhile still waits.
  EXPECT_EQ(icon.PendingMessageCount(), 1u);
}

TEST_F(TaskBarIconTest, TheMenuFollowsItsUpdateHandlersBeforeItOpens) {
  bool floatingShown = true;
  // The handler reads floatingShown when each menu is built, so the two opens record true and then
  // false; the state is not cached between menus.
  icon.Bind(wxEVT_UPDATE_UI, [&](wxUpdateUIEvent& event) { event.Check(floatingShown); }, ID_TOGGLE_FLOATING);
  icon.Click(wxEVT_TASKBAR_CLICK);
  floatingShown = false;
  icon.Click(wxEVT_TASKBAR_CLICK);
  EXPECT_EQ(icon.floatingChecked, (std::vector<bool>{true, false}));
}

TEST_F(TaskBarIconTest, ARightClickOpensTheMenuOnlyWhenNothingElseTakesIt) {
  MessageBoxRecorder boxes;
  icon.Click(wxEVT_TASKBAR_CLICK);
  // Twelve is every entry of the full command menu.
  EXPECT_EQ(icon.menus, std::vector<std::size_t>{12});
  icon.AnnounceVersion(3000004, "http://example.org/4");
  icon.Click(wxEVT_TASKBAR_CLICK);
  EXPECT_EQ(icon.menus.size(), 1u) << "the message came first";
  EXPECT_EQ(boxes.boxes.size(), 1u);
  icon.Click(wxEVT_TASKBAR_LEFT_DOWN);
  EXPECT_EQ(icon.menus.size(), 1u) << "the left button opens no menu";
}

// The left click with the menu window the application gives the icon.
class TrayMenuWindow : public frames_test::FramesTest {
 protected:
  void SetUp() override {
    FramesTest::SetUp();
    menu = new MenuWindow(&history);
    // The window's saved state is restored before the icon is given the window.
    menu->RestoreState();
    icon = std::make_unique<WatchedIcon>();
    icon->SetMenuWindow(menu);
  }
  void TearDown() override {
    // The icon goes first because it holds the menu window that is deleted below. The window is
    // then removed from the history window's registration and from the hook library before it is
    // freed.
    icon.reset();
    menu->GetHistoryWindow()->Unregister();
    menu->ForgetInHookLibrary();
    delete menu;
    FramesTest::TearDown();
  }
  MenuWindow* menu = nullptr;
  std::unique_ptr<WatchedIcon> icon;
};

TEST_F(TrayMenuWindow, ALeftClickOpensItWithItsCornerAtThePointer) {
  // Where the whole window fits above and left of it: a test before may
  // have left the pointer near an edge, where the window is kept on the
  // screen instead.
  // (xdotool's --sync waits for a motion: none when it is there already.)
  if (wxGetMousePosition() != wxPoint(700, 600)) {
    // A non-zero exit status from xdotool fails the test here, instead of letting it go on with
    // the pointer elsewhere.
    ASSERT_EQ(std::system("/usr/bin/xdotool mousemove --sync 700 600"), 0);
  }
  // The pointer is read back, and the expectation is built from where it actually is.
  const wxPoint pointer = wxGetMousePosition();
  icon->Click(wxEVT_TASKBAR_LEFT_DOWN);
  frames_test::sim::Settle();
  ASSERT_TRUE(menu->IsShown());
  // Where the pointer is depends on the tests before; near an edge the
  // window is kept inside the work area (the placement's own test covers
  // that), so the expectation goes through the same rule.
  const RECT at{pointer.x, pointer.y, pointer.x + 1, pointer.y + 1};
  MONITORINFO info{};
  // GetMonitorInfoW needs cbSize set. The work area used is the one of the monitor nearest the
  // pointer.
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&at, MONITOR_DEFAULTTONEAREST), &info));
  EXPECT_EQ(menu->GetPosition(), MenuWindow::PlacementAt(pointer, menu->GetSize(), info.rcWork));
  // When the window fits above and to the left of the pointer, its bottom-right corner lands on
  // the pointer. For example, a pointer at 700,600 and a 300x200 window give a position of
  // 400,400.
  if (pointer.x >= info.rcWork.left + menu->GetSize().GetWidth() &&
      pointer.y >= info.rcWork.top + menu->GetSize().GetHeight()) {
    EXPECT_EQ(menu->GetPosition() + menu->GetSize(), pointer);
  }
  // The shown window is expected to have put in exactly one mouse hook.
  EXPECT_EQ(frames_test::sim::InstalledHooks(WH_MOUSE), 1) << "its outside-click monitor runs";

  // Shown already: a second click leaves it where it is.
  menu->Move(menu->GetPosition() - wxPoint(40, 40));
  // A moved position that survives the second click shows that a window already on screen is not
  // placed again.
  const wxPoint moved = menu->GetPosition();
  icon->Click(wxEVT_TASKBAR_LEFT_DOWN);
  EXPECT_EQ(menu->GetPosition(), moved);
  EXPECT_TRUE(icon->menus.empty()) << "the left button opens no menu";
}

TEST_F(TrayMenuWindow, AWaitingMessageComesBeforeTheMenuWindow) {
  MessageBoxRecorder boxes;
  // One above the stored version, so the announcement waits. The first left click shows the box
  // instead of the window, and only the second click opens the window.
  icon->AnnounceVersion(OptionValue<int>(OPT_NOTIFIED_VERSION, 0) + 1, "http://example.org/");
  icon->Click(wxEVT_TASKBAR_LEFT_DOWN);
  EXPECT_EQ(boxes.boxes.size(), 1u);
  EXPECT_FALSE(menu->IsShown());
  icon->Click(wxEVT_TASKBAR_LEFT_DOWN);
  EXPECT_TRUE(menu->IsShown());
}

}  // namespace
