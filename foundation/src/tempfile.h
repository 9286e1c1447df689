#pragma once
// An output stream into a fresh temporary file beside its target that
// replaces the target only on Commit: data is flushed to disk and renamed
// over the target in one step, so the old file survives any failure or crash
// before that point. Without Commit the temporary file is removed.
#include <string>
#include <vector>

#include <wx/stream.h>
#include <wx/string.h>

namespace cmn {

class TempFileOutputStream : public wxOutputStream {
 public:
  explicit TempFileOutputStream(const wxString& target);
  ~TempFileOutputStream() override;
  TempFileOutputStream(const TempFileOutputStream&) = delete;
  TempFileOutputStream& operator=(const TempFileOutputStream&) = delete;

  // False (and the target untouched) unless every byte reached the disk and
  // the rename succeeded.
  bool Commit();
  void Discard();
  // The error (errno) of the first step that failed: creating the file,
  // writing, flushing or renaming it; 0 while none did.
  int Error() const { return error_; }
  // Closing never commits: only an explicit Commit replaces the target.
  bool Close() override { return IsOk(); }

 protected:
  size_t OnSysWrite(const void* buffer, size_t size) override;

 private:
  void Fail(int error);

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
};

// The error a test makes every save meet where it cannot make the file
// system fail for real (see cmn::SimulateFileSystemError).
int SimulatedFileSystemError();

}  // namespace cmn
