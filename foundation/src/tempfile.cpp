#include "tempfile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmn {

namespace {
std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::atomic<int> g_simulatedError{0};
}  // namespace

void SimulateFileSystemError(int error) { g_simulatedError = error; }

int SimulatedFileSystemError() { return g_simulatedError; }

namespace {
// Where a full disk shows: writing and flushing. Any other error is met
// creating the file.
bool MetWhenWriting(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }
}  // namespace

void TempFileOutputStream::Fail(int error) {
  if (!error_) error_ = error ? error : EIO;
  m_lasterror = wxSTREAM_WRITE_ERROR;
}

TempFileOutputStream::TempFileOutputStream(const wxString& target) {
  target_ = std::string(target.fn_str());
  std::string tmpl = target_ + ".tmpXXXXXX";
  const int simulated = SimulatedFileSystemError();
  if (simulated && !MetWhenWriting(simulated)) {
    Fail(simulated);
    return;
  }
  fd_ = target_.empty() ? -1 : mkstemp(&tmpl[0]);
  if (fd_ < 0) {
    Fail(target_.empty() ? ENOENT : errno);
    return;
  }
  temp_ = tmpl;
  // The new file keeps the permissions of the one it replaces.
  struct stat st;
  if (stat(target_.c_str(), &st) == 0) (void)fchmod(fd_, st.st_mode & 07777);
}

TempFileOutputStream::~TempFileOutputStream() { Discard(); }

size_t TempFileOutputStream::OnSysWrite(const void* buffer, size_t size) {
  if (fd_ < 0) {
    Fail(EBADF);
    return 0;
  }
  if (const int simulated = SimulatedFileSystemError(); MetWhenWriting(simulated)) {
    Fail(simulated);
    return 0;
  }
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

bool TempFileOutputStream::Commit() {
  if (fd_ < 0 || !IsOk()) {
    Discard();
    return false;
  }
  // A full disk may show only here, when the delayed blocks are written.
  if (::fsync(fd_) != 0) Fail(errno);
  if (::close(fd_) != 0) Fail(errno);
  fd_ = -1;
  if (error_ || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(errno);
    Discard();
    return false;
  }
  temp_.clear();
  // Make the rename itself durable; the data is already safe either way.
  const int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

void TempFileOutputStream::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace cmn
