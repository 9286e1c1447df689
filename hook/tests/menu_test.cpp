// The menu window's rules: Escape, clicks and focus changes outside close it;
// anything inside keeps it open. And the focus hook's own clean-up.
#include "hook_fixture.h"
#include "platform/shortcuts.h"

namespace hooktest {
namespace {

using platform::sim::InstalledHooks;
using pastiqhook::State;

// Both hooks report to program_. The menu gets a child list, and its mouse hook is started. Setup
// notices are drained, so each test sees only its own.
class MenuRules : public HookTest {
 protected:
  void SetUp() override {
    HookTest::SetUp();
    ASSERT_EQ(Helper_Initialize(program_, program_), 1);
    menu_ = OurWindow(L"PastiqMenu");
    child_ = OurWindow(L"PastiqMenuList", menu_, {0, 0, 100, 100});
    Helper_MenuWindow_SetWindow(menu_);
    ASSERT_EQ(Helper_MenuWindow_Start(), 1);
    TakeNotices();
  }
  // CloseMenu sends the close message to the menu window itself, so every close notice must name
  // menu_.
  int Closes(const std::vector<Notice>& notices) const {
    int n = 0;
    for (const Notice& x : notices)
      if (x.message == WM_HOOK_CLOSE_MENU) {
        EXPECT_EQ(x.hwnd, menu_);
        ++n;
      }
    return n;
  }
  static std::vector<Notice> Focus(const std::vector<Notice>& notices) {
    std::vector<Notice> out;
    for (const Notice& x : notices)
      if (x.message == WM_HOOK_FOCUS) out.push_back(x);
    return out;
  }
  // The hook count must be exactly one, so this check also fails if a second mouse hook leaks.
  bool MenuOpen() const { return IsWindowVisible(menu_) && State().mouseHook.load() && InstalledHooks(WH_MOUSE) == 1; }
  bool MenuClosed() const { return !IsWindowVisible(menu_) && !State().mouseHook.load() && InstalledHooks(WH_MOUSE) == 0; }

  HWND menu_ = nullptr;
  HWND child_ = nullptr;
};

// The Escape that closes the menu is the menu's: the application below
// never gets it. Once the menu is closed, Escape is the application's again.
TEST_F(MenuRules, EscapeClosesTheMenuWithoutReachingTheApplication) {
  const std::size_t before = platform::sim::Keys(app_).size();
  // With the menu shown, KeyboardProc closes it (mouse hook first) and returns -1, so the key-down
  // never reaches the application.
  platform::sim::KeyDown(VK_ESCAPE);
  EXPECT_EQ(Closes(TakeNotices()), 1);
  EXPECT_TRUE(MenuClosed());
  EXPECT_EQ(platform::sim::Keys(app_).size(), before);
  // With the menu hidden, Escape closes nothing and reaches the application.
  platform::sim::KeyUp(VK_ESCAPE);
  // The menu is hidden now, so the Escape release closes nothing. It is not swallowed either.
  EXPECT_EQ(Closes(TakeNotices()), 0);
  platform::sim::Tap(VK_ESCAPE);
  // Three keys arrive: the release above, plus the down and up of the tap.
  EXPECT_EQ(platform::sim::Keys(app_).size() - before, 3u);
}

// A desktop that hands the hooks only the keys they name (X11 grabs them)
// must hand them Escape while the menu is open, and only then.
TEST_F(MenuRules, EscapeIsAmongTheHooksKeysWhileTheMenuIsOpen) {
  // AnnounceShortcuts names an unmodified Escape only while the mouse hook field is set.
  auto escapeNamed = [] {
    for (const platform::HookShortcut& k : platform::HookShortcuts())
      if (k.vk == VK_ESCAPE && !k.ctrl && !k.alt && !k.win) return true;
    return false;
  };
  EXPECT_TRUE(escapeNamed());
  // MouseProc's CloseMenu removes the hook and announces the keys again, which drops Escape from
  // the list.
  platform::sim::Click(app_, WM_LBUTTONDOWN);  // outside: closes it
  EXPECT_TRUE(MenuClosed());
  EXPECT_FALSE(escapeNamed());
  ASSERT_EQ(Helper_MenuWindow_Start(), 1);
  EXPECT_TRUE(escapeNamed());
  Helper_MenuWindow_Stop();
  EXPECT_FALSE(escapeNamed());
}

TEST_F(MenuRules, EscapeWhileEngagedClosesTheMenuAndIsReported) {
  platform::sim::KeyDown(VK_LWIN);
  platform::sim::KeyDown('V');
  TakeNotices();
  // Win is still down, so the engaged shortcut matches. CloseMenu sends its close message before
  // DecideKey posts the key notice, so the key notice comes second.
  platform::sim::KeyDown(VK_ESCAPE);
  std::vector<Notice> n = TakeNotices();
  EXPECT_EQ(Closes(n), 1);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[1].message, WM_HOOK_KEY);
  EXPECT_EQ(n[1].wParam, static_cast<WPARAM>(VK_ESCAPE));
}

// A click passes if its target is the menu itself or a child of it (IsChild).
TEST_F(MenuRules, ClickInAChildKeepsTheMenuOpen) {
  platform::sim::Click(child_, WM_LBUTTONDOWN);
  std::vector<Notice> n = TakeNotices();
  EXPECT_EQ(Closes(n), 0);
  EXPECT_TRUE(MenuOpen());
  platform::sim::Click(menu_, WM_RBUTTONDOWN);
  EXPECT_EQ(Closes(TakeNotices()), 0);
  EXPECT_TRUE(MenuOpen());
}

TEST_F(MenuRules, ClickElsewhereClosesTheMenuAndRemovesTheMouseHook) {
  for (UINT button : {WM_LBUTTONDOWN, WM_RBUTTONDOWN}) {
    // The previous round's click closed the menu, so each round sets it up and starts its hook
    // again.
    platform::UpdateToolkitWindow(menu_, nullptr, 1);
    ASSERT_EQ(Helper_MenuWindow_Start(), 1);
    // Without activation the click itself is what closes the menu.
    platform::sim::Click(app_, button, {300, 300}, false);
    EXPECT_EQ(Closes(TakeNotices()), 1) << button;
    EXPECT_TRUE(MenuClosed()) << button;
  }
}

TEST_F(MenuRules, MiddleClickElsewhereKeepsTheMenu) {
  // MouseProc acts only on left and right button presses.
  platform::sim::Click(app_, WM_MBUTTONDOWN, {300, 300}, false);
  EXPECT_EQ(Closes(TakeNotices()), 0);
  EXPECT_TRUE(MenuOpen());
}

TEST_F(MenuRules, AHiddenMenuLosesItsMouseHookOnTheNextMouseEvent) {
  // Once the menu is hidden, MouseProc removes its own hook on the next event and sends no close
  // message, even for a click inside.
  platform::UpdateToolkitWindow(menu_, nullptr, 0);
  platform::sim::Click(child_, WM_LBUTTONDOWN, {0, 0}, false);
  EXPECT_EQ(Closes(TakeNotices()), 0);
  EXPECT_TRUE(MenuClosed());
}

TEST_F(MenuRules, FocusOutsideClosesTheMenuAndIsReported) {
  HWND other = platform::sim::AddEdit(appThread_);
  ASSERT_TRUE(platform::sim::SetFocus(other));
  std::vector<Notice> n = TakeNotices();
  EXPECT_EQ(Closes(n), 1);
  EXPECT_TRUE(MenuClosed());
  std::vector<Notice> f = Focus(n);
  ASSERT_EQ(f.size(), 1u);
  // The focus notice goes to the focus notice window. wParam is the window gaining focus, and
  // lParam is the one losing it.
  EXPECT_EQ(f[0].hwnd, program_);
  EXPECT_EQ(f[0].wParam, pastiqhook::AsWord(other));
  EXPECT_EQ(static_cast<std::uintptr_t>(f[0].lParam), pastiqhook::AsWord(app_));
}

TEST_F(MenuRules, FocusInsideTheMenuKeepsIt) {
  ASSERT_TRUE(platform::sim::SetFocus(child_));
  ASSERT_TRUE(platform::sim::SetFocus(menu_));
  std::vector<Notice> n = TakeNotices();
  EXPECT_EQ(Closes(n), 0);
  EXPECT_TRUE(MenuOpen());
  // Focus moves inside the menu close nothing, but both moves are still reported.
  EXPECT_EQ(Focus(n).size(), 2u);
}

TEST_F(MenuRules, FocusChangesWithoutAMenuAreStillReported) {
  // With the mouse hook field cleared, CbtProc skips the close and only reports the focus change.
  ASSERT_EQ(Helper_MenuWindow_Stop(), 1);
  HWND other = platform::sim::AddEdit(appThread_);
  ASSERT_TRUE(platform::sim::SetFocus(other));
  std::vector<Notice> n = TakeNotices();
  EXPECT_EQ(Closes(n), 0);
  EXPECT_EQ(Focus(n).size(), 1u);
  EXPECT_TRUE(IsWindowVisible(menu_));
}

TEST_F(MenuRules, FocusHookRemovesBothHooksOnceTheNoticeWindowIsGone) {
  // With the notice window gone, the next CBT call runs Helper_Uninitialize. That clears both hook
  // fields and both notice windows.
  ASSERT_TRUE(DestroyWindow(program_));
  HWND other = platform::sim::AddEdit(appThread_);
  EXPECT_TRUE(platform::sim::SetFocus(other));
  TakeNotices();
  EXPECT_EQ(InstalledHooks(WH_CBT), 0);
  EXPECT_EQ(InstalledHooks(WH_KEYBOARD), 0);
  EXPECT_EQ(State().cbtHook.load() + State().keyboardHook.load(), 0u);
  EXPECT_EQ(State().focusNoticeWindow.load() + State().keyNoticeWindow.load(), 0u);
  // Keys now reach the application untouched.
  const std::size_t before = platform::sim::Keys(other).size();
  platform::sim::Chord({VK_LWIN, 'V'});
  // Four keys arrive, the downs and ups of Win and V: with the keyboard hook removed, none of them
  // is swallowed.
  EXPECT_EQ(platform::sim::Keys(other).size() - before, 4u);
}

}  // namespace
}  // namespace hooktest
