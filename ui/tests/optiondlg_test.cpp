// The options dialog and its page registry: the tabs in their types' order,
// OK that checks every page before any writes, the tab that a refusing page
// keeps, and the page types that make no page.
#include "optiondlg.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "dialog_test_util.h"
#include "generaloptionpage.h"
#include "inputcheck.h"
#include "optionpage.h"
#include "optionpage_test_util.h"
#include "options.h"
#include "toolkit_loop.h"

namespace {

// A page of the test's own: it refuses while told to, and its apply writes
// one option.
bool g_refuse = false;
// While this is set, CreateControls reports failure, and the dialog is expected to leave that
// page's type without a tab. The fixture's destructor clears both flags, so a test that fails
// midway cannot pass them on to the next test.
bool g_makesNoPage = false;
class TestPage : public PanelOptionPageBase {
 public:
  // The field is made before the result is returned, so even a page that reports failure has built
  // its control.
  bool CreateControls() {
    field = new wxTextCtrl(this, wxID_ANY, "test");
    return !g_makesNoPage;
  }
  // While g_refuse is false, the short-circuit accepts without calling RefuseInput. Otherwise the
  // result is whatever RefuseInput returns, and the tests expect its message in a box and the
  // focus on `field`.
  bool ValidatePage() override { return !g_refuse || RefuseInput(field, "The test page refuses!"); }
  bool ApplyPage() override {
    // Apply checks the page again, so an apply reached while refusing writes nothing.
    // OPT_MULTIPASTE_INSERT set to true is the tests' only sign that this page applied.
    if (!ValidatePage()) return false;
    SetOption(OPT_MULTIPASTE_INSERT, true);
    return true;
  }
  wxTextCtrl* field = nullptr;
};

struct OptionDialog : OptionPageTest {
  ~OptionDialog() override {
    g_refuse = false;
    g_makesNoPage = false;
  }
  // Each option id is mapped to its stored text, so comparing two snapshots catches any value that
  // changed and any option that was added.
  std::map<int, std::string> Options() {
    std::map<int, std::string> texts;
    for (const auto& [id, value] : settings.options().map) texts[id] = value.text;
    return texts;
  }
};

std::vector<wxString> Tabs(const OptionDlg& dialog) {
  std::vector<wxString> titles;
  for (std::size_t i = 0; i < dialog.GetBookCtrl()->GetPageCount(); ++i)
    titles.push_back(dialog.GetBookCtrl()->GetPageText(i));
  return titles;
}

// The tab shown, as GTK's notebook has it.
int ShownTab(wxBookCtrlBase* book) {
  using GetPage = int (*)(void*);
  // The function is looked up at run time in the loaded libraries. This gives the notebook's own
  // current page, which the tests compare with GetSelection. Without the symbol the result is -1,
  // and a comparison with a real tab then fails.
  auto get = reinterpret_cast<GetPage>(dlsym(RTLD_DEFAULT, "gtk_notebook_get_current_page"));
  return get ? get(book->GetHandle()) : -1;
}

// A click on the tab, with the pointer (xdotool); true once the click
// reached the notebook, which then tells its page-changing handlers.
bool ClickTab(wxBookCtrlBase* book, int tab, const std::function<bool()>& reached) {
  // The top 60 px of the client area is scanned in 2 px steps for the first point whose hit test
  // is `tab`. The point is then moved 2 px in so the click lands inside the tab. If no point is
  // found, no click is made and the result is false.
  wxPoint at(-1, -1);
  for (int y = 0; y < 60 && at.x < 0; y += 2)
    for (int x = 0; x < book->GetClientSize().x && at.x < 0; x += 2)
      if (book->HitTest(wxPoint(x, y)) == tab) at = wxPoint(x + 2, y + 2);
  if (at.x < 0) return false;
  const wxPoint screen = book->ClientToScreen(at);
  // xdotool's --sync waits for a motion, and a pointer already there (the
  // test before clicked the same tab) makes none.
  const std::string move = wxGetMousePosition() == screen ? std::string() : "mousemove --sync " +
                               std::to_string(screen.x) + " " + std::to_string(screen.y) + " ";
  const std::string click = "/usr/bin/xdotool " + move + "click 1";
  // Both conditions must hold: xdotool must exit with 0, and `reached` must turn true within 5 s
  // of dispatching events.
  return std::system(click.c_str()) == 0 && testing_wx::RunUntil(reached, std::chrono::seconds(5));
}

// The tab after, as its key (Ctrl+Page Down) switches to it.
void KeyToNextTab(wxBookCtrlBase* book) {
  using Emit = void (*)(void*, const char*, ...);
  auto emit = reinterpret_cast<Emit>(dlsym(RTLD_DEFAULT, "g_signal_emit_by_name"));
  int handled = 0;
  // The offset 1 asks GTK for the next page, the same signal that Ctrl+Page Down emits. `handled`
  // receives the signal's return value.
  emit(book->GetHandle(), "change-current-page", 1, &handled);
  DispatchPending();
}

// The program's own pages, in the order of their types. A TestPage type registered with order 1 in
// these tests shows up after "General", not necessarily last.
const std::vector<wxString> kTabs = {"General", "Network", "Formats"};

// The tab of the test's own page (registered after the program's pages of
// its order), and that page.
int TestTab(const OptionDlg& dialog) {
  // The first page that is a TestPage. The result is -1 when there is none, for example when its
  // type made no page.
  for (std::size_t i = 0; i < dialog.GetBookCtrl()->GetPageCount(); ++i)
    if (dynamic_cast<TestPage*>(dialog.GetPage(i))) return static_cast<int>(i);
  return -1;
}
TestPage* TestPageOf(const OptionDlg& dialog) {
  const int tab = TestTab(dialog);
  return tab < 0 ? nullptr : dynamic_cast<TestPage*>(dialog.GetPage(tab));
}

GeneralOptionPage* General(const OptionDlg& dialog) { return &PageOf<GeneralOptionPage>(dialog); }

TEST_F(OptionDialog, ShowsItsTabsInTheOrderOfTheirTypesWhateverTheyRegisteredIn) {
  auto& registry = OptionPageType::GetRegistry();
  // The registry is copied so it can be restored at the end. Sorting by pointer value gives
  // next_permutation its first order, so every order is tried: 3 types give 6 dialogs.
  const std::vector<OptionPageType*> registered = registry;
  std::vector<OptionPageType*> order = registered;
  std::sort(order.begin(), order.end());
  do {
    registry = order;
    OptionDlg dialog(nullptr);
    EXPECT_EQ(Tabs(dialog), kTabs);
  } while (std::next_permutation(order.begin(), order.end()));
  // The registration order is put back, so the checks below and later tests see the registry as
  // registered.
  registry = registered;

  OptionDlg dialog(nullptr);
  EXPECT_EQ(dialog.GetTitle(), "Options");
  EXPECT_EQ(dialog.GetBookCtrl()->GetSelection(), 0) << "the first tab is shown";
  EXPECT_NE(dialog.FindWindow(wxID_OK), nullptr);
  EXPECT_NE(dialog.FindWindow(wxID_CANCEL), nullptr);
  for (std::size_t i = 0; i < kTabs.size(); ++i) EXPECT_NE(dialog.GetPage(i), nullptr);
}

TEST_F(OptionDialog, TypesOfEqualOrderKeepTheOrderTheyRegisteredIn) {
  // Both types have order 0, so only their registration order decides which tab comes first.
  const OptionPageTypeImpl<TestPage> first(0, "First");
  const OptionPageTypeImpl<TestPage> second(0, "Second");
  OptionDlg dialog(nullptr);
  const std::vector<wxString> tabs = Tabs(dialog);
  const auto at = std::find(tabs.begin(), tabs.end(), "First");
  ASSERT_NE(at, tabs.end());
  ASSERT_NE(at + 1, tabs.end());
  EXPECT_EQ(*(at + 1), "Second");
}

TEST_F(OptionDialog, ATypeThatMakesNoPageHasNoTabAndOKStillApplies) {
  g_makesNoPage = true;
  // Order 1 places this type among the program's pages, yet the expected tabs are exactly kTabs.
  const OptionPageTypeImpl<TestPage> broken(1, "Broken");
  OptionDlg dialog(nullptr);
  EXPECT_EQ(Tabs(dialog), kTabs);
  // OK is pressed with no edits and no expected fields. It still closes with acceptance, and the
  // option stays false because no TestPage ever applied.
  ExpectAccepted(PressOKOnce(dialog, [] {}, {}));
  EXPECT_FALSE(OptionValue<bool>(OPT_MULTIPASTE_INSERT, false)) << "no page, no apply";
}

TEST_F(OptionDialog, ARefusalOnALaterPageLeavesEveryOptionAsItWas) {
  const OptionPageTypeImpl<TestPage> test(1, "Test");
  g_refuse = true;
  const std::map<int, std::string> before = Options();
  OptionDlg dialog(nullptr);
  GeneralOptionPage* general = General(dialog);
  ASSERT_NE(general, nullptr);
  auto* page = TestPageOf(dialog);
  ASSERT_NE(page, nullptr);
  int shownAfterRefusal = -1;
  const OkPress press = PressOKOnce(
      dialog,
      [&] {
        // These edits are made on General, which comes before the refusing page. If applying were
        // interleaved with checking, they would already have been written when the test page
        // refuses.
        general->GetPopupWin()->SetValue(false);
        general->GetPopupCtrl()->SetValue(true);
        general->GetShortcutKey()->SetValue("q");
      },
      {{page->field, "test field"}});
  // The selection is read after the press, so it is the tab the dialog moved to because of the
  // refusal.
  shownAfterRefusal = dialog.GetBookCtrl()->GetSelection();
  ExpectRefused(press, "The test page refuses!", "test field");
  EXPECT_EQ(shownAfterRefusal, TestTab(dialog)) << "the refusing page is shown";
  EXPECT_EQ(Options(), before) << "nothing written, the General page's changes included";

  // Once it accepts, OK applies every page.
  g_refuse = false;
  // The same dialog is pressed again. The edits made before the refusal are still in its controls,
  // so they are written now: "q" is stored as 'Q'.
  ExpectAccepted(PressOKOnce(dialog, [] {}, {}));
  EXPECT_EQ(OptionValue<char>(OPT_SHORTCUT_KEY, 0), 'Q');
  EXPECT_FALSE(OptionValue<bool>(OPT_POPUP_SHORTCUT_WIN, true));
  EXPECT_TRUE(OptionValue<bool>(OPT_MULTIPASTE_INSERT, false));
}

TEST_F(OptionDialog, CancelWritesNothing) {
  const std::map<int, std::string> before = Options();
  OptionDlg dialog(nullptr);
  // The callback edits General's controls, and the run ends with the Cancel code. The snapshot
  // must be unchanged after that.
  const int code = RunModal(dialog, [&] {
    General(dialog)->GetShortcutKey()->SetValue("q");
    General(dialog)->GetAllowDuplicates()->SetValue(true);
  });
  EXPECT_EQ(code, wxID_CANCEL);
  EXPECT_EQ(Options(), before);
}

TEST_F(OptionDialog, LeavingARefusingTabKeepsItWithItsMessageAndFocus) {
  const OptionPageTypeImpl<TestPage> test(1, "Test");
  // Each pass uses a fresh dialog, so the second way of leaving the tab starts from the same state
  // as the first.
  for (const bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "by its key" : "by a click");
    OptionDlg dialog(nullptr);
    wxBookCtrlBase* book = dialog.GetBookCtrl();
    auto* page = TestPageOf(dialog);
    ASSERT_NE(page, nullptr);
    const int tab = TestTab(dialog);
    ASSERT_LT(tab + 1, static_cast<int>(book->GetPageCount())) << "a tab to leave it for";
    MessageBoxRecorder messages;
    int kept = -1, shown = -1;
    wxWindow* focus = nullptr;
    RunModal(dialog, [&] {
      // The dialog is placed at 0,0 so the tab strip is on the screen where xdotool clicks.
      dialog.SetPosition(wxPoint(0, 0));
      book->SetSelection(tab);
      // The refusal starts only once the test tab is shown, so only leaving it is checked.
      g_refuse = true;
      if (byKey) {
        KeyToNextTab(book);
      } else {
        // The click is taken to have arrived once a message box is recorded, which is the refusal
        // itself.
        ASSERT_TRUE(ClickTab(book, tab + 1, [&] { return !messages.boxes.empty(); }));
      }
      DispatchPending();
      // Both the wxWidgets selection and GTK's current page must still be the test tab, since a
      // change that only one of them undid would show the wrong page.
      kept = book->GetSelection();
      shown = ShownTab(book);
      focus = FocusedWindow();
    });
    // The flag is cleared before the expectations, so the next pass and the fixture start with an
    // accepting page.
    g_refuse = false;
    EXPECT_EQ(kept, tab);
    EXPECT_EQ(shown, tab);
    EXPECT_EQ(focus, page->field);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].message, "The test page refuses!");
  }
}

TEST_F(OptionDialog, AClickOnAnotherTabOfAnAcceptingPageChangesIt) {
  OptionDlg dialog(nullptr);
  MessageBoxRecorder messages;
  bool changed = false;
  RunModal(dialog, [&] {
    dialog.SetPosition(wxPoint(0, 0));
    changed = ClickTab(dialog.GetBookCtrl(), 1, [&] { return dialog.GetBookCtrl()->GetSelection() == 1; });
    DispatchPending();
    // The selection is checked again after pending events run, so a change that a handler undid
    // afterwards still fails the test.
    changed &= dialog.GetBookCtrl()->GetSelection() == 1;
  });
  EXPECT_TRUE(changed);
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(OptionDialog, AnEnteredTabHasTheFocus) {
  const OptionPageTypeImpl<TestPage> test(1, "Test");
  OptionDlg dialog(nullptr);
  wxWindow* focus = nullptr;
  TestPage* page = nullptr;
  RunModal(dialog, [&] {
    page = TestPageOf(dialog);
    // Entering the tab by selection alone is expected to hand the focus to the page's text field.
    dialog.GetBookCtrl()->SetSelection(TestTab(dialog));
    focus = FocusedWindow();
  });
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(focus, page->field) << "the page hands the focus on to its control";
}

TEST_F(OptionDialog, OpensWithTheFocusInItsFirstTab) {
  OptionDlg dialog(nullptr);
  wxWindow* focus = nullptr;
  RunModal(dialog, [&] { focus = FocusedWindow(); });
  ASSERT_NE(focus, nullptr) << "no control has the focus";
  // Any control inside the first page counts; which one gets the focus is left to the page.
  EXPECT_TRUE(dialog.GetBookCtrl()->GetPage(0)->IsDescendant(focus));
}

}  // namespace

