// The simulated desktop as a program's desktop (platform/sim.h).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/atoms.h"
#include "platform/clipformats.h"
#include "platform/global.h"
#include "platform/sim.h"
#include "platform/sim/desktop.h"

namespace platform::sim {
namespace {

// A desktop with no event source: there is no descriptor to poll and nothing to dispatch, and
// toolkit windows and warning handlers are accepted and dropped.
class SimDesktop : public Desktop {
 public:
  const char* Name() const override { return "sim"; }
  // -1 tells the caller there is no descriptor to wait on.
  int EventFd() const override { return -1; }
  void Dispatch() override {}
  void AddToolkitWindow(HWND, void*) override {}
  void SetWarningHandler(std::function<void(const std::string&)>) override {}
  // The shortcuts reported as unavailable are whatever HeldShortcuts returns.
  std::vector<std::string> UnavailableShortcuts() const override { return HeldShortcuts(); }
  // Every format of the data that comes as a global block, by its
  // registered name, a standard one as "CF_<number>".
  std::vector<DataTarget> DataTargets(IDataObject* data) override {
    std::vector<DataTarget> out;
    IEnumFORMATETC* formats = nullptr;
    if (!data || data->EnumFormatEtc(DATADIR_GET, &formats) != S_OK || !formats) return out;
    FORMATETC f{};
    // At most 4096 formats are read, so an enumerator that never ends still stops; formats in any
    // medium but a global block are skipped.
    for (int n = 0; n < 4096 && formats->Next(1, &f, nullptr) == S_OK; ++n) {
      if (f.tymed != TYMED_HGLOBAL) continue;
      STGMEDIUM medium{};
      if (data->GetData(&f, &medium) != S_OK) continue;
      DataTarget t;
      wchar_t name[256] = {};
      // A length of zero means the format has no registered name, so its number is used instead.
      const int length = GetClipboardFormatNameW(f.cfFormat, name, 256);
      t.name = length > 0 ? WideToAnsi(std::wstring(name, static_cast<std::size_t>(length)))
                          : "CF_" + std::to_string(f.cfFormat);
      if (medium.hGlobal) {
        const BYTE* p = static_cast<const BYTE*>(GlobalLock(medium.hGlobal));
        // The whole block as GlobalSize reports it is copied into the target's own bytes.
        if (p) t.bytes.assign(p, p + GlobalSize(medium.hGlobal));
        GlobalUnlock(medium.hGlobal);
      }
      // The medium is released after copying, so the target keeps nothing but its byte vector.
      ReleaseStgMedium(&medium);
      out.push_back(std::move(t));
    }
    formats->Release();
    return out;
  }
};

}  // namespace

// Opening the simulated desktop always yields a desktop and leaves the error string untouched.
std::unique_ptr<Desktop> OpenDesktop(std::string*) { return std::make_unique<SimDesktop>(); }

}  // namespace platform::sim
