// Pasting records back into the application that had the focus, on the
// simulated desktop through the real manager and hooks.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "mgr_fixture.h"
#include "options.h"
#include "pq/dataobject.h"
#include "pq/item.h"
#include "pq/itemtype.h"

namespace mgr_test {
namespace {

using Paste = ManagerDesktop;

// Key events as (virtual key, down) pairs, whatever the message form.
std::vector<std::pair<WPARAM, bool>> KeyEvents(HWND hwnd) {
  // Keys pressed or released with Alt come as WM_SYSKEYDOWN and WM_SYSKEYUP, so both message forms
  // map to the same pair.
  std::vector<std::pair<WPARAM, bool>> out;
  for (const sim::Received& r : sim::Keys(hwnd)) {
    out.emplace_back(r.wParam, r.message == WM_KEYDOWN || r.message == WM_SYSKEYDOWN);
  }
  return out;
}

// Counts the messages of one kind that the simulator logged for a window.
int CountOf(HWND hwnd, UINT message) {
  int n = 0;
  for (const sim::Received& r : sim::Messages(hwnd)) n += r.message == message;
  return n;
}

// Shorthands for the press and release pairs used in the expected key sequences.
const std::pair<WPARAM, bool> kCtrlDown{VK_CONTROL, true}, kCtrlUp{VK_CONTROL, false}, kVDown{'V', true},
    kVUp{'V', false}, kAltDown{VK_MENU, true}, kAltUp{VK_MENU, false};

// For each of these classes, matched in any letter case, the paste is sent as one WM_PASTE and no
// keys are typed. Our paste does not come back as a new record.
TEST_F(Paste, EditControlsGetWmPasteAndNoKeys) {
  // Every class that pastes on the message, in any letter case.
  for (const wchar_t* cls : {L"Edit", L"RichEdit50W", L"richeditcea", L"RICHEDITCEW", L"RichEdit20A",
                             L"RichEdit", L"RichEdit20W"}) {
    HWND target = sim::AddEdit(editorApp.thread, editorApp.frame, cls);
    Focus(target);
    ASSERT_EQ(mgr().GetTargetField(), target);
    sim::ClearMessages(target);
    EXPECT_TRUE(mgr().PasteRecord(TextRecord("pasted text"), &Main()));
    sim::Settle();
    EXPECT_EQ(sim::EditText(target), L"pasted text") << cls;
    EXPECT_EQ(CountOf(target, WM_PASTE), 1) << cls;
    EXPECT_TRUE(sim::Keys(target).empty()) << cls;
  }
  EXPECT_TRUE(MainTexts().empty()) << "our paste is not recorded";
}

// Names that are close to the edit classes but not equal to them get typed keys instead of
// WM_PASTE.
TEST_F(Paste, ClassesCloseToTheEditClassesGetKeysInstead) {
  for (const wchar_t* cls : {L"Edit2", L"RichEdit60W", L"RICHEDIT50", L"TEdit"}) {
    HWND target = sim::AddEdit(editorApp.thread, editorApp.frame, cls);
    Focus(target);
    sim::ClearMessages(target);
    EXPECT_TRUE(mgr().PasteRecord(TextRecord("typed"), nullptr));
    sim::Settle();
    EXPECT_EQ(CountOf(target, WM_PASTE), 0) << cls;
    EXPECT_FALSE(sim::Keys(target).empty()) << cls;
  }
}

// This class gets a WM_COMMAND with the id 0xE125 and no typed keys.
TEST_F(Paste, TheCommandClassGetsThePasteCommand) {
  HWND target = AddControl(editorApp, L"DummyDummyTest");
  Focus(target);
  EXPECT_TRUE(mgr().PasteRecord(TextRecord("x"), nullptr));
  sim::Settle();
  bool found = false;
  for (const sim::Received& r : sim::Messages(target)) found |= r.message == WM_COMMAND && r.wParam == 0xE125;
  EXPECT_TRUE(found);
  EXPECT_TRUE(sim::Keys(target).empty());
}

// Puts our window in front, so that every keystroke paste has to activate the target first.
class KeystrokePaste : public ManagerDesktop {
 protected:
  void SetUp() override {
    ManagerDesktop::SetUp();
    // An editor control of its own class: it pastes on a typed Ctrl+V only.
    target = sim::AddEdit(editorApp.thread, editorApp.frame, L"CodeEditor");
    Focus(target);
    ASSERT_EQ(mgr().GetTargetField(), target);
    BringOursToFront();
    ASSERT_EQ(GetForegroundWindow(), window);
    sim::ClearMessages(target);
  }
  // The keys a paste into `into` types while the user holds `held`.
  std::vector<std::pair<WPARAM, bool>> TypedWhileHeld(HWND into, int held) {
    BringOursToFront();
    sim::KeyDown(held);
    sim::Settle();
    sim::ClearMessages(into);
    EXPECT_TRUE(mgr().PasteRecord(TextRecord("held"), nullptr));
    sim::Settle();
    std::vector<std::pair<WPARAM, bool>> keys = KeyEvents(into);
    sim::KeyUp(held);
    sim::Settle();
    return keys;
  }
  HWND target = nullptr;
};

// The target's frame is brought to the front, receives the full Ctrl+V, and ends up holding the
// text, with no WM_PASTE sent.
TEST_F(KeystrokePaste, OtherClassesAreActivatedAndGetCtrlV) {
  EXPECT_TRUE(mgr().PasteRecord(TextRecord("typed in"), &Main()));
  sim::Settle();
  EXPECT_EQ(GetForegroundWindow(), editorApp.frame);
  EXPECT_EQ(KeyEvents(target), (std::vector<std::pair<WPARAM, bool>>{kCtrlDown, kVDown, kVUp, kCtrlUp}));
  EXPECT_EQ(sim::EditText(target), L"typed in");
  EXPECT_EQ(CountOf(target, WM_PASTE), 0);
}

// The keys wait for a later turn of the loop and the activation gets a
// moment of its own first; a target that cannot come to the front gets none.
TEST_F(KeystrokePaste, TheActivationHasTwentyMillisecondsBeforeTheKeys) {
  // When the target may come to the front, Paste lets exactly 20 simulated ms pass and activates
  // it; when it may not, no time passes and it stays behind. In both cases no key arrives before
  // the loop runs again.
  const struct {
    bool foregroundAllowed;
    bool activated;
    std::uint64_t pause;
  } cases[] = {{true, true, 20}, {false, false, 0}};
  for (const auto& c : cases) {
    BringOursToFront();
    sim::ClearMessages(target);
    sim::SetForegroundAllowed(c.foregroundAllowed);
    const std::uint64_t start = sim::NowMs();
    EXPECT_TRUE(mgr().Paste());
    // For example, a start at t ends at t+20 when activation is allowed.
    EXPECT_EQ(sim::NowMs() - start, c.pause) << c.foregroundAllowed;
    EXPECT_EQ(GetForegroundWindow() == editorApp.frame, c.activated) << c.foregroundAllowed;
    EXPECT_TRUE(sim::Keys(target).empty()) << "typed before the activation took";
    // Foreground changes are allowed again before settling; keys are expected only in the case
    // where the target was activated.
    sim::SetForegroundAllowed(true);
    sim::Settle();
    if (c.activated) {
      EXPECT_EQ(KeyEvents(target), (std::vector<std::pair<WPARAM, bool>>{kCtrlDown, kVDown, kVUp, kCtrlUp}));
    }
  }
}

// With Ctrl held, only V is typed. With Alt held, Alt is lifted, Ctrl+V is typed, and Alt is
// pressed again, so the user's hold is left as it was.
TEST_F(KeystrokePaste, HeldModifiersShapeTheKeys) {
  struct Case {
    int held;
    std::vector<std::pair<WPARAM, bool>> keys;
  };
  const Case cases[] = {
      {VK_CONTROL, {kVDown, kVUp}},
      {VK_MENU, {kAltUp, kCtrlDown, kVDown, kVUp, kCtrlUp, kAltDown}},
  };
  for (const Case& c : cases) EXPECT_EQ(TypedWhileHeld(target, c.held), c.keys) << c.held;
}

// While V is held, nothing is typed and the editor stays empty.
TEST_F(KeystrokePaste, NothingIsTypedWhileVIsHeld) {
  sim::KeyDown('V');
  sim::Settle();
  sim::ClearMessages(target);
  EXPECT_TRUE(mgr().PasteRecord(TextRecord("not doubled"), nullptr));
  sim::Settle();
  EXPECT_TRUE(sim::Keys(target).empty());
  EXPECT_EQ(sim::EditText(target), L"");
  sim::KeyUp('V');
}

// With Ctrl+V as the popup shortcut, our typed Ctrl+V does not reach the client, and exactly one
// keyboard hook is installed afterwards.
TEST_F(KeystrokePaste, OurHookDoesNotTakeTheTypedKeysForTheShortcut) {
  RecordingClient client;
  mgr().SetClient(&client);
  // Ctrl+V as the popup shortcut: the typed Ctrl+V must not open the popup.
  SetOption(OPT_POPUP_SHORTCUT_WIN, false);
  SetOption(OPT_POPUP_SHORTCUT_CTRL, true);
  EXPECT_TRUE(mgr().PasteRecord(TextRecord("plain paste"), nullptr));
  sim::Settle();
  EXPECT_TRUE(client.log.empty());
  EXPECT_EQ(sim::EditText(target), L"plain paste");
  EXPECT_EQ(sim::InstalledHooks(WH_KEYBOARD), 1) << "the hook is back after the keys";
}

// Terminals take Ctrl+V for the program inside them: each gets the keys its
// class pastes on (the class compared without regard to case), and the
// terminals that paste the primary selection find the record there too.
TEST_F(Paste, TerminalsGetTheirOwnPasteKeys) {
  // Terminals of the XTerm family take Shift+Insert and are offered the primary selection once.
  // The GTK-style and similar terminals take Ctrl+Shift+V. Plain "Terminal" gets Ctrl+V.
  const std::pair<WPARAM, bool> kShiftDown{VK_SHIFT, true}, kShiftUp{VK_SHIFT, false}, kInsertDown{VK_INSERT, true},
      kInsertUp{VK_INSERT, false};
  using Keys = std::vector<std::pair<WPARAM, bool>>;
  const Keys ctrlShiftV{kCtrlDown, kShiftDown, kVDown, kVUp, kShiftUp, kCtrlUp};
  const Keys shiftInsert{kShiftDown, kInsertDown, kInsertUp, kShiftUp};
  const struct {
    const wchar_t* cls;
    Keys keys;
    int primaryOffers;
  } cases[] = {
      {L"Xfce4-terminal", ctrlShiftV, 0}, {L"Gnome-terminal", ctrlShiftV, 0}, {L"Mate-terminal", ctrlShiftV, 0},
      {L"Lxterminal", ctrlShiftV, 0},     {L"Tilix", ctrlShiftV, 0},          {L"konsole", ctrlShiftV, 0},
      {L"Alacritty", ctrlShiftV, 0},      {L"KITTY", ctrlShiftV, 0},          {L"XTerm", shiftInsert, 1},
      {L"UXTerm", shiftInsert, 1},        {L"URxvt", shiftInsert, 1},         {L"rxvt", shiftInsert, 1},
      {L"Terminal", {kCtrlDown, kVDown, kVUp, kCtrlUp}, 0},
  };
  for (const auto& c : cases) {
    // The offer count is global, so only the growth during each case is compared.
    const int offersBefore = sim::PrimarySelectionOffers();
    HWND target = AddControl(editorApp, c.cls);
    Focus(target);
    BringOursToFront();
    sim::ClearMessages(target);
    EXPECT_TRUE(mgr().PasteRecord(TextRecord("to the terminal"), &Main()));
    sim::Settle();
    EXPECT_EQ(KeyEvents(target), c.keys) << c.cls;
    EXPECT_EQ(sim::PrimarySelectionOffers() - offersBefore, c.primaryOffers) << c.cls;
    EXPECT_EQ(CountOf(target, WM_PASTE), 0) << c.cls;
  }
}

// A modifier the user holds: Ctrl is lifted around Shift+Insert and kept
// for Ctrl+Shift+V, Shift serves both as held, Alt is lifted for both.
TEST_F(KeystrokePaste, HeldModifiersShapeATerminalsKeys) {
  // For example, XTerm with Ctrl held gets Ctrl up, Shift+Insert, then Ctrl down again; Lxterminal
  // with Shift held gets only Ctrl+V.
  const std::pair<WPARAM, bool> kShiftDown{VK_SHIFT, true}, kShiftUp{VK_SHIFT, false}, kInsertDown{VK_INSERT, true},
      kInsertUp{VK_INSERT, false};
  using Keys = std::vector<std::pair<WPARAM, bool>>;
  const struct {
    const wchar_t* cls;
    int held;
    Keys keys;
  } cases[] = {
      {L"XTerm", VK_CONTROL, {kCtrlUp, kShiftDown, kInsertDown, kInsertUp, kShiftUp, kCtrlDown}},
      {L"XTerm", VK_SHIFT, {kInsertDown, kInsertUp}},
      {L"XTerm", VK_MENU, {kAltUp, kShiftDown, kInsertDown, kInsertUp, kShiftUp, kAltDown}},
      {L"Lxterminal", VK_CONTROL, {kShiftDown, kVDown, kVUp, kShiftUp}},
      {L"Lxterminal", VK_SHIFT, {kCtrlDown, kVDown, kVUp, kCtrlUp}},
      {L"Lxterminal", VK_MENU, {kAltUp, kCtrlDown, kShiftDown, kVDown, kVUp, kShiftUp, kCtrlUp, kAltDown}},
  };
  for (const auto& c : cases) {
    HWND terminal = AddControl(editorApp, c.cls);
    Focus(terminal);
    EXPECT_EQ(TypedWhileHeld(terminal, c.held), c.keys) << c.cls << " " << c.held;
  }
}

// Insert held down, as V is for Ctrl+V: nothing is typed, so that the held
// key is not doubled.
TEST_F(Paste, NothingIsTypedIntoXtermWhileInsertIsHeld) {
  // As with V, a held Insert means no keys are typed at all.
  HWND target = AddControl(editorApp, L"XTerm");
  Focus(target);
  BringOursToFront();
  sim::KeyDown(VK_INSERT);
  sim::Settle();
  sim::ClearMessages(target);
  EXPECT_TRUE(mgr().PasteRecord(TextRecord("not doubled"), nullptr));
  sim::Settle();
  EXPECT_TRUE(KeyEvents(target).empty());
  sim::KeyUp(VK_INSERT);
}

// The Button control keeps the target on the editor. ActivateTarget refuses while another
// application is in front and leaves that application's window there.
TEST_F(KeystrokePaste, AnotherApplicationInFrontIsLeftAlone) {
  App other = AddApp(L"/usr/bin/other");
  HWND otherEdit = sim::AddEdit(other.thread, other.frame, L"Button");  // never a target
  Focus(otherEdit);
  ASSERT_EQ(mgr().GetTargetField(), target);
  EXPECT_FALSE(mgr().ActivateTarget());
  EXPECT_EQ(GetForegroundWindow(), other.frame);
}

// With HTML turned off for paste, the clipboard still gets our tag and the Unicode text but no
// HTML. Turning HTML back on restores it.
TEST_F(Paste, ExcludedFormatsAreLeftOutButTheTagStays) {
  auto record = TextRecord("with html", "<p>html</p>");
  const pq::ItemType* html = pq::ItemType::FindByFormat(pq::CfHtml());
  ASSERT_NE(html, nullptr);
  pq::ItemType::SetPasteEnabled(*html, false);
  ASSERT_TRUE(mgr().CopyToClipboard(record, &Main()));
  const std::vector<UINT> formats = sim::ClipboardFormats();
  auto has = [&](UINT f) { return std::find(formats.begin(), formats.end(), f) != formats.end(); };
  EXPECT_TRUE(has(pq::CfPastiqTag()));
  EXPECT_TRUE(has(CF_UNICODETEXT));
  EXPECT_FALSE(has(pq::CfHtml()));

  pq::ItemType::SetPasteEnabled(*html, true);
  ASSERT_TRUE(mgr().CopyToClipboard(record, &Main()));
  const std::vector<UINT> again = sim::ClipboardFormats();
  EXPECT_NE(std::find(again.begin(), again.end(), pq::CfHtml()), again.end());
}

// A clip can list a format twice, so both HTML items have to be left out, not just the first one.
TEST_F(Paste, EveryItemOfAnExcludedTypeGoes) {
  // Two HTML items (a clip may list a format twice).
  auto record = boost::make_shared<pq::Record>();
  auto* d = new pq::DataObject;
  for (const std::string& body : {std::string("<p>one</p>"), std::string("<p>two</p>")}) {
    auto* item = new pq::HtmlItem;
    item->SetBlock(body.data(), body.size());
    d->Items().push_back(item);
  }
  d->Items().push_back(new pq::TextItem("text"));
  ASSERT_TRUE(record->SetItems(*d));
  // Drops the reference this test holds on the data object.
  d->Release();
  pq::ItemType::SetPasteEnabled(*pq::ItemType::FindByFormat(pq::CfHtml()), false);
  ASSERT_TRUE(mgr().CopyToClipboard(record, nullptr));
  const std::vector<UINT> formats = sim::ClipboardFormats();
  EXPECT_EQ(std::count(formats.begin(), formats.end(), pq::CfHtml()), 0);
}

// A record whose item block cannot be unpacked makes both the copy and the paste fail, leaves the
// other program's text on the clipboard, and leaves no clipboard object held.
TEST_F(Paste, ARecordThatCannotBeRebuiltLeavesTheClipboardAlone) {
  CopyText(editor, L"theirs");
  auto broken = TextRecord("broken");
  // Replaces the items with 14 bytes that do not form an archive.
  broken->items = cmn::mblock<char>("not an archive", 14);
  EXPECT_FALSE(mgr().CopyToClipboard(broken, nullptr));
  EXPECT_FALSE(mgr().PasteRecord(broken, nullptr));
  std::wstring text;
  ASSERT_TRUE(sim::ClipboardText(&text));
  EXPECT_EQ(text, L"theirs");
  EXPECT_EQ(mgr().GetClipboardObject(), nullptr);
}

// The target window is removed and the focus moves on before the manager hears of it. The paste
// goes to the focused window in front, which also becomes the new target.
TEST_F(Paste, AClosedTargetGivesWayToTheFocusWindowInFront) {
  HWND first = sim::AddEdit(editorApp.thread, editorApp.frame);
  Focus(first);
  ASSERT_EQ(mgr().GetTargetField(), first);
  App other = AddApp(L"/usr/bin/notes");
  HWND notes = sim::AddEdit(other.thread, other.frame);
  sim::RemoveWindow(first);
  // The focus moves on before its notice is handled.
  sim::SetFocus(notes);
  EXPECT_TRUE(mgr().PasteRecord(TextRecord("to the front"), nullptr));
  sim::Settle();
  EXPECT_EQ(mgr().GetTargetField(), notes);
  EXPECT_EQ(sim::EditText(notes), L"to the front");
}

// With no window focused anywhere there is no target, so both paste calls fail and the clipboard
// keeps its text.
TEST_F(Paste, WithoutAnyTargetNothingIsTouched) {
  CopyText(editor, L"theirs");
  // Nothing has the focus anywhere.
  sim::RemoveWindow(editor);
  sim::RemoveWindow(editorApp.frame);
  sim::RemoveWindow(tray);
  ASSERT_EQ(mgr().GetTargetWindow(), nullptr);
  EXPECT_FALSE(mgr().PasteRecord(TextRecord("nowhere"), nullptr));
  EXPECT_FALSE(mgr().Paste());
  sim::Settle();
  std::wstring text;
  ASSERT_TRUE(sim::ClipboardText(&text));
  EXPECT_EQ(text, L"theirs");
}

// When the target's process has no input queue, PasteRecord fails and no WM_PASTE is sent.
TEST_F(Paste, ATargetWithoutAnInputQueueGetsNothing) {
  Focus(editor);
  sim::SetNoInputQueue(editorApp.pid, true);
  CopyText(editor, L"theirs");
  EXPECT_FALSE(mgr().PasteRecord(TextRecord("refused"), nullptr));
  sim::Settle();
  EXPECT_EQ(CountOf(editor, WM_PASTE), 0);
}

}  // namespace
}  // namespace mgr_test
