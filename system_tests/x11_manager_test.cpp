// The clipboard manager and the hook library on the X11 backend, with real
// clients of a private display.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "desktop.h"
#include "options.h"
#include "platform/x11.h"
#include "platform/atoms.h"
#include "platform/clipformats.h"
#include "platform/gdi.h"
#include "pq/dataobject.h"
#include "pq/item.h"
#include "child_process.h"
#include "sandbox.h"

namespace {

using x11test::Process;
using x11test::PumpUntil;

const std::string kXclip = "/usr/bin/xclip";
const std::string kXdotool = "/usr/bin/xdotool";

class ManagerOnX11 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desk_.Start()) << "Xvfb, openbox or the display did not come up"; }
  void TearDown() override {
    clients_.clear();
    desk_.Stop();
  }
  Process& Run(const std::vector<std::string>& argv, const std::string* input = nullptr) {
    clients_.push_back(Process::Run(argv, desk_.server.display(), input));
    return clients_.back();
  }
  Process& SetText(const std::string& text, const std::string& target = "UTF8_STRING") {
    return Run({kXclip, "-quiet", "-selection", "clipboard", "-t", target, "-i"}, &text);
  }
  bool Recorded(unsigned count) {
    return PumpUntil([&] { return desk_.Main()->GetCount() >= count; }, 5000);
  }
  // Every format the record's items offer.
  std::vector<CLIPFORMAT> ItemFormats(const pq::RecordPtr& r) {
    std::vector<CLIPFORMAT> out;
    pq::DataObject* d = r->CreateDataObject(nullptr);
    if (!d) return out;
    for (pq::Item* item : d->Items()) {
      std::vector<pq::ItemFormat> f;
      item->EnumFormats(f);
      for (const pq::ItemFormat& x : f) out.push_back(x.format);
    }
    d->Release();
    return out;
  }
  std::string ReadBack(const std::string& target) {
    Process& p = Run({kXclip, "-o", "-selection", "clipboard", "-t", target});
    PumpUntil(
        [&] {
          p.Lines();
          return !p.running();
        },
        4000);
    return p.Output();
  }
  Process& StartField() {
    Process& p = Run({x11test::TestClientPath(), "field"});
    EXPECT_TRUE(x11test::FocusClient(p, desk_.server.display(), 15000)) << p.Output();
    EXPECT_TRUE(PumpUntil(
        [&] {
          DWORD pid = 0;
          GetWindowThreadProcessId(pq::Mgr::Get().GetTargetField(), &pid);
          return pid == static_cast<DWORD>(p.pid());
        },
        5000))
        << "the field never became the paste target";
    return p;
  }
  // Whether the field saw the key (its "KEY <keysym> <modifiers>" line).
  static bool Typed(Process& field, const std::string& keysym) {
    for (auto& l : field.Lines())
      if (l.rfind("KEY " + keysym + " ", 0) == 0) return true;
    return false;
  }
  static bool Printed(Process& p, const std::string& line) {
    for (auto& l : p.Lines())
      if (l == line) return true;
    return false;
  }

  system_test::Desktop desk_;
  std::deque<Process> clients_;
};

bool Has(const std::vector<CLIPFORMAT>& v, UINT f) { return std::find(v.begin(), v.end(), f) != v.end(); }

TEST_F(ManagerOnX11, TextSetWithXclipIsRecordedWithXclipAsItsSource) {
  SetText("hello from xclip");
  ASSERT_TRUE(Recorded(1));
  pq::RecordPtr r = desk_.Main()->GetRecord(0);
  EXPECT_EQ(r->text, "hello from xclip");
  EXPECT_EQ(r->application, "/usr/bin/xclip");
  EXPECT_GE(r->textIndex, 0);
}

// Plain xclip forks after it took the clipboard and leaves its connection to
// the child, while its first process ends: the clip is still xclip's, not
// that of the window in front.
TEST_F(ManagerOnX11, AClipOfAClientThatForkedIsCreditedToItNotToTheWindowInFront) {
  StartField();
  const std::string text = "from a forked xclip";
  Run({kXclip, "-selection", "clipboard", "-t", "UTF8_STRING", "-i"}, &text);
  ASSERT_TRUE(Recorded(1));
  pq::RecordPtr r = desk_.Main()->GetRecord(0);
  EXPECT_EQ(r->text, text);
  EXPECT_EQ(r->application, "/usr/bin/xclip");
}

// What another application gets of a record dropped on it: every format the
// record has, as the clipboard serves it. A picture-only record carries its
// picture; an HTML one its HTML as the client gave it.
TEST_F(ManagerOnX11, ARecordDraggedOutCarriesEveryFormatAsTheClipboardServesIt) {
  std::string file = testing_sandbox::MakeTempDir() + "/dot.png";
  {
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
        0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
        0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  }
  Run({kXclip, "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file});
  ASSERT_TRUE(Recorded(1));
  SetText("<p>dragged <b>html</b></p>", "text/html");
  ASSERT_TRUE(Recorded(2));

  auto targets = [&](const pq::RecordPtr& r) {
    std::map<std::string, std::string> out;
    pq::DataObject* d = r->CreateDataObject(desk_.Main());
    for (auto& [name, bytes] : platform::x11::DataTargets(d)) out[name] = std::string(bytes.begin(), bytes.end());
    d->Release();
    return out;
  };
  const std::map<std::string, std::string> picture = targets(desk_.Main()->GetRecord(1));
  ASSERT_EQ(picture.count("image/png"), 1u);
  EXPECT_EQ(picture.at("image/png").substr(1, 3), "PNG");
  EXPECT_EQ(picture.count("image/bmp"), 1u);
  EXPECT_EQ(picture.count("UTF8_STRING"), 0u) << "a picture-only record has no text";
  EXPECT_EQ(picture.count("application/x-pastiq-tag"), 1u);

  const std::map<std::string, std::string> html = targets(desk_.Main()->GetRecord(0));
  ASSERT_EQ(html.count("text/html"), 1u);
  EXPECT_EQ(html.at("text/html"), "<p>dragged <b>html</b></p>");
}

std::set<std::string> Texts(pq::RecordList* list) {
  std::set<std::string> out;
  for (const auto& r : list->GetRecords()) out.insert(r->text);
  return out;
}

// A clip taken while the capture of the one before runs (its round trips
// read the owner change into Xlib's queue) must not wait for some unrelated
// X event: the loop here sleeps until the layer says there is work. A clip
// left waiting that way stays unread; the bound is wide because a loaded
// machine delays a prompt read by scheduling alone (the speed itself is
// measured by the benchmarks).
TEST_F(ManagerOnX11, BackToBackClipsAreEachReadPromptlyAndRecorded) {
  desk_.Main()->maxRecords = 1000;
  std::vector<std::string> args{x11test::ClipOwnerPath()};
  for (int gap = 0; gap <= 30; ++gap) args.push_back(std::to_string(gap));
  Process& owner = Run(args);
  std::set<std::string> recorded;
  bool done = x11test::RunUntil(
      [&] {
        recorded = Texts(desk_.Main());
        return Printed(owner, "DONE") && recorded.count("done");
      },
      70000);
  EXPECT_TRUE(done) << "the last clip was not recorded; " << recorded.size() << " records, the newest "
                    << (desk_.Main()->GetCount() ? desk_.Main()->GetRecord(0)->text : std::string("none")) << "; "
                    << (Printed(owner, "DONE") ? "all sent" : "not all sent");
  int worst = 0;
  for (int gap = 0; gap <= 30; ++gap) {
    std::string prefix = "READ " + std::to_string(gap) + " ";
    std::string waited;
    for (const std::string& l : owner.Lines())
      if (l.rfind(prefix, 0) == 0) waited = l.substr(prefix.size());
    int ms = waited.empty() || waited == "unread" ? 2000 : std::stoi(waited);
    worst = std::max(worst, ms);
    EXPECT_LE(ms, 500) << "the clip after a gap of " << gap << " ms waited " << (waited.empty() ? "?" : waited);
    EXPECT_TRUE(recorded.count("first " + std::to_string(gap))) << gap;
    EXPECT_TRUE(recorded.count("second " + std::to_string(gap))) << gap;
  }
  RecordProperty("worst_wait_ms", worst);
}

// Owners that die while they are asked for their data, each followed at
// once by a client that keeps its clip for half a second (half the time a
// read waits for an answer): every clip that follows a death is recorded,
// none lost behind a wait for an answer that never comes.
TEST_F(ManagerOnX11, NoClipIsLostAfterAnOwnerThatDiesWhileItIsRead) {
  desk_.Main()->maxRecords = 1000;
  std::vector<std::string> args{x11test::ClipOwnerPath(), "--dies-when-asked"};
  for (int i = 0; i < 5; ++i) args.push_back("after a death " + std::to_string(i));
  Process& owner = Run(args);
  ASSERT_TRUE(x11test::RunUntil([&] { return !owner.running(); }, 30000)) << owner.Output();
  std::set<std::string> recorded;
  x11test::RunUntil(
      [&] {
        recorded = Texts(desk_.Main());
        return recorded.count("after a death 4") > 0;
      },
      5000);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(recorded.count("after a death " + std::to_string(i))) << i;
  EXPECT_FALSE(Printed(owner, "UNREAD")) << owner.Output();
}

TEST_F(ManagerOnX11, AnHtmlOnlyClipIsRecordedAsHtmlFormat) {
  SetText("<p>only <b>html</b></p>", "text/html");
  ASSERT_TRUE(Recorded(1));
  pq::RecordPtr r = desk_.Main()->GetRecord(0);
  EXPECT_EQ(r->textIndex, -1);
  EXPECT_TRUE(Has(ItemFormats(r), RegisterClipboardFormatW(L"HTML Format")));
}

TEST_F(ManagerOnX11, APngClipIsRecordedAsABitmap) {
  // A 1x1 PNG, as an image viewer would offer it.
  static const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
      0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
      0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  std::string file = testing_sandbox::MakeTempDir() + "/dot.png";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  Run({kXclip, "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file});
  ASSERT_TRUE(Recorded(1));
  pq::RecordPtr r = desk_.Main()->GetRecord(0);
  EXPECT_TRUE(Has(ItemFormats(r), CF_DIB));
  EXPECT_EQ(r->textIndex, -1);
}

// Megabytes of text in every width of UTF-8, read in increments from xclip
// and given back to it in increments: the same bytes both ways.
TEST_F(ManagerOnX11, ALargeTextIsRecordedAndGivenBackByteForByte) {
  std::string text;
  for (int line = 0; text.size() < (6u << 20); ++line)
    text += "line " + std::to_string(line) + ": caf\xC3\xA9, \xE2\x82\xAC 12, \xF0\x9F\x98\x80 and more words\n";
  const std::string file = testing_sandbox::MakeTempDir() + "/large.txt";
  std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  Run({kXclip, "-quiet", "-selection", "clipboard", "-i", file});
  ASSERT_TRUE(PumpUntil([&] { return desk_.Main()->GetCount() >= 1; }, 30000));
  const pq::RecordPtr r = desk_.Main()->GetRecord(0);
  ASSERT_EQ(r->text.size(), text.size());
  EXPECT_TRUE(r->text == text) << "the recorded text differs";

  ASSERT_TRUE(pq::Mgr::Get().CopyToClipboard(r, desk_.Main()));
  const std::string back = testing_sandbox::MakeTempDir() + "/back.txt";
  Process& reader = Run({"/bin/sh", "-c", "exec " + kXclip + " -o -selection clipboard > '" + back + "'"});
  ASSERT_TRUE(PumpUntil([&] { return !reader.running(); }, 30000));
  const std::string given = testing_process::ReadFile(back);
  ASSERT_EQ(given.size(), text.size());
  EXPECT_TRUE(given == text) << "the text given back differs";
}

// A picture a client offers as PNG is kept as the client gave it, byte for
// byte, through the record's packing, and its pixels come back to a client
// that asks for a PNG.
TEST_F(ManagerOnX11, APngIsKeptAsTheClientGaveItAndItsPixelsComeBack) {
  platform::BitmapPixels px;
  px.width = 300;
  px.height = 200;
  px.hasAlpha = true;
  for (LONG y = 0; y < px.height; ++y)
    for (LONG x = 0; x < px.width; ++x)
      px.argb.push_back((std::uint32_t(55 + x * 200 / px.width) << 24) | (std::uint32_t(x * 7 % 256) << 16) |
                        (std::uint32_t(y * 5 % 256) << 8) | std::uint32_t((x ^ y) & 0xFF));
  HBITMAP picture = platform::CreateBitmapFromPixels(px);
  const std::vector<BYTE> png = platform::PngFromBitmap(picture);
  DeleteObject(picture);
  ASSERT_FALSE(png.empty());
  const std::string file = testing_sandbox::MakeTempDir() + "/picture.png";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  Run({kXclip, "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file});
  ASSERT_TRUE(Recorded(1));

  // The record's item, unpacked as the viewer and a paste unpack it.
  pq::DataObject* d = desk_.Main()->GetRecord(0)->CreateDataObject(nullptr);
  ASSERT_NE(d, nullptr);
  pq::BitmapItem* item = nullptr;
  for (pq::Item* i : d->Items())
    if (auto* b = dynamic_cast<pq::BitmapItem*>(i)) item = b;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->EncodePng(), png) << "not the client's PNG";
  platform::BitmapPixels kept;
  ASSERT_TRUE(platform::ReadBitmapPixels(item->GetHandle(), &kept));
  EXPECT_EQ(kept.argb, px.argb);
  d->Release();

  ASSERT_TRUE(pq::Mgr::Get().CopyToClipboard(desk_.Main()->GetRecord(0), desk_.Main()));
  const std::string back = ReadBack("image/png");
  HBITMAP given = platform::BitmapFromPng(back.data(), back.size());
  ASSERT_NE(given, nullptr) << back.size() << " bytes given back";
  platform::BitmapPixels served;
  ASSERT_TRUE(platform::ReadBitmapPixels(given, &served));
  DeleteObject(given);
  EXPECT_EQ(served.argb, px.argb);
}

TEST_F(ManagerOnX11, ARecordPutBackIsServedToXclipAndNotRecordedAgain) {
  SetText("<p>rich <i>text</i></p>", "text/html");
  ASSERT_TRUE(Recorded(1));
  SetText("plain words");
  ASSERT_TRUE(Recorded(2));
  pq::RecordPtr html = desk_.Main()->GetRecord(1);
  ASSERT_TRUE(pq::Mgr::Get().CopyToClipboard(html, desk_.Main()));
  // As xclip gave it: the header and markers of the stored form are not
  // part of it.
  EXPECT_EQ(ReadBack("text/html"), "<p>rich <i>text</i></p>");
  pq::RecordPtr text = desk_.Main()->GetRecord(0);
  ASSERT_TRUE(pq::Mgr::Get().CopyToClipboard(text, desk_.Main()));
  EXPECT_EQ(ReadBack("UTF8_STRING"), "plain words");
  // Our own writes are not captured: the next clip of another client comes
  // right after the two records.
  SetText("after our own writes");
  ASSERT_TRUE(Recorded(3));
  EXPECT_EQ(desk_.Main()->GetCount(), 3u);
  EXPECT_EQ(desk_.Main()->GetRecord(0)->text, "after our own writes");
  EXPECT_EQ(desk_.Main()->GetRecord(1)->text, "plain words");
}

TEST_F(ManagerOnX11, TheShortcutTypedWithXdotoolReachesTheManagerNotTheField) {
  Process& field = StartField();
  Process& key = Run({kXdotool, "key", "super+v"});
  ASSERT_TRUE(PumpUntil([&] { return !key.running() && desk_.client.keys.size() >= 2; }, 5000));
  EXPECT_EQ(desk_.client.keys.front(), 'V');
  EXPECT_EQ(desk_.client.keys.back(), -1);  // the release of Super
  // A key typed after the shortcut reaches the field; the shortcut did not.
  Run({kXdotool, "key", "x"});
  ASSERT_TRUE(PumpUntil([&] { return Typed(field, "x"); }, 5000)) << field.Output();
  EXPECT_FALSE(Typed(field, "v")) << field.Output();
}

// The popup shortcut changed as the options dialog's General page writes it
// (one option after another, each re-sending the keys to the hook library):
// the new combination reaches the manager at once, the old one goes on to
// the field like any key, and one that another client holds is named as
// unavailable (what the page tells the user).
TEST_F(ManagerOnX11, AChangedShortcutIsGrabbedAtOnceAndTheOldOneIsLetGo) {
  Process& field = StartField();
  SetOption(OPT_POPUP_SHORTCUT_WIN, false);
  SetOption(OPT_POPUP_SHORTCUT_CTRL, true);
  SetOption(OPT_POPUP_SHORTCUT_ALT, true);
  SetOption(OPT_SHORTCUT_KEY, 'Q');
  EXPECT_TRUE(platform::x11::FailedGrabs().empty());

  Process& key = Run({kXdotool, "key", "ctrl+alt+q"});
  ASSERT_TRUE(PumpUntil([&] { return !key.running() && desk_.client.keys.size() >= 2; }, 5000));
  EXPECT_EQ(desk_.client.keys.front(), 'Q');
  EXPECT_EQ(desk_.client.keys.back(), -1);
  EXPECT_FALSE(Typed(field, "q")) << field.Output();

  desk_.client.keys.clear();
  Run({kXdotool, "key", "super+v"});
  ASSERT_TRUE(PumpUntil([&] { return Typed(field, "v"); }, 5000)) << "the old shortcut is the field's again\n"
                                                                  << field.Output();
  EXPECT_TRUE(desk_.client.keys.empty());

  x11test::KeyHolder other;
  ASSERT_TRUE(other.Grab(desk_.server.display(), "w", true, true, false));
  SetOption(OPT_SHORTCUT_KEY, 'W');
  EXPECT_EQ(platform::x11::FailedGrabs(), std::vector<std::string>{"Ctrl+Alt+W"});
  SetOption(OPT_SHORTCUT_KEY, 'Q');
  EXPECT_TRUE(platform::x11::FailedGrabs().empty()) << "a free combination again";
}

TEST_F(ManagerOnX11, ARecordIsPastedIntoAnotherApplicationsField) {
  SetText("goes into the field");
  ASSERT_TRUE(Recorded(1));
  Process& field = StartField();
  ASSERT_TRUE(pq::Mgr::Get().PasteRecord(desk_.Main()->GetRecord(0), desk_.Main()));
  EXPECT_TRUE(PumpUntil([&] { return Printed(field, "PASTE goes into the field"); }, 5000)) << field.Output();
}

}  // namespace
