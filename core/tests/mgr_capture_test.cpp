// The manager end to end on the simulated desktop: viewer chain, capture,
// duplicates, the focus rule and the manager's life.
#include <atomic>
#include <chrono>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include <wx/log.h>

#include "collecting_log.h"
#include "mgr_fixture.h"
#include "options.h"
#include "pq/itemtype.h"
#include "pq/record.h"

namespace mgr_test {
namespace {

using Capture = ManagerDesktop;

// Returns the recorded executable path as a std::wstring, so that it compares directly with the
// wide literals in the expectations.
std::wstring AppOf(const pq::RecordPtr& r) { return r->GetApplication().ToStdWstring(); }

// Every capture request our thread reads, with the tick it was posted at.
class CaptureRequests {
 public:
  // Sets active_ before installing the hook so that Proc has somewhere to store a request from the
  // first message on. Only one instance can collect at a time, because active_ is a single static;
  // a second instance would take it over.
  CaptureRequests() {
    active_ = this;
    // A WH_GETMESSAGE hook on the GUI thread sees each message as that thread takes it from its
    // queue. Posted capture requests are counted this way, while sent messages never pass through
    // it.
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, &Proc, GetModuleHandleW(nullptr), platform::GuiThreadId());
    EXPECT_NE(hook_, nullptr);
  }
  // Unhooks before clearing active_, so that no hook call can reach this object once it is gone.
  ~CaptureRequests() {
    UnhookWindowsHookEx(hook_);
    active_ = nullptr;
  }
  // The number of capture requests the GUI thread has read since this object was built.
  std::size_t count() const { return postedAt.size(); }
  // The MSG::time of each request in the order it was read, which is the simulated tick at which
  // it was posted.
  std::vector<DWORD> postedAt;

 private:
  // Only HC_ACTION carries a message worth looking at, and only capture requests are kept. Every
  // call is still passed on through CallNextHookEx, so the hook never swallows a message.
  static LRESULT Proc(int code, WPARAM wParam, LPARAM lParam) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && msg && msg->message == pq::WM_CAPTURE_CLIPBOARD && active_)
      active_->postedAt.push_back(msg->time);
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  // Static because a hook procedure is a plain function with no pointer back to its owner.
  static CaptureRequests* active_;
  HHOOK hook_ = nullptr;
};
CaptureRequests* CaptureRequests::active_ = nullptr;

// Counts the messages of one kind that the simulator logged for a window; each match adds a bool,
// which counts as 1.
int CountOf(HWND hwnd, UINT message) {
  int n = 0;
  for (const sim::Received& r : sim::Messages(hwnd)) n += r.message == message;
  return n;
}

// Two copies in another application are both recorded newest first, and each record carries the
// copying process's executable path.
TEST_F(Capture, ACopyInAnotherApplicationIsRecordedWithItsExecutable) {
  CopyText(editor, L"hello from the editor");
  ASSERT_EQ(MainTexts(), std::vector<std::string>{"hello from the editor"});
  EXPECT_EQ(AppOf(Main().GetRecord(0)), L"/usr/bin/editor");
  // The manager's last record is the same shared record that sits at the head of the main list.
  EXPECT_EQ(mgr().GetLastRecord(), Main().GetRecord(0));

  CopyText(editor, L"second");
  EXPECT_EQ(MainTexts(), (std::vector<std::string>{"second", "hello from the editor"}));
}

// A change made while the manager is stopped is not picked up by Start, although Start does put
// our window back at the front of the viewer chain.
TEST_F(Capture, WhatIsOnTheClipboardAtStartIsNotRecorded) {
  mgr().Stop();
  CopyText(editor, L"before the start");
  mgr().Start(window);
  // Lets any notice that Start may have caused run to completion before the list is checked.
  sim::Settle();
  EXPECT_TRUE(MainTexts().empty());
  EXPECT_EQ(GetClipboardViewer(), window);
}

// A write made through CopyToClipboard neither posts a capture request nor adds a record, and its
// own clipboard notice is absorbed.
TEST_F(Capture, OurOwnClipboardWritesAreNotRecorded) {
  CaptureRequests requests;
  auto record = TextRecord("ours");
  ASSERT_TRUE(mgr().CopyToClipboard(record, &Main()));
  sim::Settle();
  EXPECT_EQ(requests.count(), 0u) << "our own write asked for a capture";
  EXPECT_TRUE(MainTexts().empty());

  // The same change announced late (through a viewer that forwards it after
  // we have reset our switch) asks for a capture, which finds our tag and
  // records nothing.
  sim::RunInThread(editorApp.thread, [&] { SendMessageW(window, WM_DRAWCLIPBOARD, 0, 0); });
  // Settling here lets the forwarded notice and the capture it posts both run before anything is
  // counted.
  sim::Settle();
  // Exactly one request shows that a late notice does get past the switch; the empty list shows
  // that the capture then rejected our own data.
  EXPECT_EQ(requests.count(), 1u);
  EXPECT_TRUE(MainTexts().empty());
  std::wstring text;
  // The capture only reads the clipboard, so our text is still there afterwards.
  ASSERT_TRUE(sim::ClipboardText(&text));
  EXPECT_EQ(text, L"ours");
}

// An equal text from the same application is dropped even five simulated seconds later, so with
// the fixture's default options the time between copies does not decide.
TEST_F(Capture, TheSameTextFromTheSameApplicationIsRecordedOnce) {
  CopyText(editor, L"again");
  sim::Advance(5000);
  CopyText(editor, L"again");
  EXPECT_EQ(MainTexts(), std::vector<std::string>{"again"});
}

// Every copy below takes the same waits, so the captures lie as far apart as
// the copies.
TEST_F(Capture, AllowedDuplicatesNeedASecondSinceTheLastRecordedCapture) {
  // With duplicates allowed, only the time since the last recorded capture decides whether a
  // repeat is kept.
  SetOption(OPT_ALLOW_DUPLICATES, true);
  // Moves the simulated clock to an absolute time and then copies. The assert keeps the unsigned
  // difference from wrapping in case the time has already passed.
  auto copyAt = [&](std::uint64_t at, const std::wstring& text) {
    ASSERT_GE(at, sim::NowMs());
    sim::Advance(static_cast<DWORD>(at - sim::NowMs()));
    CopyText(editor, text);
  };
  const struct {
    // Each case copies once and repeats after gap ms. 100 and 999 drop the repeat, while 1000,
    // 1001 and 5000 keep it, so the bound is one second inclusive.
    DWORD gap;  // from the first copy to its repeat
    bool kept;
  } cases[] = {{100, false}, {999, false}, {1000, true}, {1001, true}, {5000, true}};
  for (const auto& c : cases) {
    // Each case gets its own text, so that a case's first copy is never taken for a repeat of the
    // case before it.
    const std::wstring text = L"after " + std::to_wstring(c.gap);
    const std::size_t before = Main().GetCount();
    const std::uint64_t first = sim::NowMs();
    copyAt(first, text);
    copyAt(first + c.gap, text);
    // For example, with a gap of 999 the count grows by 1, and with 1000 it grows by 2.
    EXPECT_EQ(Main().GetCount(), before + (c.kept ? 2 : 1)) << c.gap << " ms";
  }

  // A dropped repeat is no capture: the second counts from the last
  // recorded one.
  const std::size_t before = Main().GetCount();
  // dup at first is recorded and dup at first+600 is dropped. If that drop had reset the clock,
  // the copy at first+1000 would be only 400 ms after it and would be dropped too; the expected
  // count of two proves the clock runs from first.
  const std::uint64_t first = sim::NowMs();
  copyAt(first, L"dup");
  copyAt(first + 600, L"dup");
  ASSERT_EQ(Main().GetCount(), before + 1);
  copyAt(first + 1000, L"dup");
  EXPECT_EQ(Main().GetCount(), before + 2);
}

// A sender that is one of our own threads, so that it can be seen to return
// while the manager is still at work.
std::atomic<bool> g_senderBack{false};
// g_watchForward arms the viewer for this test's notice alone. g_backWhenForwarded records whether
// the sender had already returned by the time the notice was passed on to the viewer.
std::atomic<bool> g_watchForward{false};
std::atomic<bool> g_backWhenForwarded{false};
// When armed, this procedure spins on a WM_DRAWCLIPBOARD until the sender thread reports that it
// is back, giving up after three seconds. A notice passed on while the sender is still held
// therefore fails the expectation instead of hanging the test.
LRESULT ViewerBehindUs(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DRAWCLIPBOARD && g_watchForward) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!g_senderBack && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    g_backWhenForwarded = g_senderBack.load();
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The viewer joins before Start, so it ends up behind our window and becomes the manager's next
// viewer.
TEST_F(Capture, TheChangingApplicationIsReleasedBeforeAnyoneElseHears) {
  mgr().Stop();
  sim::WindowSpec spec;
  spec.thread = editorApp.thread;
  spec.proc = &ViewerBehindUs;
  HWND viewer = sim::AddWindow(spec);
  // The viewer joins from the editor's thread, the thread that owns it. Joining earns it the first
  // of the two WM_DRAWCLIPBOARD messages counted at the end.
  sim::RunInThread(editorApp.thread, [&] { SetClipboardViewer(viewer); });
  mgr().Start(window);
  ASSERT_EQ(mgr().GetNextViewer(), viewer);

  // These are globals and persist between tests, so they are reset before the sender starts.
  g_senderBack = false;
  g_backWhenForwarded = false;
  g_watchForward = true;
  // A separate std::thread sends the notice and stays blocked in SendMessageW until our window
  // procedure replies. Setting g_senderBack afterwards marks the moment of that reply.
  std::thread sender([] {
    SendMessageW(pq::Mgr::Get().GetWindow(), WM_DRAWCLIPBOARD, 0, 0);
    g_senderBack = true;
  });
  // Waits for the sent notice to reach the GUI thread before that thread is settled.
  EXPECT_TRUE(platform::WaitForQueue(10000)) << "the notice never arrived";
  sim::Settle();
  // Joining only after Settle guarantees that the sender has returned before the flags are read.
  sender.join();
  // Disarmed here so that no later WM_DRAWCLIPBOARD makes the viewer wait.
  g_watchForward = false;
  EXPECT_TRUE(g_backWhenForwarded) << "the sender was held until the next viewer was told";
  EXPECT_EQ(CountOf(viewer, WM_DRAWCLIPBOARD), 2);  // its own join, then ours
}

// The editor has the focus and is busy for 300 ms; the writer owns the change and is busy for 700
// ms. The request must not be posted before 300 ms have passed, and the read must not happen
// before 700 ms have passed.
TEST_F(Capture, WaitsForTheTargetBeforeItAsksAndForTheOwnerWhileItRuns) {
  CaptureRequests requests;
  Focus(editor);
  App writer = AddApp(L"/usr/bin/writer");
  const std::uint64_t start = sim::NowMs();
  sim::SetBusy(editorApp.pid, 300);
  sim::SetBusy(writer.pid, 700);
  CopyText(writer.frame, L"waited for");
  ASSERT_EQ(requests.count(), 1u);
  // postedAt holds simulated ticks, the same clock that start was read from.
  EXPECT_GE(requests.postedAt[0], start + 300) << "asked before the target was idle";
  EXPECT_GE(sim::NowMs(), start + 700) << "read before the owner was idle";
  ASSERT_EQ(MainTexts(), std::vector<std::string>{"waited for"});
  EXPECT_EQ(AppOf(Main().GetRecord(0)), L"/usr/bin/writer");
}

// The duplicate rule looks at the executable as well as the text, so equal text from two programs
// gives two records; the newer one is at index 0.
TEST_F(Capture, EqualTextsFromDifferentExecutablesAreBothRecorded) {
  App other = AddApp(L"/usr/bin/other-editor");
  HWND otherEdit = sim::AddEdit(other.thread, other.frame);
  CopyText(editor, L"shared");
  CopyText(otherEdit, L"shared");
  ASSERT_EQ(MainTexts(), (std::vector<std::string>{"shared", "shared"}));
  EXPECT_EQ(AppOf(Main().GetRecord(0)), L"/usr/bin/other-editor");
  EXPECT_EQ(AppOf(Main().GetRecord(1)), L"/usr/bin/editor");
}

// Four copies give four records: the two identical HTML-only clips are not dropped, and the final
// "text" is not taken for the first one even though the texts match. textIndex is -1 for a clip
// that has no text item.
TEST_F(Capture, AClipWithoutTextIsNeverADuplicateNorIsTheOneAfterIt) {
  const auto html = sim::Named(L"HTML Format", "<b>bold</b>");
  CopyText(editor, L"text");
  Copy(editor, {html});
  Copy(editor, {html});
  CopyText(editor, L"text");
  ASSERT_EQ(Main().GetCount(), 4u);
  EXPECT_EQ(Main().GetRecord(1)->textIndex, -1);
  EXPECT_EQ(Main().GetRecord(0)->text, "text");
}

// The list is capped at two and keeps its old records. The third copy posts no capture request at
// all, so the full list is noticed before a capture is asked for.
TEST_F(Capture, AFullListThatKeepsItsRecordsRecordsAndPostsNothing) {
  CaptureRequests requests;
  Main().maxRecords = 2;
  Main().dropOldest = false;
  CopyText(editor, L"one");
  CopyText(editor, L"two");
  ASSERT_EQ(requests.count(), 2u);
  CopyText(editor, L"three");
  EXPECT_EQ(MainTexts(), (std::vector<std::string>{"two", "one"}));
  EXPECT_EQ(requests.count(), 2u);

  // Once the oldest may be dropped, "four" goes in and "one", the oldest record, goes out.
  Main().dropOldest = true;
  CopyText(editor, L"four");
  EXPECT_EQ(MainTexts(), (std::vector<std::string>{"four", "two"}));
}

// The service runs as a protected process. Its clip is still recorded, but it is credited to the
// focused editor's executable instead of the service's.
TEST_F(Capture, AClipOfAProtectedProcessNamesTheApplicationInFront) {
  sim::ProcessSpec spec;
  spec.protectedProcess = true;
  const App service = AddApp(L"/usr/sbin/service", L"ServiceWindow", spec);
  Focus(editor);
  CopyText(service.frame, L"from a service");
  ASSERT_EQ(MainTexts(), std::vector<std::string>{"from a service"});
  EXPECT_EQ(AppOf(Main().GetRecord(0)), L"/usr/bin/editor");
}

// With auto-send on, a recorded copy is sent to each configured host in list order, and after that
// it animates. A repeat that is dropped triggers neither.
TEST_F(Capture, NewRecordsAnimateAndGoToEveryAutoSendHost) {
  RecordingClient client;
  mgr().SetClient(&client);
  // The log prints each host as name:port, which is what the expected strings match.
  config->autoSendHosts = {NetworkAddress("alpha", 45689), NetworkAddress("beta", 1234)};
  SetOption(OPT_AUTO_SEND, true);
  CopyText(editor, L"sent");
  CopyText(editor, L"sent");  // a dropped repeat sends nothing
  EXPECT_EQ(client.log, (std::vector<std::string>{"send sent to alpha:45689", "send sent to beta:1234", "animate"}));

  // The log is cleared so that the next check sees only what the third copy triggered.
  client.log.clear();
  SetOption(OPT_AUTO_SEND, false);
  CopyText(editor, L"kept here");
  // With auto-send off, a recorded copy still animates but goes to no host.
  EXPECT_EQ(client.log, std::vector<std::string>{"animate"});
}

// No client is set here, yet auto-send is on with a host configured; the copy must still be
// recorded.
TEST_F(Capture, WithoutAClientACaptureStillRecords) {
  config->autoSendHosts = {NetworkAddress("alpha", 45689)};
  SetOption(OPT_AUTO_SEND, true);
  CopyText(editor, L"alone");
  EXPECT_EQ(MainTexts(), std::vector<std::string>{"alone"});
}

// --- The viewer chain ----------------------------------------------------------

using Chain = ManagerDesktop;

// Turning recording off takes our window out of the chain at once. The 30000 ms that follow pass
// three whole 10000 ms rejoin periods without the timer putting it back.
TEST_F(Chain, RecordingOffLeavesAtOnceAndTheRejoinTimerThenWaits) {
  ASSERT_EQ(GetClipboardViewer(), window);
  SetOption(OPT_RECORDING, false);
  EXPECT_NE(GetClipboardViewer(), window);
  timers->Advance(30000);
  EXPECT_NE(GetClipboardViewer(), window);
  CopyText(editor, L"not heard");
  EXPECT_TRUE(MainTexts().empty());

  // Turning recording back on rejoins at once, without waiting for the timer.
  SetOption(OPT_RECORDING, true);
  EXPECT_EQ(GetClipboardViewer(), window);
  CopyText(editor, L"heard");
  EXPECT_EQ(MainTexts(), std::vector<std::string>{"heard"});
}

// A viewer that joins after us sits in front and passes notices on to us. When it leaves, we stay
// in the chain and go on hearing copies.
TEST_F(Chain, AnotherViewerJoiningAfterUsAndLeavingKeepsUsInTheChain) {
  HWND viewer = sim::AddClipboardViewer(editorApp.thread);
  EXPECT_EQ(sim::ViewerNext(viewer), window);
  CopyText(editor, L"through the other viewer");
  sim::RemoveClipboardViewer(viewer);
  CopyText(editor, L"after it left");
  EXPECT_EQ(MainTexts(), (std::vector<std::string>{"after it left", "through the other viewer"}));
}

// A viewer that joined before Start becomes our next viewer. Each copy reaches it exactly once,
// and when it leaves, having been last in the chain, our next viewer becomes nullptr.
TEST_F(Chain, AViewerBeforeUsIsForwardedToAndForgottenWhenItLeaves) {
  mgr().Stop();
  HWND viewer = sim::AddClipboardViewer(editorApp.thread);
  mgr().Start(window);
  ASSERT_EQ(mgr().GetNextViewer(), viewer);
  sim::ClearMessages(viewer);
  CopyText(editor, L"both see it");
  int draws = 0;
  // Counts the WM_DRAWCLIPBOARD messages logged for the viewer since its messages were cleared.
  for (const auto& m : sim::Messages(viewer)) draws += m.message == WM_DRAWCLIPBOARD;
  EXPECT_EQ(draws, 1);

  sim::RemoveClipboardViewer(viewer);
  EXPECT_EQ(mgr().GetNextViewer(), nullptr);
  CopyText(editor, L"alone again");
  EXPECT_EQ(MainTexts(), (std::vector<std::string>{"alone again", "both see it"}));
}

// A viewer that passes nothing on cuts us off, so the copy is lost. At the 10000 ms period the
// timer puts us back in front of it.
TEST_F(Chain, TheRejoinTimerHealsAChainThatAViewerBroke) {
  HWND rude = sim::AddClipboardViewer(editorApp.thread, /*forwards=*/false);
  CopyText(editor, L"lost");
  EXPECT_TRUE(MainTexts().empty());
  EXPECT_EQ(timers->RunningPeriod(), 10000);
  timers->Advance(10000);
  EXPECT_EQ(GetClipboardViewer(), window);
  EXPECT_EQ(mgr().GetNextViewer(), rude);
  CopyText(editor, L"found");
  EXPECT_EQ(MainTexts(), std::vector<std::string>{"found"});
  // Every period, not just the first: a second rude viewer is healed too.
  HWND ruder = sim::AddClipboardViewer(editorApp.thread, /*forwards=*/false);
  // One more full period is enough to get us in front of the second viewer as well.
  timers->Advance(10000);
  EXPECT_EQ(GetClipboardViewer(), window);
  EXPECT_EQ(mgr().GetNextViewer(), ruder);
}

// Re-joining while already at the front must not make SetClipboardViewer hand back our own window
// as the next viewer, which would send notices round in a loop; "once" is recorded a single time.
TEST_F(Chain, JoiningWhileJoinedNeverMakesUsOurOwnNextViewer) {
  mgr().OnOptionChanged(OPT_RECORDING);
  mgr().OnOptionChanged(OPT_RECORDING);
  EXPECT_NE(mgr().GetNextViewer(), window);
  EXPECT_EQ(GetClipboardViewer(), window);
  CopyText(editor, L"once");
  EXPECT_EQ(MainTexts(), std::vector<std::string>{"once"});
}

// The period is the interval, but never less than 1000: 2500 stays 2500, while 999, 0 and -5 all
// become 1000. Turning rejoining off stops the timer.
TEST_F(Chain, TheRejoinPeriodFollowsItsOptionsAndNeverDropsBelowASecond) {
  struct Case {
    int interval;
    int period;
  };
  for (const Case& c : {Case{2500, 2500}, Case{1000, 1000}, Case{999, 1000}, Case{0, 1000}, Case{-5, 1000}}) {
    config->options.Set(OPT_REJOIN_INTERVAL, c.interval);
    EXPECT_EQ(timers->RunningPeriod(), c.period) << c.interval;
  }
  SetOption(OPT_REJOIN_VIEWER, false);
  EXPECT_FALSE(mgr().GetViewerTimer()->IsRunning());
}

// After Stop, option changes and elapsed time leave the chain alone, no timer is running, and the
// frame has its own procedure back.
TEST_F(Chain, AfterStopNeitherOptionsNorTimerTouchTheChain) {
  mgr().Stop();
  EXPECT_NE(GetClipboardViewer(), window);
  SetOption(OPT_RECORDING, false);
  SetOption(OPT_RECORDING, true);
  timers->Advance(30000);
  EXPECT_NE(GetClipboardViewer(), window);
  EXPECT_EQ(timers->Running(), 0);
  // While the manager runs it replaces the frame's procedure; after Stop the procedure is
  // FrameProc again.
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&FrameProc));
  CopyText(editor, L"after stop");
  EXPECT_TRUE(MainTexts().empty());
}

// The test takes its own reference to our data object, so that it can inspect the object after
// Stop.
TEST_F(Chain, StopLeavesOurDataOnTheClipboard) {
  ASSERT_TRUE(mgr().CopyToClipboard(TextRecord("stays"), nullptr));
  IDataObject* ours = mgr().GetClipboardObject();
  ASSERT_NE(ours, nullptr);
  ours->AddRef();
  ASSERT_EQ(OleIsCurrentClipboard(ours), S_OK);
  mgr().Stop();
  // Flushed: the clipboard holds the data itself, not our object, which
  // goes with the program.
  EXPECT_EQ(OleIsCurrentClipboard(ours), S_FALSE);
  // A count of zero means that, after Stop, this test held the last reference to the object.
  EXPECT_EQ(ours->Release(), 0u) << "still held by the clipboard or the manager";
  std::wstring text;
  ASSERT_TRUE(sim::ClipboardText(&text));
  EXPECT_EQ(text, L"stays");
  EXPECT_EQ(mgr().GetClipboardObject(), nullptr);
}

// x joined first and v last, so once we join, the order from the front is us, v, w, x.
TEST_F(Chain, AViewerLeavingBehindUsIsPassedOnToTheOneAfterUs) {
  // The chain: us, then v, w and x, joined last to first.
  mgr().Stop();
  HWND x = sim::AddClipboardViewer(editorApp.thread);
  HWND w = sim::AddClipboardViewer(editorApp.thread);
  HWND v = sim::AddClipboardViewer(editorApp.thread);
  mgr().Start(window);
  ASSERT_EQ(mgr().GetNextViewer(), v);

  // x leaves: only w keeps it, and hears of it through us and v.
  sim::RemoveClipboardViewer(x);
  // x was last in the chain, so w now has nothing after it, and v still points to w.
  EXPECT_EQ(sim::ViewerNext(w), nullptr);
  EXPECT_EQ(sim::ViewerNext(v), w);

  // v, the one after us, leaves: we follow it to w and still tell w.
  sim::ClearMessages(w);
  sim::RemoveClipboardViewer(v);
  // When the viewer right after us leaves, we take its successor as our next viewer and pass the
  // WM_CHANGECBCHAIN on to w, naming v as removed and w as its successor.
  EXPECT_EQ(mgr().GetNextViewer(), w);
  bool told = false;
  for (const sim::Received& m : sim::Messages(w))
    told |= m.message == WM_CHANGECBCHAIN && m.wParam == reinterpret_cast<WPARAM>(v) &&
            m.lParam == reinterpret_cast<LPARAM>(w);
  EXPECT_TRUE(told);
  CopyText(editor, L"still heard by w");
  // w hears each copy exactly once through us.
  EXPECT_EQ(CountOf(w, WM_DRAWCLIPBOARD), 1);
  EXPECT_EQ(MainTexts(), std::vector<std::string>{"still heard by w"});
}

// Before the timer fires, the order is w, us, v.
TEST_F(Chain, TheRejoinTimerLeavesBeforeItJoinsSoEveryViewerStays) {
  // v sits behind us, w joined after us in front.
  mgr().Stop();
  HWND v = sim::AddClipboardViewer(editorApp.thread);
  mgr().Start(window);
  HWND w = sim::AddClipboardViewer(editorApp.thread);
  ASSERT_EQ(sim::ViewerNext(w), window);

  // Leaving first lets w point past us to v; joining then puts us in front of w, giving us, w, v.
  // Joining without leaving first would either leave w pointing back at us or lose v.
  timers->Advance(10000);
  // Leaving told w to skip us (to v); joining put us in front of w.
  EXPECT_EQ(GetClipboardViewer(), window);
  EXPECT_EQ(mgr().GetNextViewer(), w);
  ASSERT_EQ(sim::ViewerNext(w), v) << "a loop through us, or v cut off";
  EXPECT_EQ(sim::ViewerNext(v), nullptr);
  sim::ClearMessages(v);
  sim::ClearMessages(w);
  CopyText(editor, L"everyone hears");
  EXPECT_EQ(CountOf(w, WM_DRAWCLIPBOARD), 1);
  EXPECT_EQ(CountOf(v, WM_DRAWCLIPBOARD), 1);
  EXPECT_EQ(MainTexts(), std::vector<std::string>{"everyone hears"});
}

// The manager sits in front of the frame's procedure and passes on whatever it does not handle
// itself. The clipboard and focus messages never reach FrameProc, while a sent WM_SETTEXT and a
// posted user message arrive there in order.
TEST_F(Chain, TheFrameKeepsEveryMessageTheManagerDoesNotTake) {
  EXPECT_NE(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&FrameProc));
  FrameMessages().clear();
  CopyText(editor, L"captured");
  Focus(editor);
  SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"New title"));
  PostMessageW(window, WM_USER + 77, 0, 0);
  sim::Settle();
  EXPECT_EQ(FrameMessages(), (std::vector<UINT>{WM_SETTEXT, WM_USER + 77}));
  EXPECT_EQ(MainTexts(), std::vector<std::string>{"captured"});
}

// --- Start-up ------------------------------------------------------------------

using core_test::CollectingLog;

// One failed WH_CBT install produces exactly one warning and leaves no CBT hook installed, and
// capture still works.
TEST_F(Capture, HooksThatCannotBeInstalledAreAWarningAndCaptureGoesOn) {
  mgr().Stop();
  CollectingLog log;
  // The previous log target is kept so that it can be restored; the flush before restoring
  // delivers any buffered messages to CollectingLog.
  wxLog* previous = wxLog::SetActiveTarget(&log);
  sim::FailHookInstalls(WH_CBT, 1);
  mgr().Start(window);
  wxLog::FlushActive();
  wxLog::SetActiveTarget(previous);
  EXPECT_EQ(log.warnings.size(), 1u);
  EXPECT_EQ(sim::InstalledHooks(WH_CBT), 0);
  CopyText(editor, L"still recorded");
  EXPECT_EQ(MainTexts(), std::vector<std::string>{"still recorded"});
}

// A clip whose item block could not be saved is not recorded (and every
// history save would fail while it stood in a list); the capture says so.
TEST_F(Capture, AClipTooLargeToKeepIsNotRecordedAndIsLogged) {
  // The item block limits are process-wide, so they are saved here and restored before the
  // expectations run.
  const pq::ItemBlockLimits saved = pq::GetItemBlockLimits();
  // The first limit is lowered to 256 and the second is left as it was.
  pq::SetItemBlockLimits({256, saved.unpacked});
  CollectingLog log;
  wxLog* previous = wxLog::SetActiveTarget(&log);
  std::string html;
  // Builds an HTML body of several thousand varying digits, far more than the 256 set above.
  for (int i = 0; i < 2000; ++i) html += std::to_string(i * 7919 % 1000);
  // The large clip has a text item too, yet nothing of it is recorded. The next small copy is, and
  // exactly one warning is written.
  Copy(editor, {sim::UnicodeText(L"large"), sim::Named(L"HTML Format", html)});
  CopyText(editor, L"small");
  wxLog::FlushActive();
  wxLog::SetActiveTarget(previous);
  pq::SetItemBlockLimits(saved);
  EXPECT_EQ(MainTexts(), std::vector<std::string>{"small"});
  EXPECT_EQ(log.warnings.size(), 1u);
}

// The large copy is refused before anything is recorded, sent or animated, so the log shows only
// the two small records, each sent to its host and then animated.
TEST_F(Capture, ACopyThatWouldTakeTheHistoryPastItsBoundIsNotRecordedSentNorAnimated) {
  RecordingClient client;
  mgr().SetClient(&client);
  config->autoSendHosts = {NetworkAddress("alpha", 45689)};
  SetOption(OPT_AUTO_SEND, true);
  CopyText(editor, L"first");
  // Room for a small record more, not for a large one.
  pq::History::SetContentLimit(history.StoredSize() + 6000);
  CollectingLog log;
  wxLog* previous = wxLog::SetActiveTarget(&log);
  CopyText(editor, std::wstring(8000, L'x'));
  CopyText(editor, L"second");
  wxLog::FlushActive();
  wxLog::SetActiveTarget(previous);
  // The default is restored so that later tests get the normal bound.
  pq::History::SetContentLimit(pq::History::kDefaultContentLimit);
  EXPECT_EQ(MainTexts(), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(client.log, (std::vector<std::string>{"send first to alpha:45689", "animate", "send second to alpha:45689",
                                                  "animate"}));
  EXPECT_EQ(log.warnings.size(), 1u);
}

// Each press reaches the client as the virtual key (86 is V, 37 is the left arrow) followed by its
// modifiers, and each chord ends with a "popup 0 released" notice. When the popup declines a key,
// the same notice goes on to the floating list.
TEST_F(Capture, StartSendsTheShortcutAndKeyNoticesReachThePopupThenTheFloatingList) {
  RecordingClient client;
  mgr().SetClient(&client);
  Focus(editor);
  // Defaults: Win+V opens the popup, Win+arrows step the floating list.
  sim::KeyDown(VK_LWIN);
  sim::Tap('V');
  sim::KeyUp(VK_LWIN);
  sim::Settle();
  // A held key repeats as presses, marked as repeats.
  sim::KeyDown(VK_LWIN);
  sim::KeyDown('V');
  sim::KeyDown('V');
  sim::KeyUp('V');
  sim::KeyUp(VK_LWIN);
  sim::Settle();
  // From here on the popup takes no key, so the left arrow goes on to the floating list as well.
  client.popupTakes = false;
  sim::KeyDown(VK_LWIN);
  sim::Tap(VK_LEFT);
  sim::KeyUp(VK_LWIN);
  sim::Settle();
  // Each key with the modifiers it was typed with, though Win was up before
  // any notice was read.
  EXPECT_EQ(client.log, (std::vector<std::string>{"popup 86 win", "popup 0 released", "popup 86 win",
                                                 "popup 86 repeat win", "popup 0 released", "popup 37 win",
                                                 "floating 37 win"}));
}

// After the key becomes Q and the modifier becomes Ctrl instead of Win, Ctrl+Q reaches the popup
// as key 81 with ctrl.
TEST_F(Capture, AChangedShortcutReachesTheHooks) {
  RecordingClient client;
  mgr().SetClient(&client);
  Focus(editor);
  config->options.Set(OPT_SHORTCUT_KEY, 'Q');
  SetOption(OPT_POPUP_SHORTCUT_WIN, false);
  SetOption(OPT_POPUP_SHORTCUT_CTRL, true);
  sim::Chord({VK_CONTROL, 'Q'});
  sim::Settle();
  ASSERT_FALSE(client.log.empty());
  EXPECT_EQ(client.log.front(), "popup 81 ctrl");
}

// --- The focus rule ----------------------------------------------------------------

using FocusRule = ManagerDesktop;

// Focusing one of these control classes, in either letter case, leaves the target on the editor.
// Classes with similar names, and plain edits, become the target.
TEST_F(FocusRule, ControlsWithoutTextKeepTheTargetAndEditsBecomeIt) {
  // Every class that never becomes the target, compared in any letter case.
  const std::wstring noTarget[] = {
      L"SCROLLBAR",         L"COMBOBOX",         L"LISTBOX",          L"BUTTON",
      L"STATIC",            L"SYSLINK32",        L"SYSLINK",          L"SYSPAGER32",
      L"SYSPAGER",          L"SYSDATETIMEPICK32", L"SYSMONTHCAL32",   L"COMBOBOXEX32",
      L"REBARWINDOW",       L"REBARWINDOW32",    L"SYSANIMATE32",     L"SYSANIMATE",
      L"MSCTLS_HOTKEY",     L"MSCTLS_HOTKEY32",  L"MSCTLS_PROGRESS",  L"MSCTLS_PROGRESS32",
      L"MSCTLS_UPDOWN",     L"MSCTLS_UPDOWN32",  L"MSCTLS_TRACKBAR",  L"MSCTLS_TRACKBAR32",
      L"SYSTABCONTROL",     L"SYSTABCONTROL32",  L"MSCTLS_STATUSBAR", L"MSCTLS_STATUSBAR32",
      L"TOOLBARWINDOW",     L"TOOLBARWINDOW32",  L"SYSTREEVIEW32",    L"SYSLISTVIEW32",
      L"SYSHEADER32",       L"TOOLTIPS_CLASS32", L"TOOLTIPS_CLASS"};
  Focus(editor);
  ASSERT_EQ(mgr().GetTargetField(), editor);
  for (const std::wstring& upper : noTarget) {
    std::wstring lower = upper;
    // Lowercases each name, so that both letter cases are tried for every class.
    for (wchar_t& ch : lower) ch = static_cast<wchar_t>(std::towlower(ch));
    for (const std::wstring& cls : {upper, lower}) {
      HWND control = AddControl(editorApp, cls);
      Focus(control);
      EXPECT_EQ(mgr().GetTargetField(), editor) << cls;
    }
  }
  // Names close to those are other controls, which take text.
  for (const wchar_t* cls : {L"ButtonEdit", L"SysListView", L"Static2", L"ToolTips", L"NotesCanvas"}) {
    // A fresh application is added for each name before its control is created.
    App other = AddApp(L"/usr/bin/notes");
    HWND control = AddControl(other, cls);
    Focus(control);
    EXPECT_EQ(mgr().GetTargetField(), control) << cls;
  }
  App other = AddApp(L"/usr/bin/notes");
  HWND notes = sim::AddEdit(other.thread, other.frame);
  Focus(notes);
  EXPECT_EQ(mgr().GetTargetField(), notes);
}

// Neither our own child window nor the taskbar or an edit inside it can take the target away from
// the editor.
TEST_F(FocusRule, OurWindowsAndTheTaskbarNeverBecomeTheTarget) {
  Focus(editor);
  HWND ourChild = platform::CreateToolkitWindow(L"Edit", L"", window);
  // Reports the focus moving to our child window.
  platform::ToolkitFocusChanged(ourChild);
  sim::Settle();
  EXPECT_EQ(mgr().GetTargetField(), editor);

  Focus(tray);
  HWND trayEdit = sim::AddEdit(shell.thread, tray);
  Focus(trayEdit);
  EXPECT_EQ(mgr().GetTargetField(), editor);
  DestroyWindow(ourChild);
}

// After the shell process ends, a new one creates a Shell_TrayWnd and announces it with the
// taskbar-created message. The manager finds the new tray, and an edit inside it does not become
// the target.
TEST_F(FocusRule, ARestartedTaskbarIsFoundAgain) {
  Focus(editor);
  sim::EndProcess(shell.pid);
  App newShell = AddApp(L"/usr/bin/shell", L"Shell_TrayWnd");
  HWND newTrayEdit = sim::AddEdit(newShell.thread, newShell.frame);
  sim::RunInThread(newShell.thread, [&] { SendMessageW(window, pq::WmTaskbarCreated(), 0, 0); });
  sim::Settle();
  EXPECT_EQ(mgr().GetTrayWindow(), newShell.frame);
  Focus(newTrayEdit);
  EXPECT_EQ(mgr().GetTargetField(), editor);
}

}  // namespace
}  // namespace mgr_test
