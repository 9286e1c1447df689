// The archive file frame, the stream adapters and the bounded reader.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <locale>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <wx/mstream.h>

#include "appversion.h"
#include "cmn/archive.h"
#include "private_mount.h"
#include "cmn/mblock.h"
#include "cmn/wxstream.h"
#include "sandbox.h"
#include "test_util.h"

namespace fs = std::filesystem;
using namespace foundation_test;

namespace {

// Test payload whose serialize writes the fields in a fixed order: number, text, block. A loader
// must read them back in that same order.
struct Payload {
  int number = 0;
  std::string text;
  cmn::mblock<char> block;
  bool throwMidway = false;

  template <class Archive>
  void serialize(Archive& ar, const unsigned int) {
    ar & number;
    ar & text;
    // The throw comes after number and text are already in the archive, so the save fails partway
    // through a stream that has started. The block is never written.
    if (throwMidway) throw std::runtime_error("payload failed");
    ar & block;
  }
};

// Equality compares the three data fields only, so throwMidway does not affect round-trip checks.
bool operator==(const Payload& a, const Payload& b) {
  return a.number == b.number && a.text == b.text && a.block == b.block;
}

// The text holds non-ASCII bytes. The block holds a NUL, 0x01, 0xFF, a newline and a space, which
// are bytes a text format could drop or split on.
Payload Sample() {
  Payload p;
  p.number = -42;
  p.text = "h\xC3\xA9llo world";
  const char raw[] = {'\0', '\x01', '\xFF', 'a', '\n', ' '};
  p.block.assign(raw, sizeof raw);
  return p;
}

// Returns the exact text a cmn::oarchive produces for the given body. The archive is destroyed at
// the end of the inner scope, before str() is read, so whatever it writes on closing is included.
std::string ArchiveText(const std::function<void(cmn::oarchive&)>& body) {
  std::ostringstream os;
  // The classic locale keeps numbers free of grouping or other local punctuation. The expected
  // strings below depend on that.
  os.imbue(std::locale::classic());
  {
    cmn::oarchive ar(os, 0);
    body(ar);
  }
  return os.str();
}

std::string TempPath(const std::string& name) { return testing_sandbox::MakeTempDir("archive") + "/" + name; }

// One file kind for the parameterised test: a printable name, the magic number passed to the save
// and load calls, and the four bytes the file must start with.
struct FileKind {
  const char* name;
  std::uint32_t magic;
  // Five bytes so the four-byte string literal plus its terminator fit.
  const char bytes[5];
};
void PrintTo(const FileKind& k, std::ostream* os) { *os << k.name; }

class FrameRoundTrip : public ::testing::TestWithParam<FileKind> {};

TEST_P(FrameRoundTrip, WritesMagicZlibAndArchiveHeaderAndReadsBack) {
  const FileKind kind = GetParam();
  const std::string path = TempPath("file");
  const Payload out = Sample();
  ASSERT_TRUE(cmn::SaveArchiveFile(path, kind.magic, ArchiveInfo(APP_VERSION_CODE, 1), out));

  // A saved file is four magic bytes followed by one zlib stream. Inflate reports in `used` how
  // many bytes the stream took, so a trailing byte after it would show as a mismatch.
  const std::string bytes = ReadBytes(path);
  ASSERT_GT(bytes.size(), 6u);
  EXPECT_EQ(bytes.substr(0, 4), std::string(kind.bytes, 4));
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x78);  // zlib header, default level
  EXPECT_EQ(static_cast<unsigned char>(bytes[5]), 0x9C);
  std::size_t used = 0;
  const std::string text = Inflate(bytes.substr(4), false, &used);
  EXPECT_EQ(used, bytes.size() - 4) << "nothing may follow the zlib stream";
  // Boost 1.74 writes archive library version 18 in its header.
  EXPECT_EQ(text.rfind("22 serialization::archive 18 0 0 3000003 1 0 0 -42 ", 0), 0u) << text;

  // Loading checks the same magic and returns the ArchiveInfo written with the file, along with
  // the payload.
  Payload in;
  const ArchiveInfo info = cmn::LoadArchiveFile(path, kind.magic, in);
  EXPECT_EQ(info.version, APP_VERSION_CODE);
  EXPECT_EQ(info.revision, 1);
  EXPECT_TRUE(in == out);
}

// Runs the round trip once per file kind. Each test is named after its kind.
INSTANTIATE_TEST_SUITE_P(Kinds, FrameRoundTrip,
                         ::testing::Values(FileKind{"Settings", cmn::kSettingsFileMagic, "\xA0\xFF\xE7\x4D"},
                                           FileKind{"History", cmn::kHistoryFileMagic, "\x30\xC5\x8D\x42"},
                                           FileKind{"RecordList", cmn::kRecordListFileMagic, "\x80\x30\x8B\xBF"}),
                         [](const ::testing::TestParamInfo<FileKind>& info) { return std::string(info.param.name); });

// Each case below must fail with bad_archive: missing file, empty file, a file shorter than the
// magic, another kind's magic before a valid body, and the right magic in reversed byte order.
TEST(FrameRead, RefusesMissingShortAndForeignFilesAsBadArchive) {
  const std::string dir = testing_sandbox::MakeTempDir("bad");
  const std::string good = dir + "/good";
  ASSERT_TRUE(cmn::SaveArchiveFile(good, cmn::kSettingsFileMagic, ArchiveInfo(APP_VERSION_CODE, 1), Sample()));
  const std::string goodBytes = ReadBytes(good);
  struct Case {
    const char* name;
    std::string bytes;
    bool create;
  } cases[] = {
      {"missing", "", false},
      {"empty", "", true},
      {"three bytes", "\xA0\xFF\xE7", true},
      {"history magic", MagicBytes(cmn::kHistoryFileMagic) + goodBytes.substr(4), true},
      {"magic byte-swapped", "\x4D\xE7\xFF\xA0" + goodBytes.substr(4), true},
  };
  // For the "missing" case, create is false, so no file exists at that path.
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    if (c.create) WriteBytes(path, c.bytes);
    Payload p;
    EXPECT_THROW(cmn::LoadArchiveFile(path, cmn::kSettingsFileMagic, p), bad_archive) << c.name;
  }
  Payload p;
  // A folder and a FIFO are also refused as bad_archive. A FIFO with no writer would block a plain
  // open for reading, so the load must refuse it rather than wait.
  EXPECT_THROW(cmn::LoadArchiveFile(dir, cmn::kSettingsFileMagic, p), bad_archive) << "a folder";
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(cmn::LoadArchiveFile(fifo, cmn::kSettingsFileMagic, p), bad_archive) << "a pipe must not block";
}

// Once the magic matches, a broken body must raise some other std::exception, not bad_archive. A
// clean load or a bad_archive both count as failures.
TEST(FrameRead, JunkAfterTheRightMagicIsAnotherError) {
  const std::string dir = testing_sandbox::MakeTempDir("junk");
  const std::string cases[] = {
      "",                                                  // magic alone
      "this is not a zlib stream at all, just some text",  // not zlib
      Deflate("not an archive header", false),             // zlib, not an archive
      Deflate("22 serialization::archive 18 0 0 3", false).substr(0, 12),  // truncated zlib
  };
  // i is incremented when the path is built, so failure messages number the cases from 1.
  int i = 0;
  for (const std::string& rest : cases) {
    const std::string path = dir + "/f" + std::to_string(i++);
    WriteBytes(path, MagicBytes(cmn::kSettingsFileMagic) + rest);
    Payload p;
    try {
      cmn::LoadArchiveFile(path, cmn::kSettingsFileMagic, p);
      ADD_FAILURE() << "case " << i << " loaded";
    } catch (const bad_archive&) {
      ADD_FAILURE() << "case " << i << " was reported as a foreign file";
    } catch (const std::exception&) {
    }
  }
}

// The body may also be a gzip stream instead of zlib. The archive holds the ArchiveInfo first and
// then the payload, the order LoadArchiveFile reads them.
TEST(FrameRead, AcceptsAGzipPayload) {
  const Payload out = Sample();
  // ArchiveText closes the archive before returning, so the text is complete before it is
  // compressed.
  const std::string text = ArchiveText([&](cmn::oarchive& ar) {
    const ArchiveInfo info(APP_VERSION_CODE, 1);
    ar << info;
    ar << out;
  });
  const std::string path = TempPath("gz");
  WriteBytes(path, MagicBytes(cmn::kHistoryFileMagic) + Deflate(text, true));
  Payload in;
  cmn::LoadArchiveFile(path, cmn::kHistoryFileMagic, in);
  EXPECT_TRUE(in == out);
}

TEST(FrameRead, ReadsOlderArchiveLibraryVersions) {
  // An archive written with library version 3 (older writers) still loads.
  const std::string text = "22 serialization::archive 3 0 0 3000003 1 0 0 7 5 hello 0";
  const std::string path = TempPath("old");
  WriteBytes(path, MagicBytes(cmn::kSettingsFileMagic) + Deflate(text, false));
  // After the header, "7 5 hello 0" is the payload: number 7, the length-prefixed text, and an
  // empty block of size 0.
  Payload in;
  const ArchiveInfo info = cmn::LoadArchiveFile(path, cmn::kSettingsFileMagic, in);
  EXPECT_EQ(info.version, 3000003);
  EXPECT_EQ(in.number, 7);
  EXPECT_EQ(in.text, "hello");
  EXPECT_TRUE(in.block.empty());
}

// ---------------------------------------------------------------- saving

class FailingSave : public ::testing::Test {
 protected:
  // Each test starts from a folder holding one saved file. Its exact bytes are kept so the test
  // can later prove a failed save left it untouched.
  void SetUp() override {
    dir_ = testing_sandbox::MakeTempDir("save");
    path_ = dir_ + "/pastiq.cfg";
    Payload old = Sample();
    old.text = "the old file";
    ASSERT_TRUE(cmn::SaveArchiveFile(path_, cmn::kSettingsFileMagic, ArchiveInfo(APP_VERSION_CODE, 1), old));
    oldBytes_ = ReadBytes(path_);
  }
  // The folder must hold exactly one entry afterwards, so any temporary file left behind by the
  // failed save fails the check.
  void ExpectOldFileIntact() {
    EXPECT_EQ(ReadBytes(path_), oldBytes_);
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      (void)e;
      ++files;
    }
    EXPECT_EQ(files, 1) << "the temporary file must be gone";
  }
  std::string dir_, path_, oldBytes_;
};

TEST_F(FailingSave, DiskFullMidwayLeavesTheOldFile) {
  // The file system refuses to grow any file beyond 8 KiB, as a full disk does.
  Payload big = Sample();
  // The block is 512 KiB of varied bytes, so the compressed file passes the 8 KiB limit.
  big.block.reset(512 * 1024);
  for (std::size_t i = 0; i < big.block.size(); ++i) big.block.data()[i] = static_cast<char>((i * 7919u) >> 3);
  // The current limit is saved so it can be restored whatever the save does.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the test
  // process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 8192;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  std::string reason;
  try {
    cmn::SaveArchiveFile(path_, cmn::kSettingsFileMagic, ArchiveInfo(APP_VERSION_CODE, 1), big);
  } catch (const std::exception& e) {
    threw = true;
    reason = e.what();
  }
  // Limits and the handler are restored before any EXPECT, so the checks and the following tests
  // run normally.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw) << "the failure must reach the caller";
  EXPECT_EQ(reason, std::strerror(EFBIG));
  ExpectOldFileIntact();
}

// The reason the system gives reaches the caller, whichever step failed;
// the old file stays and the temporary file goes. On a file system of the
// test's own where the machine allows it (a full tmpfs, a read-only one:
// root ignores permissions), else as the file system would fail.
struct FileSystemFault {
  // Label used as the test name.
  const char* what;
  int error;  // what the save must report
  // Size of the block saved over the old file.
  std::size_t payloadBytes;
};
void PrintTo(const FileSystemFault& f, std::ostream* os) { *os << f.what; }

// Runs each fault twice. It runs on a real tmpfs when private mounts are available, and always
// through cmn::SimulateFileSystemError.
class SaveOnAFailingFileSystem : public FailingSave, public ::testing::WithParamInterface<FileSystemFault> {
 protected:
  // Saves a payload of the given size over the old file: 0 when the save
  // threw save_error with the reason `error`, the old file intact and no
  // temporary file left; a number saying what went wrong otherwise.
  static int SaveAndCheck(const std::string& dir, const std::string& path, const std::string& oldBytes, int error,
                          std::size_t bytes) {
    Payload big = Sample();
    big.block.reset(bytes);
    // A fixed seed gives the same bytes on every run. Random bytes keep the payload from shrinking
    // much under compression.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < bytes; ++i) big.block.data()[i] = static_cast<char>(random());
    try {
      cmn::SaveArchiveFile(path, cmn::kSettingsFileMagic, ArchiveInfo(APP_VERSION_CODE, 1), big);
      // A save that returns normally is result 1. A save_error with the wrong reason is 2. A
      // changed old file is 3. A stray regular file is 4.
      return 1;
    } catch (const cmn::save_error& e) {
      if (std::string(e.what()) != std::strerror(error)) {
        std::fprintf(stderr, "reason: %s\n", e.what());
        return 2;
      }
    }
    if (ReadBytes(path) != oldBytes) return 3;
    int files = 0;
    // Only regular files are counted here.
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    return files == 1 ? 0 : 4;
  }
};

TEST_P(SaveOnAFailingFileSystem, SaysWhyAndKeepsTheOldFile) {
  const FileSystemFault fault = GetParam();
  // In a 64 KiB tmpfs, the full case's 512 KiB payload cannot fit. A small first save creates the
  // old file there before the fault is set up.
  if (testing_mount::PrivateMountsWork()) {
    const std::string mounted = testing_sandbox::MakeTempDir("tmpfs");
    const int result = testing_mount::InPrivateTmpfs(mounted, 64 * 1024, [&] {
      const std::string path = mounted + "/pastiq.cfg";
      cmn::SaveArchiveFile(path, cmn::kSettingsFileMagic, ArchiveInfo(APP_VERSION_CODE, 1), Sample());
      // For the read-only case the mount is made read-only after the first save. If that cannot be
      // done, the result is 10.
      if (fault.error == EROFS && !testing_mount::MakeReadOnly(mounted)) return 10;
      return SaveAndCheck(mounted, path, ReadBytes(path), fault.error, fault.payloadBytes);
    });
    EXPECT_EQ(result, 0) << "on a tmpfs of its own";
  }
  // The simulated error applies to later saves until it is reset to 0.
  cmn::SimulateFileSystemError(fault.error);
  const int simulated = SaveAndCheck(dir_, path_, oldBytes_, fault.error, fault.payloadBytes);
  cmn::SimulateFileSystemError(0);
  EXPECT_EQ(simulated, 0) << "as the file system would fail";
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveOnAFailingFileSystem,
                         ::testing::Values(FileSystemFault{"Full", ENOSPC, 512 * 1024},
                                           FileSystemFault{"ReadOnly", EROFS, 100}),
                         [](const ::testing::TestParamInfo<FileSystemFault>& info) {
                           return std::string(info.param.what);
                         });

// Without root, a folder's own permission stops the save as well.
TEST_F(FailingSave, AFolderWithoutWritePermissionSaysSo) {
  ::chmod(dir_.c_str(), 0500);
  // If the folder is still writable after chmod, permissions do not apply to this user. Write
  // permission is restored before skipping so the folder can be cleaned up.
  if (::access(dir_.c_str(), W_OK) == 0) {
    ::chmod(dir_.c_str(), 0700);
    GTEST_SKIP() << "permissions do not bind this user (root)";
  }
  // Permission is restored before the old file and folder are checked.
  try {
    cmn::SaveArchiveFile(path_, cmn::kSettingsFileMagic, ArchiveInfo(APP_VERSION_CODE, 1), Sample());
    ADD_FAILURE() << "saved";
  } catch (const cmn::save_error& e) {
    EXPECT_EQ(std::string(e.what()), std::strerror(EACCES));
  }
  ::chmod(dir_.c_str(), 0700);
  ExpectOldFileIntact();
}

TEST_F(FailingSave, PayloadErrorLeavesTheOldFile) {
  Payload bad = Sample();
  // The payload throws after part of the archive is written. That std::runtime_error must reach
  // the caller unchanged, and the old file must stay.
  bad.throwMidway = true;
  EXPECT_THROW(cmn::SaveArchiveFile(path_, cmn::kSettingsFileMagic, ArchiveInfo(APP_VERSION_CODE, 1), bad),
               std::runtime_error);
  ExpectOldFileIntact();
}

// The missing parent folder is not created. The reason reported is ENOENT.
TEST(Save, FolderThatDoesNotExistWritesNothingAndSaysWhy) {
  const std::string path = testing_sandbox::MakeTempDir("nofolder") + "/missing/pastiq.cfg";
  try {
    cmn::SaveArchiveFile(path, cmn::kSettingsFileMagic, ArchiveInfo(APP_VERSION_CODE, 1), Sample());
    ADD_FAILURE() << "saved";
  } catch (const cmn::save_error& e) {
    EXPECT_EQ(std::string(e.what()), std::strerror(ENOENT));
  }
  EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
}

// A toolkit stream that accepts `room` bytes and then fails.
class BrokenOutputStream : public wxOutputStream {
 public:
  // `room` is the total number of bytes this stream accepts before every further write fails.
  explicit BrokenOutputStream(size_t room) : room_(room) {}
  size_t written = 0;

 protected:
  size_t OnSysWrite(const void*, size_t size) override {
    // written never exceeds room_, so room_ - written cannot wrap. With room 3, writing "abc"
    // accepts 3. A following "d" accepts 0 and sets the write error.
    const size_t n = std::min(size, room_ - written);
    written += n;
    if (n < size) m_lasterror = wxSTREAM_WRITE_ERROR;
    return n;
  }

 private:
  size_t room_;
};

// Every room tried is smaller than the full archive's length, measured on a memory stream. So each
// write must hit the broken stream and throw, whether the failure comes at the start, in the
// middle or at the last byte.
TEST(WriteArchive, StreamFailingAtAnyPointThrows) {
  Payload big = Sample();
  big.block.reset(64 * 1024);
  for (std::size_t i = 0; i < big.block.size(); ++i) big.block.data()[i] = static_cast<char>(i * 31u);
  wxMemoryOutputStream whole;
  cmn::WriteArchive(whole, [&](cmn::oarchive& ar) { ar << big; });
  const size_t total = whole.GetLength();
  for (size_t room : {size_t(0), size_t(1), size_t(2), total / 2, total - 1}) {
    BrokenOutputStream out(room);
    EXPECT_ANY_THROW(cmn::WriteArchive(out, [&](cmn::oarchive& ar) { ar << big; })) << "room " << room;
  }
}

TEST(WxSink, ThrowsInsteadOfReportingAFailedWrite) {
  BrokenOutputStream out(3);
  cmn::wx::wxSink<wxOutputStream> sink(out);
  // A complete write returns the byte count. A short write throws std::ios_base::failure rather
  // than returning a smaller count.
  EXPECT_EQ(sink.write("abc", 3), 3);
  EXPECT_THROW(sink.write("d", 1), std::ios_base::failure);
}

// Input stream that serves at most two 'x' bytes on its first read and fails every read after
// that.
class BrokenInputStream : public wxInputStream {
 protected:
  size_t OnSysRead(void* buffer, size_t size) override {
    // A read error is reported with 0 bytes, which the adapter must not mistake for end of input.
    if (served_) {
      m_lasterror = wxSTREAM_READ_ERROR;
      return 0;
    }
    served_ = true;
    memset(buffer, 'x', size > 2 ? 2 : size);
    return size > 2 ? 2 : size;
  }
  bool served_ = false;
};

// The source returns -1 at the true end of input and throws on a read error.
TEST(WxSource, EndIsEndOfInputAndAReadErrorThrows) {
  wxMemoryInputStream mem("ab", 2);
  cmn::wx::wxSource<wxInputStream> source(mem);
  char buf[8];
  EXPECT_EQ(source.read(buf, 8), 2);
  EXPECT_EQ(source.read(buf, 8), -1);

  BrokenInputStream broken;
  cmn::wx::wxSource<wxInputStream> bad(broken);
  // The first read gets the two bytes. The second read hits the stream's error and must throw.
  EXPECT_EQ(bad.read(buf, 8), 2);
  EXPECT_THROW(bad.read(buf, 8), std::ios_base::failure);
}

// ---------------------------------------------------------------- locale

struct GroupingPunct : std::numpunct<char> {
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
  char do_decimal_point() const override { return ','; }
};

// With this global locale, 1234567 would print as "1.234.567". Finding the plain digits shows the
// archive ignores the global locale.
TEST(Locale, ArchivesUseTheClassicLocaleWhateverTheGlobalOne) {
  // global() returns the previous locale, which is put back before the checks.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new GroupingPunct));
  const std::string path = TempPath("locale");
  Payload out = Sample();
  out.number = 1234567;
  bool saveOk = false;
  std::string text;
  Payload in;
  // Any exception is swallowed so the global locale is always restored. A failure then shows up as
  // saveOk false, missing text or unequal payloads.
  try {
    saveOk = cmn::SaveArchiveFile(path, cmn::kSettingsFileMagic, ArchiveInfo(APP_VERSION_CODE, 1), out);
    text = Inflate(ReadBytes(path).substr(4));
    cmn::LoadArchiveFile(path, cmn::kSettingsFileMagic, in);
  } catch (...) {
  }
  std::locale::global(saved);
  EXPECT_TRUE(saveOk);
  EXPECT_NE(text.find(" 3000003 1 "), std::string::npos) << text;
  EXPECT_NE(text.find(" 1234567 "), std::string::npos) << text;
  EXPECT_TRUE(in == out);
}

// ---------------------------------------------------------------- bounds

template <class T>
void LoadText(const std::string& text, T& into) {
  wxMemoryOutputStream mem;
  const std::string packed = Deflate(text, false);
  // The text is zlib-compressed and read through ReadArchive with the same budget file loads use,
  // so limits apply as they do for real files.
  wxMemoryInputStream in(packed.data(), packed.size());
  cmn::ReadArchive(in, [&](cmn::iarchive& ar) { ar >> into; }, cmn::kFileReadBudget);
}

TEST(Bounds, LengthsAndCountsFromTheArchiveAreBounded) {
  const char* header = "22 serialization::archive 18 ";
  {
    std::string s;
    // The first string length is over the bound. The second may pass the bound but claims far more
    // characters than follow.
    EXPECT_ANY_THROW(LoadText(std::string(header) + "300000000 abc", s)) << "string beyond the bound";
    EXPECT_ANY_THROW(LoadText(std::string(header) + "100000000 abc", s)) << "string longer than its data";
    // A length matching the data loads normally.
    LoadText(std::string(header) + "3 abc", s);
    EXPECT_EQ(s, "abc");
  }
  {
    std::vector<int> v;
    // An element count too large for the data must be refused.
    EXPECT_ANY_THROW(LoadText(std::string(header) + "4000000000 0 1 2 3", v));
  }
  {
    cmn::mblock<char> b;
    // Both block sizes must be refused. Only four bytes of data follow either one.
    EXPECT_ANY_THROW(LoadText(std::string(header) + "4294967295 AAAA", b));
    EXPECT_ANY_THROW(LoadText(std::string(header) + "268435457 AAAA", b));
  }
}

// ---------------------------------------------------------------- mblock

TEST(MBlock, EmptyBlockIsItsSizeAloneAndBytesRoundTrip) {
  const cmn::mblock<char> empty;
  // An empty block writes only its size, 0, after the header.
  EXPECT_EQ(ArchiveText([&](cmn::oarchive& ar) { ar << empty; }), "22 serialization::archive 18 0\n");

  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const cmn::mblock<char> full(all.data(), all.size());
  wxMemoryOutputStream mem;
  cmn::WriteArchive(mem, [&](cmn::oarchive& ar) { ar << full; });
  wxMemoryInputStream in(mem);
  // back starts with three bytes, so the check also shows that loading replaces earlier content
  // instead of appending.
  cmn::mblock<char> back(3);
  cmn::ReadArchive(in, [&](cmn::iarchive& ar) { ar >> back; }, cmn::kFileReadBudget);
  EXPECT_TRUE(back == full);
}

// Raw data is written as the library's own text archive writes it, to the
// character: every size around its groups of three bytes and its lines of
// 76 characters, several runs in one archive, with text before and after.
TEST(MBlock, RawDataIsTheLibrarysTextToTheCharacter) {
  std::string bytes;
  for (int i = 0; i < 2000; ++i) bytes.push_back(static_cast<char>((i * 7919 + i / 3) & 0xFF));
  // Generic over the archive type, so the same sequence goes to the library's own text_oarchive
  // and to cmn::oarchive. Writing the block twice puts two raw runs in one archive.
  auto write = [&](auto& ar, unsigned short n) {
    const std::string before = "before";
    const unsigned int after = 7;
    ar << before;
    const cmn::mblock<char> block(bytes.data(), n);
    ar << block;
    ar << block;
    ar << after;
  };
  // Every size here is below bytes.size(), 2000.
  for (unsigned short n : {0, 1, 2, 3, 4, 5, 55, 56, 57, 58, 59, 113, 114, 115, 116, 171, 1000, 1999}) {
    std::ostringstream theirs;
    theirs.imbue(std::locale::classic());
    {
      boost::archive::text_oarchive ar(theirs, 0);
      write(ar, n);
    }
    EXPECT_EQ(ArchiveText([&](cmn::oarchive& ar) { write(ar, n); }), theirs.str()) << n << " bytes";
  }
}

TEST(MBlock, LoadingSizeZeroEmptiesTheBlock) {
  cmn::mblock<char> b("xyz", 3);
  LoadText("22 serialization::archive 18 0", b);
  EXPECT_TRUE(b.empty());
  // Loading size zero frees the buffer as well, leaving data() null, not just a size of 0.
  EXPECT_EQ(b.data(), nullptr);
}

TEST(MBlock, CopiesAndMovesOwnTheirBytes) {
  cmn::mblock<char> a("hello", 5);
  cmn::mblock<char> copy(a);
  // A copy has its own buffer, so changing it leaves the source untouched.
  ASSERT_NE(copy.data(), a.data());
  copy.data()[0] = 'j';
  EXPECT_EQ(std::string(a.data(), a.size()), "hello");

  cmn::mblock<char> moved(std::move(copy));
  // The moved-from block is left empty. The moved-to block takes the copy's changed bytes.
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(std::string(moved.data(), moved.size()), "jello");

  a = a;  // self-assignment keeps the bytes
  EXPECT_EQ(std::string(a.data(), a.size()), "hello");
  moved = a;
  // After `moved = a` the two hold separate buffers. Moving back into a then leaves a holding
  // "hello".
  a = std::move(moved);
  EXPECT_EQ(std::string(a.data(), a.size()), "hello");
  std::vector<cmn::mblock<char>> many(3, a);  // copies in a container free once each
  many.push_back(std::move(a));
  EXPECT_EQ(many.size(), 4u);
}

}  // namespace
