/*
 * Implements the settings record and its helpers: defaults, loading from and saving to the
 * per-user data folder through the archive file helpers, trusted-client matching, the send-to host
 * list, the run-at-login entry, and the installed record with its typed option access. Load resets
 * to defaults before it reads and again after a failed read, so a half-read file never leaves
 * mixed values. unreadFile links Load to SaveFile: a file that Load could not read or set aside is
 * set aside by the first save to that path. The work-area and resolver seams and the resolved-name
 * cache share g_seamLock.
 */
#include "appconfig.h"

#include <chrono>
#include <climits>
#include <map>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/socket.h>

#include "cmn/strconv.h"
#include "platform/registry.h"

namespace {

// The work area for the default floating rectangle when there is no display.
const wxRect kFallbackWorkArea(0, 0, 1024, 768);
// A bool the settings file carries that nothing reads.
constexpr int kUnnamedBoolOption = 27;

// The run-at-login key, opened under both HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER by
// UpdateAutoStart.
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRunValueName[] = L"Pastiq";

// Guards g_workArea, g_resolver, g_resolveLifetime and g_resolved, but not g_config.
std::mutex g_seamLock;
std::function<wxRect()> g_workArea;
TrustedClient::Resolver g_resolver;

// Names resolved lately, so that a connection does not wait for the name
// service once per trusted entry. Guarded by g_seamLock.
struct ResolvedName {
  bool resolved;
  wxString address;
  std::chrono::steady_clock::time_point expires;
};
// When the cache already holds this many names, the next store clears the whole map before it
// adds, so the cache never grows past 256 entries.
constexpr std::size_t kMaxResolvedNames = 256;
// A lifetime of zero or less turns caching off: Resolve then stores nothing.
std::chrono::milliseconds g_resolveLifetime = TrustedClient::kResolveLifetime;
std::map<wxString, ResolvedName> g_resolved;
AppConfig* g_config = nullptr;

// The primary display without the panels along its edges.
wxRect PrimaryWorkArea() {
  {
    std::lock_guard<std::mutex> guard(g_seamLock);
    // The source runs while g_seamLock is held, so it must not call SetWorkAreaSource or
    // SetResolver.
    if (g_workArea) return g_workArea();
  }
  // The instance may be a console application: ask it as one, never as wxApp.
  const wxAppConsole* app = wxAppConsole::GetInstance();
  // A default wxDisplay is display 0, the primary one; its client area leaves out the panels. A
  // console instance or a system with no display gets the fallback.
  if (app && app->IsGUI() && wxDisplay::GetCount() > 0) return wxDisplay().GetClientArea();
  return kFallbackWorkArea;
}

bool ToolkitResolve(const wxString& name, wxString& address) {
  wxIPV4address a;
  if (!a.Hostname(name)) return false;
  address = a.IPAddress();
  return true;
}

// An empty name never resolves and is never cached. An unexpired entry answers at once, and that
// includes a name that failed to resolve. The resolver is copied under the lock and then called
// outside it, so two threads may both look up one name; the later store wins.
bool Resolve(const wxString& name, wxString& address) {
  if (name.empty()) return false;
  TrustedClient::Resolver r;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> guard(g_seamLock);
    auto it = g_resolved.find(name);
    if (it != g_resolved.end() && it->second.expires > now) {
      if (it->second.resolved) address = it->second.address;
      return it->second.resolved;
    }
    r = g_resolver;
  }
  // Outside the lock: a lookup may take the name service's time.
  wxString found;
  const bool resolved = r ? r(name, found) : ToolkitResolve(name, found);
  {
    std::lock_guard<std::mutex> guard(g_seamLock);
    // Clearing the whole map is the only eviction. Expired entries otherwise stay until they are
    // overwritten or a clear happens.
    if (g_resolved.size() >= kMaxResolvedNames) g_resolved.clear();
    // The expiry counts from the time taken before the lookup, not from when the answer arrived.
    if (g_resolveLifetime.count() > 0) g_resolved[name] = {resolved, found, now + g_resolveLifetime};
  }
  if (resolved) address = found;
  return resolved;
}

wxString FromEnv(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and an empty one both give an empty string.
  return v ? wxString(v, *wxConvFileName) : wxString();
}

// The running program file, from the kernel's own link to it.
bool ProgramPath(wxString& out) {
  char buf[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  // readlink writes no terminator, and a result that fills PATH_MAX may be cut short, so that
  // result counts as failure. buf has one extra byte for the terminator.
  if (n <= 0 || n >= PATH_MAX) return false;
  buf[n] = '\0';
  out = wxString(buf, *wxConvFileName);
  return !out.empty();
}

}  // namespace

// ---------------------------------------------------------------- clients

TrustedClient::TrustedClient(const wxString& h, const wxString& u, const wxString& l)
    : host(cmn::wx::ToStdString(h)), user(cmn::wx::ToStdString(u)), list(cmn::wx::ToStdString(l)) {}

wxString TrustedClient::GetHost() const { return cmn::wx::FromStdString(host); }
wxString TrustedClient::GetUser() const { return cmn::wx::FromStdString(user); }
wxString TrustedClient::GetList() const { return cmn::wx::FromStdString(list); }

bool TrustedClient::IsHost(const wxString& peer, const wxString& sender) const {
  const wxString mine = GetHost();
  if (mine.empty()) return false;
  wxString peerAddress, myAddress;
  const bool peerResolved = Resolve(peer, peerAddress);
  const bool mineResolved = Resolve(mine, myAddress);
  const bool hostMatches = (peerResolved && mineResolved) ? peerAddress == myAddress : peer == mine;
  if (!hostMatches) return false;
  // The sender is compared as exact text.
  return user.empty() || GetUser() == sender;
}

void TrustedClient::SetResolver(Resolver resolver, std::chrono::milliseconds lifetime) {
  std::lock_guard<std::mutex> guard(g_seamLock);
  g_resolver = std::move(resolver);
  g_resolveLifetime = lifetime;
  // The cache is cleared so that no answer from the previous resolver is served after the switch.
  g_resolved.clear();
}

// The first match in the user's order wins. When nothing matches, out is left untouched and false
// is returned.
bool TrustedClientList::FindByHost(const wxString& peer, const wxString& user, TrustedClient& out) const {
  for (const TrustedClient& c : *this) {
    if (c.IsHost(peer, user)) {
      out = c;
      return true;
    }
  }
  return false;
}

NetworkAddress::NetworkAddress(const wxString& h, int p) : host(cmn::wx::ToStdString(h)), port(p) {}

wxString NetworkAddress::GetHost() const { return cmn::wx::FromStdString(host); }

// ---------------------------------------------------------------- record

AppConfig::AppConfig() { SetDefaults(); }

AppConfig::~AppConfig() = default;

// Only the fields the file carries, plus autoSendHosts and firstRun, are reset here. unreadable,
// keptAs and unreadFile are left alone, and Load resets the first two itself.
void AppConfig::SetDefaults() {
  reservedText1.clear();
  reservedText2.clear();
  reservedText3.clear();
  options.Clear();
  {
    // Other threads read the clients through GetTrustedClients, so the clients are cleared under
    // the same lock.
    wxCriticalSectionLocker guard(lock);
    trustedClients.clear();
  }
  sendToHosts.clear();
  autoSendHosts.clear();
  reservedNumber = 0;
  reservedFlag = false;
  firstRun = true;
  configVersion = APP_VERSION_CODE;

  cmn::option<int>& o = options;
  o.Set(OPT_POPUP_SHORTCUT, true);
  o.Set(OPT_POPUP_SHORTCUT_WIN, true);
  o.Set(OPT_POPUP_SHORTCUT_CTRL, false);
  o.Set(OPT_POPUP_SHORTCUT_ALT, false);
  o.Set(OPT_SHORTCUT_KEY, 'V');
  o.Set(OPT_FLOATING_KEYS, true);
  o.Set(OPT_FLOATING_KEYS_WIN, true);
  o.Set(OPT_FLOATING_KEYS_CTRL, false);
  o.Set(OPT_FLOATING_KEYS_ALT, false);
  // Near the top right corner, inside the work area: never over a panel,
  // where it would hide the notification area's icons.
  const wxRect work = PrimaryWorkArea();
  // With the 1024 x 768 fallback, GetRight() is 1023, so x = 1023 + 1 - 155 = 869 and y = 5. The
  // 150-wide rectangle ends 5 pixels inside the right edge.
  o.Set(OPT_FLOATING_RECT, wxRect(work.GetRight() + 1 - 155, work.GetTop() + 5, 150, 300));
  o.Set(OPT_POPUP_SIZE, wxSize(150, 300));
  o.Set(OPT_MENU_WINDOW_SIZE, wxSize(150, 300));
  o.Set(OPT_MAIN_FRAME_RECT, wxRect(-1, -1, -1, -1));
  o.Set(OPT_FLOATING_TAB, 0);
  o.Set(OPT_POPUP_TAB, 0);
  o.Set(OPT_MENU_WINDOW_TAB, 0);
  o.Set(OPT_MAIN_FRAME_TAB, 0);
  o.Set(OPT_FLOATING_SHOWN, true);
  o.Set(OPT_RECEIVE_ENABLED, false);
  o.Set(OPT_RECORDING, true);
  o.Set(OPT_AUTO_START, true);
  o.Set(OPT_CHECK_VERSION, false);
  o.Set(OPT_RECEIVER_PORT, 45689);
  o.Set(OPT_REJOIN_VIEWER, true);
  o.Set(OPT_REJOIN_INTERVAL, 10000);
  // Setting this bool keeps it in every saved file, though nothing reads it.
  o.Set(kUnnamedBoolOption, false);
  o.Set(OPT_NOTIFIED_VERSION, APP_VERSION_CODE);
  o.Set(OPT_MULTIPASTE_AT_ONCE, true);
  o.Set(OPT_RECORD_FORMAT_BASE + 5, false);  // bitmap
  o.Set(OPT_RECORD_FORMAT_BASE + 8, true);   // CSV
  o.Set(OPT_RECORD_FORMAT_BASE + 6, false);  // metafile
  o.Set(OPT_RECORD_FORMAT_BASE + 4, true);   // HTML
  o.Set(OPT_RECORD_FORMAT_BASE + 2, true);   // locale
  o.Set(OPT_RECORD_FORMAT_BASE + 1, true);   // plain text
  o.Set(OPT_RECORD_FORMAT_BASE + 3, true);   // RTF
  o.Set(OPT_RECORD_FORMAT_BASE + 7, false);  // embedded object
}

bool AppConfig::Load() {
  // The run-at-login entry is rewritten first, even when the folder cannot be made.
  UpdateAutoStart();
  const wxString folder = GetFolder();
  {
    wxLogNull quiet;
    // wxLogNull keeps the toolkit from logging a failed check or Mkdir. On failure, the function
    // returns before SetDefaults, so the record stays as it was.
    if (!wxFileName::DirExists(folder) && !wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL)) return false;
  }
  SetDefaults();
  unreadable = false;
  keptAs.clear();
  const wxString path = GetFilePath();
  // A missing file leaves the defaults, firstRun true and unreadable false, and still returns
  // true.
  if (wxFileName::FileExists(path)) {
    try {
      // A throwing read may already have filled part of the record, hence the second SetDefaults.
      // catch (...) also covers bad_archive and archive_too_large.
      LoadFile(path);
      firstRun = false;
    } catch (...) {
      // A damaged or foreign file: the defaults. The file is kept aside now,
      // so the user can be told where; failing that, before the next save
      // replaces it.
      SetDefaults();
      unreadable = true;
      // unreadFile is recorded before SetAside so that, if SetAside fails, SaveFile makes the copy
      // before anything replaces the file.
      unreadFile = path;
      try {
        keptAs = cmn::SetAside(path);
        unreadFile.clear();
      } catch (const cmn::save_error&) {
      }
    }
  }
  return true;
}

// The record is not reset here, so values the file does not carry keep what the caller left.
// unreadFile is cleared only when the read did not throw.
void AppConfig::LoadFile(const wxString& path, std::uint64_t budget) {
  cmn::LoadArchiveFile(path, cmn::kSettingsFileMagic, *this, budget);
  if (unreadFile == path) unreadFile.clear();  // read after all
}

bool AppConfig::SaveFile(const wxString& path, const ArchiveInfo& info) {
  // A set-aside copy is made only when this path is the file Load could not read and that file
  // still exists. A save_error from SetAside propagates, so nothing is written and the old file
  // stays.
  if (!unreadFile.empty() && unreadFile == path && wxFileName::FileExists(path)) {
    keptAs = cmn::SetAside(path);
    unreadFile.clear();
  }
  return cmn::SaveArchiveFile(path, cmn::kSettingsFileMagic, info, *this);
}

wxString AppConfig::GetFolder() {
  const wxString own = FromEnv("PASTIQ_DATA_DIR");
  if (!own.empty()) return own;
  const wxString xdg = FromEnv("XDG_DATA_HOME");
  // XDG_DATA_HOME counts only when it is absolute. For example, "data" is ignored and the
  // ~/.local/share path is used. PASTIQ_DATA_DIR is taken as it stands.
  if (xdg.StartsWith("/")) return xdg + "/pastiq";
  wxString home = FromEnv("HOME");
  // An empty or unset HOME falls back to the toolkit's home folder.
  if (home.empty()) home = wxGetHomeDir();
  return home + "/.local/share/pastiq";
}

wxString AppConfig::GetFilePath() { return GetFolder() + "/" + kFileName; }

wxString AppConfig::GetProgramFolder() {
  wxString path;
  // Returns an empty string when the program path cannot be read.
  if (!ProgramPath(path)) return wxString();
  return wxFileName(path).GetPath();
}

void AppConfig::AddOptionObserver(const int& id, cmn::option<int>::observer* o) { options.AddObserver(id, o); }

void AppConfig::GetTrustedClients(TrustedClientList& out) const {
  wxCriticalSectionLocker guard(lock);
  out = trustedClients;
}

void AppConfig::SetTrustedClients(const TrustedClientList& in) {
  // The guard is declared after copy, so it is released first. The old list, now in copy, is then
  // freed outside the lock.
  TrustedClientList copy(in);  // copied outside the lock
  wxCriticalSectionLocker guard(lock);
  trustedClients.swap(copy);
}

NetworkAddress* AppConfig::GetHost(std::size_t i) { return i < sendToHosts.size() ? &sendToHosts[i] : nullptr; }

// A full list and an exact duplicate of host text and port are both ignored silently. The host is
// converted first, so the comparison is between the stored strings.
void AppConfig::AddHost(const wxString& host, int port) {
  if (sendToHosts.size() >= kMaxSendToHosts) return;
  NetworkAddress address(host, port);
  for (const NetworkAddress& a : sendToHosts)
    if (a.host == address.host && a.port == address.port) return;
  sendToHosts.push_back(address);
}

std::wstring AppConfig::AutoStartCommand(const std::wstring& programPath) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : programPath) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are doubled, plus one for the quote itself.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      // Backslashes that are not before a quote stay as they are.
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // they stand before the closing quote
  out += L"\" -startup";
  return out;
}

void AppConfig::UpdateAutoStart() {
  wxString path;
  // Without a program path, no entry is touched.
  if (!ProgramPath(path)) return;
  const std::wstring data = AutoStartCommand(path.ToStdWstring());

  HKEY machine = nullptr;
  // The result of the delete is ignored. When the machine key cannot be opened for writing, only
  // the user entry is handled.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ | KEY_WRITE, &machine) == ERROR_SUCCESS)
    RegDeleteValueW(machine, kRunValueName);
  else
    machine = nullptr;

  HKEY user = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ | KEY_WRITE, &user) == ERROR_SUCCESS) {
    bool closed = true;
    // The user value is written only after the machine key, if one was opened, has closed
    // successfully.
    if (machine) {
      closed = RegCloseKey(machine) == ERROR_SUCCESS;
      if (closed) machine = nullptr;
    }
    // The size is in bytes and includes the terminating NUL.
    if (closed)
      RegSetValueExW(user, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                     static_cast<DWORD>((data.size() + 1) * sizeof(WCHAR)));
  } else {
    user = nullptr;
  }
  if (user) RegCloseKey(user);
  if (machine) RegCloseKey(machine);
}

void AppConfig::SetWorkAreaSource(std::function<wxRect()> source) {
  std::lock_guard<std::mutex> guard(g_seamLock);
  // An empty function makes PrimaryWorkArea ask the display again.
  g_workArea = std::move(source);
}

// ---------------------------------------------------------------- access

void SetAppConfig(AppConfig* config) { g_config = config; }

AppConfig* FindAppConfig() { return g_config; }

AppConfig& GetAppConfig() {
  if (!g_config) throw std::logic_error("no settings record installed");
  return *g_config;
}

// With no record installed, adding or removing an observer does nothing.
void AddOptionObserver(int id, cmn::option<int>::observer* o) {
  if (g_config) g_config->AddOptionObserver(id, o);
}

void RemoveOptionObserver(int id, cmn::option<int>::observer* o) {
  if (g_config) g_config->options.RemoveObserver(id, o);
}

namespace {
// Maps a type to the one option of that type, for the id-less GetOption and SetOption. Only char
// and wxString have one, so any other type fails to compile there.
template <class T>
struct SoleOption;
template <>
struct SoleOption<char> {
  static constexpr int id = OPT_SHORTCUT_KEY;
};
template <>
struct SoleOption<wxString> {
  static constexpr int id = OPT_MULTIPASTE_TEXT;
};
}  // namespace

// out receives def both when no record is installed and when the option is absent. The return
// value tells whether the option was found.
template <class T>
bool GetOption(int id, T& out, const T& def) {
  T value = def;
  if (g_config && g_config->options.Get(id, value)) {
    out = value;
    return true;
  }
  out = def;
  return false;
}

template <class T>
T OptionValue(int id, const T& def) {
  // The found flag is dropped, so an absent option and one stored with the default value look the
  // same.
  T out = def;
  GetOption(id, out, def);
  return out;
}

template <class T>
void SetOption(int id, const T& v) {
  if (g_config) g_config->options.Set(id, v);
}

template <class T>
bool GetOption(T& out, const T& def) {
  return GetOption(SoleOption<T>::id, out, def);
}

template <class T>
void SetOption(const T& v) {
  SetOption(SoleOption<T>::id, v);
}

// The templates are defined only in this file, so they are instantiated here for other translation
// units. Any other type fails to link.
#define PASTIQ_OPTION_ACCESS(T)                              \
  template bool GetOption<T>(int, T&, const T&);             \
  template T OptionValue<T>(int, const T&);                  \
  template void SetOption<T>(int, const T&);
PASTIQ_OPTION_ACCESS(bool)
PASTIQ_OPTION_ACCESS(char)
PASTIQ_OPTION_ACCESS(int)
PASTIQ_OPTION_ACCESS(unsigned long)
PASTIQ_OPTION_ACCESS(wxSize)
PASTIQ_OPTION_ACCESS(wxRect)
PASTIQ_OPTION_ACCESS(wxString)
#undef PASTIQ_OPTION_ACCESS
template bool GetOption<char>(char&, const char&);
template bool GetOption<wxString>(wxString&, const wxString&);
template void SetOption<wxString>(const wxString&);
template void SetOption<char>(const char&);
