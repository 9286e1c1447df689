// The settings file: load it, save it and load it again.
#include <cstdint>
#include <exception>

#include "appconfig.h"
#include "fuzz_archive.h"
#include "sandbox.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing_sandbox::Enter();
  // Fixes the work area so that SetDefaults gives the same floating rectangle on every run,
  // whatever display the fuzzer runs under.
  AppConfig::SetWorkAreaSource([] { return wxRect(0, 0, 1024, 768); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const wxString path =
      wxString::FromUTF8(testing_fuzz::WriteInput(testing_fuzz::FileBytes(data, size, cmn::kSettingsFileMagic)));
  AppConfig config;
  try {
    config.LoadFile(path);
  } catch (const std::exception&) {
    // An input that does not load is no finding; only the round trip of an input that loads must
    // hold.
    return 0;
  }
  const wxString again = path + ".saved";
  try {
    config.SaveFile(again, ArchiveInfo(APP_VERSION_CODE, 1));
    AppConfig back;
    back.LoadFile(again);
    // A file this record wrote must read back with as many options as it had; any exception aborts
    // too.
    if (back.options.map.size() != config.options.map.size()) std::abort();
  } catch (const std::exception&) {
    std::abort();
  }
  return 0;
}
