/*
 * Maps the executable path a record came from to an index in one shared 16 x 16 image list.
 * GetIconIndex answers at once from a cache, or queues a new path and schedules one ResolvePending
 * for the whole batch. ResolvePending reads the desktop entries once into a program-to-icon map,
 * loads each icon from a file or the theme, and refreshes the registered windows when a real icon
 * arrives. Index 0 always holds the generic program image, both when the list is first made and
 * after Reset.
 */
#include "sourceicons.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <wx/artprov.h>
#include <wx/bmpbndl.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/module.h>
#include <wx/window.h>

#include "cmn/strconv.h"
#include "desktopentry.h"
#include "imagestrip.h"

namespace {

constexpr int kIconSize = 16;
// An icon file larger than this is not read.
constexpr wxFileOffset kMaxIconFileBytes = 4 * 1024 * 1024;

SourceIcons* g_instance = nullptr;

// The XDG data folders, the most important first.
std::vector<std::string> DataDirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home) {
    dirs.push_back(home);
  } else if (const char* h = std::getenv("HOME")) {
    dirs.push_back(std::string(h) + "/.local/share");
  }
  const char* system = std::getenv("XDG_DATA_DIRS");
  std::string list = system && *system ? system : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t colon = std::min(list.find(':', start), list.size());
    if (colon > start) dirs.push_back(list.substr(start, colon - start));
    start = colon + 1;
  }
  return dirs;
}

// False when the file cannot be opened or is longer than kMaxDesktopEntryBytes. `text` then still
// holds what was read.
bool ReadSmallFile(const wxString& path, std::string& text) {
  std::ifstream in(path.fn_str(), std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return text.size() <= kMaxDesktopEntryBytes;
}

// Images that are already 16 x 16 are used as they are. Any other size is scaled to 16 x 16.
wxBitmap Fit(const wxImage& image) {
  if (!image.IsOk()) return wxBitmap();
  if (image.GetWidth() == kIconSize && image.GetHeight() == kIconSize) return wxBitmap(image);
  return wxBitmap(image.Scale(kIconSize, kIconSize, wxIMAGE_QUALITY_HIGH));
}

wxBitmap LoadIconFile(const wxString& path) {
  const wxFileName name(path);
  // Missing files and files over 4 MiB give an invalid bitmap, which callers treat as no icon.
  if (!name.FileExists() || name.GetSize() > kMaxIconFileBytes) return wxBitmap();
  // SVG is chosen by extension, in any case, and rendered straight at 16 x 16. Other formats go
  // through the loaded image handlers.
  if (name.GetExt().Lower() == "svg") {
    const wxBitmapBundle bundle = wxBitmapBundle::FromSVGFile(path, wxSize(kIconSize, kIconSize));
    return bundle.IsOk() ? bundle.GetBitmap(wxSize(kIconSize, kIconSize)) : wxBitmap();
  }
  wxImage image;
  if (!image.LoadFile(path)) return wxBitmap();
  return Fit(image);
}

wxBitmap LoadThemeIcon(wxString name) {
  // Some entries name a theme icon with its file extension.
  for (const char* ext : {".png", ".svg", ".xpm"}) {
    // Each listed extension is four characters, so "editor.png" becomes "editor".
    if (name.EndsWith(ext)) name.RemoveLast(4);
  }
  if (name.empty()) return wxBitmap();
  const wxBitmap bitmap = wxArtProvider::GetBitmap(wxART_MAKE_ART_ID_FROM_STR(name), wxART_OTHER,
                                                   wxSize(kIconSize, kIconSize));
  return bitmap.IsOk() ? Fit(bitmap.ConvertToImage()) : wxBitmap();
}

// Ties the singleton's end to the toolkit's shut-down. OnInit returns true so start-up goes on.
class SourceIconsModule : public wxModule {
 public:
  bool OnInit() override { return true; }
  void OnExit() override { SourceIcons::Destroy(); }

 private:
  wxDECLARE_DYNAMIC_CLASS(SourceIconsModule);
};

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(SourceIconsModule, wxModule);

SourceIcons& SourceIcons::Get() {
  // Made on first use and kept until Destroy.
  if (!g_instance) g_instance = new SourceIcons;
  return *g_instance;
}

void SourceIcons::Destroy() {
  delete g_instance;
  g_instance = nullptr;
}

wxImageList* SourceIcons::GetImageList() {
  if (!images) {
    // The generic image is added first, so it lands at index 0, which is kGenericImage.
    images = std::make_unique<wxImageList>(kIconSize, kIconSize, true);
    AddGenericImage();
  }
  return images.get();
}

int SourceIcons::GetIconIndex(const wxString& application) {
  // An empty path gets the generic image and is never queued.
  if (application.empty()) return kGenericImage;
  const std::string key = cmn::wx::ToStdString(application);
  const auto found = byApplication.find(key);
  if (found != byApplication.end()) return found->second;
  // The path is cached as generic at once, so asking again before the lookup neither queues it
  // twice nor schedules another call. Example: three new paths met in one paint make one
  // ResolvePending call.
  byApplication.emplace(key, kGenericImage);
  pending.push_back(key);
  if (!resolveQueued) {
    resolveQueued = true;
    CallAfter(&SourceIcons::ResolvePending);
  }
  return kGenericImage;
}

void SourceIcons::AddWindow(wxWindow* window) { windows.push_back(window); }

void SourceIcons::RemoveWindow(wxWindow* window) {
  windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

void SourceIcons::ResolvePending() {
  // The flag is cleared first, so paths asked for after this call queue a new one.
  resolveQueued = false;
  if (pending.empty()) return;
  // Makes sure the image list exists before AddIcon adds to it.
  GetImageList();
  // A broken icon file is no news for the user.
  wxLogNull quiet;
  BuildIndex();
  bool changed = false;
  std::vector<std::string> waiting;
  // Swapping empties the queue before the lookups run.
  waiting.swap(pending);
  for (const std::string& application : waiting) {
    const int index = LookUp(application);
    byApplication[application] = index;
    changed = changed || index != kGenericImage;
  }
  // Windows are refreshed only when at least one path got an image other than the generic one.
  if (!changed) return;
  for (wxWindow* window : windows) window->Refresh();
}

void SourceIcons::Reset() {
  // The windows keep the list itself: only its images go.
  if (images) {
    images->RemoveAll();
    AddGenericImage();
  }
  byApplication.clear();
  byIcon.clear();
  pending.clear();
  iconByProgram.clear();
  indexBuilt = false;
}

void SourceIcons::AddGenericImage() { images->Add(GetStripBitmap(*LoadImageStrip(), IMG_PROGRAM)); }

void SourceIcons::BuildIndex() {
  if (indexBuilt) return;
  indexBuilt = true;
  // The applications folders are searched recursively, and the files are sorted, so the same files
  // always give the same map.
  for (const std::string& dir : DataDirs()) {
    const wxString folder = cmn::wx::FromStdString(dir) + "/applications";
    if (!wxDir::Exists(folder)) continue;
    wxArrayString files;
    wxDir::GetAllFiles(folder, &files, "*.desktop", wxDIR_FILES | wxDIR_DIRS);
    files.Sort();
    for (const wxString& file : files) {
      std::string text;
      DesktopEntry entry;
      if (!ReadSmallFile(file, text) || !ParseDesktopEntry(text, entry)) continue;
      // The first folder that names a program wins, as for the desktop.
      for (const std::string& program : entry.programs) iconByProgram.emplace(program, entry.icon);
    }
  }
}

// The icon named by a desktop entry is tried first. When it fails to load, the theme icon named
// after the program itself is tried.
int SourceIcons::LookUp(const std::string& application) {
  const std::string program = BaseName(application);
  if (program.empty()) return kGenericImage;
  const auto named = iconByProgram.find(program);
  if (named != iconByProgram.end()) {
    const int index = AddIcon(named->second);
    if (index != kGenericImage) return index;
  }
  return AddIcon(program);
}

int SourceIcons::AddIcon(const std::string& icon) {
  // Failures are cached too, as the generic index, so a missing icon is not loaded again.
  const auto known = byIcon.find(icon);
  if (known != byIcon.end()) return known->second;
  const wxString name = cmn::wx::FromStdString(icon);
  // A name starting with "/" is read as a file. Any other name is looked up in the icon theme.
  const wxBitmap bitmap = name.StartsWith("/") ? LoadIconFile(name) : LoadThemeIcon(name);
  int index = bitmap.IsOk() ? images->Add(bitmap) : kGenericImage;
  // A failed add (negative index) falls back to the generic image.
  if (index < 0) index = kGenericImage;
  byIcon.emplace(icon, index);
  return index;
}
