#include "cmn/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ios>
#include <locale>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

#include <boost/iostreams/stream.hpp>
#include <wx/datetime.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zstream.h>
#include <zlib.h>

#include "cmn/wxstream.h"
#include "tempfile.h"

namespace cmn {

namespace {
constexpr std::size_t kReadBuffer = 64 * 1024;
// The archive text reaches the compressor in pieces of this size.
constexpr std::size_t kTextBuffer = 64 * 1024;

void Check(bool ok, const char* what) {
  if (!ok) throw std::ios_base::failure(what);
}

// The decompressed text as it reaches the archive, taken from the budget;
// what does not fit is not delivered, so the archive ends short and fails.
class BudgetedSource {
 public:
  typedef char char_type;
  typedef boost::iostreams::source_tag category;

  BudgetedSource(wxInputStream& stream, ReadBudget& budget) : source_(stream), budget_(&budget) {}

  std::streamsize read(char* s, std::streamsize n) {
    const std::streamsize got = source_.read(s, n);
    if (got <= 0) return got;
    const auto fits = static_cast<std::streamsize>(budget_->Take(static_cast<std::uint64_t>(got)));
    return fits > 0 ? fits : -1;
  }

 private:
  wx::wxSource<wxInputStream> source_;
  ReadBudget* budget_;
};

// Compresses the archive text into `out` as a zlib stream, in large pieces.
// Never closes `out` (for a temporary file, closing would commit it).
class Deflater {
 public:
  Deflater(wxOutputStream& out, Packing packing) : out_(out), buffer_(kWriteBuffer) {
    const int level = packing == Packing::kDefault ? Z_DEFAULT_COMPRESSION : Z_BEST_SPEED;
    const int strategy = packing == Packing::kEntropyOnly ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY;
    Check(deflateInit2(&z_, level, Z_DEFLATED, MAX_WBITS, 8, strategy) == Z_OK, "compression failed");
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void Put(const char* s, std::size_t n) { Run(s, n, Z_NO_FLUSH); }
  void Finish() { Run(nullptr, 0, Z_FINISH); }

 private:
  static constexpr std::size_t kWriteBuffer = 256 * 1024;

  void Run(const char* s, std::size_t n, int flush) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s));
    z_.avail_in = static_cast<uInt>(n);
    int result = Z_OK;
    do {
      z_.next_out = buffer_.data();
      z_.avail_out = static_cast<uInt>(buffer_.size());
      result = deflate(&z_, flush);
      Check(result != Z_STREAM_ERROR, "compression failed");
      const std::size_t have = buffer_.size() - z_.avail_out;
      if (have != 0) {
        out_.Write(buffer_.data(), have);
        Check(out_.LastWrite() == have && out_.IsOk(), "output stream failed");
      }
    } while (z_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }

  wxOutputStream& out_;
  z_stream z_{};
  std::vector<Bytef> buffer_;
};

// Counts the archive text on its way to the compressor.
class CountingSink {
 public:
  typedef char char_type;
  typedef boost::iostreams::sink_tag category;

  CountingSink(Deflater& deflater, std::uint64_t& count) : deflater_(&deflater), count_(&count) {}

  std::streamsize write(const char* s, std::streamsize n) {
    // In pieces zlib's counters hold.
    for (std::streamsize done = 0; done < n;) {
      const std::streamsize piece = std::min<std::streamsize>(n - done, std::streamsize(1) << 30);
      deflater_->Put(s + done, static_cast<std::size_t>(piece));
      done += piece;
    }
    *count_ += static_cast<std::uint64_t>(n);
    return n;
  }

 private:
  Deflater* deflater_;
  std::uint64_t* count_;
};
}  // namespace

std::uint64_t WriteArchive(wxOutputStream& out, const ArchiveWriter& body, Packing packing) {
  wxLogNull quiet;  // the toolkit's streams report through the log as well
  Deflater deflater(out, packing);
  std::uint64_t written = 0;
  {
    boost::iostreams::stream<CountingSink> os{CountingSink(deflater, written), kTextBuffer};
    os.imbue(std::locale::classic());
    {
      oarchive ar(os, 0);
      body(ar);
    }  // the archive ends its text here
    os.flush();
    Check(static_cast<bool>(os), "archive stream failed");
  }
  deflater.Finish();
  Check(out.IsOk(), "output stream failed");
  return written;
}

void ReadArchive(wxInputStream& in, const ArchiveReader& body, std::uint64_t budget) {
  wxLogNull quiet;
  // Large buffers: inflating a kilobyte at a time (the toolkit's default)
  // spends more on the calls than on inflating.
  wxBufferedInputStream outer(in, kReadBuffer);
  wxZlibInputStream zlib(outer, wxZLIB_AUTO);
  wxBufferedInputStream inner(zlib, kReadBuffer);
  ReadBudget left(budget);
  try {
    boost::iostreams::stream<BudgetedSource> is{BudgetedSource(inner, left), kReadBuffer};
    is.imbue(std::locale::classic());
    iarchive ar(is, 0, &left);
    body(ar);
  } catch (const archive_too_large&) {
    throw;
  } catch (...) {
    // Text cut off at the budget fails wherever the archive stood then.
    if (left.Exceeded()) throw archive_too_large(budget);
    throw;
  }
}

bool SaveArchiveFile(const wxString& path, std::uint32_t magic, const ArchiveWriter& body) {
  wxLogNull quiet;
  TempFileOutputStream file(path);
  auto failed = [&file] { return save_error(std::strerror(file.Error() ? file.Error() : EIO)); };
  if (!file.IsOk()) throw failed();
  const unsigned char raw[4] = {static_cast<unsigned char>(magic & 0xFF), static_cast<unsigned char>((magic >> 8) & 0xFF),
                                static_cast<unsigned char>((magic >> 16) & 0xFF),
                                static_cast<unsigned char>((magic >> 24) & 0xFF)};
  file.Write(raw, sizeof raw);
  if (file.LastWrite() != sizeof raw || !file.IsOk()) throw failed();
  try {
    WriteArchive(file, body);
  } catch (...) {
    // The layers above the file report a failed write as their own.
    if (file.Error()) throw failed();
    throw;
  }
  if (!file.Commit()) throw failed();
  return true;
}

void LoadArchiveFile(const wxString& path, std::uint32_t magic, const ArchiveReader& body, std::uint64_t budget) {
  wxLogNull quiet;
  // Only a regular file: a pipe or device would block or never end.
  struct stat st;
  if (::stat(path.fn_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw bad_archive();
  wxFileInputStream file(path);
  if (!file.IsOk()) throw bad_archive();
  unsigned char raw[4] = {0, 0, 0, 0};
  file.Read(raw, sizeof raw);
  if (file.LastRead() != sizeof raw) throw bad_archive();
  const std::uint32_t found = std::uint32_t(raw[0]) | (std::uint32_t(raw[1]) << 8) | (std::uint32_t(raw[2]) << 16) |
                              (std::uint32_t(raw[3]) << 24);
  if (found != magic) throw bad_archive();
  ReadArchive(file, body, budget);
}

namespace {
bool LetterOrDigit(wxUniChar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Names of the files in `folder` (not its folders).
std::vector<wxString> FilesIn(const wxString& folder) {
  std::vector<wxString> names;
  wxLogNull quiet;
  wxDir dir;
  if (!wxDir::Exists(folder) || !dir.Open(folder)) return names;
  wxString name;
  for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more; more = dir.GetNext(&name))
    names.push_back(name);
  return names;
}

// The date-and-time part of a set-aside copy's name: "2025-03-01-093000",
// with "-N" after it for a name that was taken.
bool SetAsideStamp(const wxString& rest) {
  if (!rest.EndsWith(".bak")) return false;
  const wxString stamp = rest.Left(rest.length() - 4);
  static const wxString shape = "0000-00-00-000000";
  if (stamp.length() < shape.length()) return false;
  for (std::size_t i = 0; i < shape.length(); ++i)
    if (shape[i] == '0' ? !(stamp[i] >= '0' && stamp[i] <= '9') : stamp[i] != shape[i]) return false;
  const wxString number = stamp.Mid(shape.length());
  if (number.empty()) return true;
  if (number[0] != '-' || number.length() < 2) return false;
  for (std::size_t i = 1; i < number.length(); ++i)
    if (!(number[i] >= '0' && number[i] <= '9')) return false;
  return true;
}
}  // namespace

namespace {
struct SetAsideCopy {
  wxString path;
  wxString stamp;  // date and time
  long number;     // 1, or the number added to a name that was taken
};

// Oldest first.
std::vector<SetAsideCopy> Copies(const wxString& path) {
  const wxFileName file(path);
  const wxString prefix = file.GetFullName() + ".";
  using Copy = SetAsideCopy;
  std::vector<Copy> copies;
  for (const wxString& name : FilesIn(file.GetPath())) {
    wxString rest;
    if (!name.StartsWith(prefix, &rest) || !SetAsideStamp(rest)) continue;
    long number = 1;
    if (rest.length() > 21) rest.Mid(18, rest.length() - 22).ToLong(&number);
    copies.push_back({file.GetPath() + "/" + name, rest.Left(17), number});
  }
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.number < b.number;
  });
  return copies;
}
}  // namespace

std::vector<wxString> SetAsideCopies(const wxString& path) {
  std::vector<wxString> out;
  for (const SetAsideCopy& c : Copies(path)) out.push_back(c.path);
  return out;
}

wxString SetAside(const wxString& path) {
  wxLogNull quiet;
  const wxString stamp = wxDateTime::Now().Format("%Y-%m-%d-%H%M%S");
  // Within one second the copies are numbered on, so that their names keep
  // the order they were made in.
  long next = 1;
  for (const SetAsideCopy& c : Copies(path))
    if (c.stamp == stamp) next = std::max(next, c.number + 1);
  auto name = [&](long n) { return n == 1 ? path + "." + stamp + ".bak" : wxString::Format("%s.%s-%ld.bak", path, stamp, n); };
  wxString copy = name(next);
  while (wxFileName::Exists(copy, wxFILE_EXISTS_ANY)) copy = name(++next);
  errno = 0;
  if (!wxCopyFile(path, copy, false)) {
    const int error = errno;
    wxRemoveFile(copy);
    throw save_error("cannot keep " + path.utf8_string() + " aside: " + std::strerror(error ? error : EIO));
  }
  std::vector<wxString> copies = SetAsideCopies(path);
  for (std::size_t i = 0; i + kKeptSetAside < copies.size(); ++i) wxRemoveFile(copies[i]);
  return copy;
}

int RemoveLeftoverTempFiles(const wxString& folder, const std::vector<wxString>& names) {
  int removed = 0;
  for (const wxString& file : FilesIn(folder)) {
    for (const wxString& name : names) {
      wxString rest;
      if (!file.StartsWith(name + ".tmp", &rest) || rest.length() != 6) continue;
      if (!std::all_of(rest.begin(), rest.end(), LetterOrDigit)) continue;
      wxLogNull quiet;
      if (wxRemoveFile(folder + "/" + file)) ++removed;
    }
  }
  return removed;
}

}  // namespace cmn
