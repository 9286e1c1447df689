#pragma once
// What a history file the program wrote holds, read as its next start reads
// it. Header only; needs the core.
#include <filesystem>
#include <string>
#include <vector>

#include <wx/string.h>

#include "pq/history.h"
#include "pq/record.h"

namespace ui_test {

// The main list's texts, front first; empty when the file does not load.
inline std::vector<std::string> SavedMainTexts(const std::filesystem::path& file) {
  std::vector<std::string> texts;
  try {
    pq::History history;
    history.Load(wxString::FromUTF8(file.string()));
    for (const pq::RecordPtr& r : history.GetMainList()->GetRecords()) texts.push_back(r->text);
  } catch (...) {
  }
  return texts;
}

}  // namespace ui_test
