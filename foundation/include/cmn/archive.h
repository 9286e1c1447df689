#pragma once
// The one chain that every file and payload takes: a text archive, zlib
// compression, then a toolkit stream. Files put a raw 4-byte magic number
// (little-endian) in front and start their archive with an ArchiveInfo.
//
// Every read from outside has a budget (see cmn::ReadBudget): the bytes of
// decompressed archive text it may read plus a charge per object it builds.
// A file loader uses kFileReadBudget unless its caller gives its own; a
// reader of bytes in memory (a record's item block, a network payload) names
// its budget with ReadArchive, e.g.
//   cmn::ReadArchive(in, [&](cmn::iarchive& ar) { ar >> query; }, kMyBudget);
// Past the budget the read throws cmn::archive_too_large (an archive
// exception), having allocated no more than about the budget.
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <vector>

#include <wx/stream.h>
#include <wx/string.h>

#include "cmn/iarchive.h"

// Thrown by the file readers when a file does not open, is shorter than four
// bytes, or starts with another magic number; nothing has been read then.
class bad_archive : public std::exception {
 public:
  const char* what() const noexcept override { return "not an archive of the expected kind"; }
};

// The header object of every archive file: the version number of the program
// that wrote it, then a revision. A reader presets it to (-1, -1).
struct ArchiveInfo {
  int version = -1;
  int revision = -1;

  ArchiveInfo() = default;
  ArchiveInfo(int v, int r) : version(v), revision(r) {}

  template <class Archive>
  void serialize(Archive& ar, const unsigned int /*version*/) {
    ar & version;
    ar & revision;
  }
};

namespace cmn {

// A file that could not be written: creating, writing, flushing or
// replacing it failed. what() is the reason as the system gives it ("No
// space left on device", "Permission denied").
class save_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The budget of a history or record-list file: above what a real one holds
// (a full list of a hundred large screenshots is about 400 MB of archive
// text), far below what would exhaust the memory of the computer that reads
// it.
constexpr std::uint64_t kFileReadBudget = std::uint64_t(512) << 20;

// Magic numbers of the archive files.
constexpr std::uint32_t kSettingsFileMagic = 0x4DE7FFA0u;
constexpr std::uint32_t kHistoryFileMagic = 0x428DC530u;
constexpr std::uint32_t kRecordListFileMagic = 0xBF8B3080u;

using ArchiveWriter = std::function<void(oarchive&)>;
using ArchiveReader = std::function<void(iarchive&)>;

// How hard the compressor works. Files and payloads take the default; what
// is packed at every capture (a record's items), the fastest: kFastest, or
// kEntropyOnly for text that mostly holds compressed data (the base64 of a
// picture's PNG), where looking for repeats finds none and would cost most
// of the time. Every reader reads each of them.
enum class Packing { kDefault, kFastest, kEntropyOnly };

// Writes a compressed text archive (zlib header) to `out`. Every layer is
// flushed and checked: when anything fails, this throws and `out` holds an
// incomplete stream. Texts use the classic locale. Returns the number of
// bytes of archive text written (before compression).
std::uint64_t WriteArchive(wxOutputStream& out, const ArchiveWriter& body, Packing packing = Packing::kDefault);
// Reads a compressed text archive (zlib or gzip header) from `in`, within
// `budget` (see cmn::ReadBudget): past it, archive_too_large. Damaged data
// throws the archive's or the stream's exception.
void ReadArchive(wxInputStream& in, const ArchiveReader& body, std::uint64_t budget);

// Writes magic and archive to a temporary file beside `path` (named `path`
// + ".tmp" and six letters or digits) and replaces `path` with it only when
// everything was written and flushed to disk. Returns true; throws
// save_error when the file system fails it (the temporary file cannot be
// created, the disk is full), the archive's exceptions when the payload
// cannot be written, and then `path` is left as it was and the temporary
// file removed.
bool SaveArchiveFile(const wxString& path, std::uint32_t magic, const ArchiveWriter& body);
// Throws bad_archive for a file that does not open, is shorter than four
// bytes or has another magic; otherwise reads the archive as ReadArchive.
void LoadArchiveFile(const wxString& path, std::uint32_t magic, const ArchiveReader& body,
                     std::uint64_t budget = kFileReadBudget);

// Sets a file that could not be read aside before anything replaces it:
// copies it to a name of its own beside it, `path` + "." + the local date and
// time + ".bak" ("pastiq.cfg.2025-03-01-093000.bak", a number added when
// that name is taken), never over another file. Of the copies of `path`
// made so, the newest kKeptSetAside stay; older ones are removed. Returns
// the copy's path; throws save_error when it cannot be made.
constexpr int kKeptSetAside = 5;
wxString SetAside(const wxString& path);
// The copies SetAside made of `path`, oldest first.
std::vector<wxString> SetAsideCopies(const wxString& path);

// Removes what a save interrupted by a crash or a kill left in `folder`: the
// temporary files of the files named (`name` + ".tmp" and six letters or
// digits, as SaveArchiveFile names them), and nothing else. Only while no
// other instance saves there (under the single-instance lock). Returns how
// many were removed.
int RemoveLeftoverTempFiles(const wxString& folder, const std::vector<wxString>& names);

// Tests make every save meet `error` (an errno value; 0 ends it) where they
// cannot make the file system fail for real: ENOSPC, EDQUOT and EFBIG when
// the file is written, as a full disk; any other when it is created, as a
// folder without write permission.
void SimulateFileSystemError(int error);

template <class T>
bool SaveArchiveFile(const wxString& path, std::uint32_t magic, const ArchiveInfo& info, const T& payload) {
  return SaveArchiveFile(path, magic, [&](oarchive& ar) {
    ar << info;
    ar << payload;
  });
}

// Returns the ArchiveInfo the file carried.
template <class T>
ArchiveInfo LoadArchiveFile(const wxString& path, std::uint32_t magic, T& payload,
                            std::uint64_t budget = kFileReadBudget) {
  ArchiveInfo info;
  LoadArchiveFile(
      path, magic,
      [&](iarchive& ar) {
        ar >> info;
        ar >> payload;
      },
      budget);
  return info;
}

}  // namespace cmn
