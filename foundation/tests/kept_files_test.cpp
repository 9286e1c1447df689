// Files the program keeps or clears in its data folder: a file it could not
// read is set aside under a name of its own before anything replaces it, and
// what an interrupted save left behind is removed at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cmn/archive.h"
#include "sandbox.h"
#include "test_util.h"

namespace fs = std::filesystem;
using namespace foundation_test;

namespace {

// Collects the names of every entry directly in `dir`, folders included and without descending
// into them, so a test can compare the folder's whole contents in one check.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Each test gets a fresh temporary folder, and `file` is the one path whose copies are set aside,
// so copies from another test never count.
class SetAside : public ::testing::Test {
 protected:
  std::string dir = testing_sandbox::MakeTempDir("aside");
  std::string file = dir + "/pastiq_history";
};

// The same path is set aside three times within a second or two, with new contents each time.
TEST_F(SetAside, EachFileGetsADatedNameOfItsOwnAndNoneIsOverwritten) {
  std::vector<std::string> kept;
  for (const char* contents : {"first damaged file", "second damaged file", "third"}) {
    WriteBytes(file, contents);
    kept.push_back(cmn::SetAside(wxString::FromUTF8(file)).utf8_string());
  }
  // Besides the date and six time digits, the pattern accepts an optional dash and number before
  // .bak, so copies made within the same second can still have names of their own.
  const std::regex dated(R"(pastiq_history\.\d{4}-\d{2}-\d{2}-\d{6}(-\d+)?\.bak)");
  for (const std::string& path : kept) {
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir));
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), dated)) << path;
  }
  // Made within a second or two: the names differ all the same.
  EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()).size(), 3u);
  // Each copy holds the contents the file had when that copy was made, not what the file holds
  // later.
  EXPECT_EQ(ReadBytes(kept[0]), "first damaged file");
  EXPECT_EQ(ReadBytes(kept[1]), "second damaged file");
  EXPECT_EQ(ReadBytes(kept[2]), "third");
  EXPECT_EQ(ReadBytes(file), "third") << "the file itself stays until a save replaces it";
  // The listing is checked against the order of creation: kept[0] is the oldest.
  std::vector<wxString> copies = cmn::SetAsideCopies(wxString::FromUTF8(file));
  ASSERT_EQ(copies.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(copies[i].utf8_string(), kept[i]) << "oldest first";
}

TEST_F(SetAside, OnlyTheNewestFewOfOneFileAreKeptAndNothingElseIsTouched) {
  // A copy of the single-slot days, another file's copies, and a name that
  // only looks like a copy.
  const std::set<std::string> others = {"pastiq_history.bak", "pastiq.cfg.2020-01-01-000000.bak",
                                        "pastiq_history.2020-01-01-00000.bak", "notes.txt"};
  // Each of these files holds its own name, so any overwrite or deletion shows up in the check at
  // the end.
  for (const std::string& name : others) WriteBytes(dir + "/" + name, name);
  std::vector<std::string> kept;
  // Three more copies than the limit: with a limit of 5, eight are made and copies 3 to 7 should
  // remain.
  for (int i = 0; i < cmn::kKeptSetAside + 3; ++i) {
    WriteBytes(file, "copy " + std::to_string(i));
    kept.push_back(cmn::SetAside(wxString::FromUTF8(file)).utf8_string());
  }
  const std::vector<wxString> copies = cmn::SetAsideCopies(wxString::FromUTF8(file));
  ASSERT_EQ(copies.size(), std::size_t(cmn::kKeptSetAside));
  for (int i = 0; i < cmn::kKeptSetAside; ++i)
    EXPECT_EQ(ReadBytes(copies[i].utf8_string()), "copy " + std::to_string(i + 3)) << "the newest stay";
  for (const std::string& name : others) EXPECT_EQ(ReadBytes(dir + "/" + name), name);
}

// A missing source must throw save_error and leave no partial copy behind: the folder stays empty.
TEST_F(SetAside, AFileThatCannotBeCopiedSaysWhy) {
  EXPECT_THROW(cmn::SetAside(wxString::FromUTF8(dir + "/absent")), cmn::save_error);
  EXPECT_EQ(Names(dir), std::set<std::string>{});
}

// Only a listed base name followed by .tmp and exactly six letters or digits counts as a leftover.
// The others fail on five or seven characters, a dash, an unlisted base name, a date-named copy,
// or the extra "x" prefix. A folder with a matching name is kept, and a missing folder gives 0
// instead of an error.
TEST(LeftoverTempFiles, OnlyOurOwnAreRemoved) {
  const std::string dir = testing_sandbox::MakeTempDir("leftovers");
  const std::set<std::string> ours = {"pastiq_history.tmpAb3dE9", "pastiq.cfg.tmpZZZZZZ", "pastiq_history.tmp000000"};
  const std::set<std::string> others = {
      "pastiq_history",          "pastiq.cfg",          "pastiq_history.tmp12345", "pastiq_history.tmp1234567",
      "pastiq_history.tmpAB-123", "notes.tmpABCDEF",     "list.pqs.tmpABCDEF",      "pastiq_history.2020-01-01-000000.bak",
      "xpastiq.cfg.tmpABCDEF"};
  for (const std::string& name : ours) WriteBytes(dir + "/" + name, "x");
  for (const std::string& name : others) WriteBytes(dir + "/" + name, "x");
  fs::create_directory(dir + "/pastiq_history.tmpFOLDER");
  EXPECT_EQ(cmn::RemoveLeftoverTempFiles(wxString::FromUTF8(dir), {"pastiq_history", "pastiq.cfg"}), 3);
  std::set<std::string> left = others;
  left.insert("pastiq_history.tmpFOLDER");
  EXPECT_EQ(Names(dir), left);
  EXPECT_EQ(cmn::RemoveLeftoverTempFiles(wxString::FromUTF8(dir + "/missing"), {"pastiq_history"}), 0);
}

}  // namespace
