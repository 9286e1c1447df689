/*
 * Runs the steps that come before and around the program's windows. Two checks are meant for main
 * itself and end the start at once when they apply. HandleInformationArguments answers help,
 * version and unknown arguments. HandleCommitArgument starts the executable again in a new session
 * when an argument holds "/commit". DeclareCommandLine and UsageText read one switch table, so the
 * parser and the printed usage always list the same switches. Once settings are loaded,
 * StartupAllowed, AcquireSingleInstance and CloseOlderVersion decide whether the start goes on;
 * the last reaches other windows only through the calls an OlderVersionDesktop carries.
 */
#include "startup.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/snglinst.h>

#include "appconfig.h"
#include "appversion.h"
#include "options.h"
#include "msgbox.h"
#include "platform/window.h"

// The process environment, handed unchanged to the restarted child.
extern char** environ;

const wchar_t kOlderMainFrameClass[] = L"PastiqMainFrame{35F7679D-4441-4728-9159-36A8119613F7}";
const wchar_t kSingleInstanceName[] = L"Pastiq {D8053174-4378-435b-9ED3-48E4BDCBFA05}";
const char kOldVersionQuestion[] =
    "You must close old version of Pastiq before new version can run.  Do you want to close it?";
const char kAlreadyRunningMessage[] = "Another program instance is already running, aborting...";
const char kProductTitle[] = "Pastiq";

namespace {
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive substring search that folds ASCII letters only; other bytes must match exactly.
// Each start position is tried in turn, and the inner loop stops at the end of text, so it never
// reads past the terminator. Example: "x/COMMIT" against "/commit" fails at offset 0; at offset 1
// all seven characters match and it returns true. An empty needle matches any non-empty text, but
// an empty text never matches.
bool ContainsAsciiNoCase(const char* text, const char* needle) {
  const std::size_t n = std::strlen(needle);
  for (; *text; ++text) {
    std::size_t i = 0;
    while (i < n && text[i] && AsciiLower(text[i]) == AsciiLower(needle[i])) ++i;
    if (i == n) return true;
  }
  return false;
}
}  // namespace

bool HasCommitArgument(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && ContainsAsciiNoCase(argv[i], "/commit")) return true;
  return false;
}

bool RestartProgramDetached() {
  // /proc/self/exe names the running file even when its path cannot be read;
  // the child sees its own, which is the same file.
  char name[] = "pastiq";
  // Only a program name, never the parent's arguments: the child sees no "/commit" and so does not
  // restart once more.
  char* const childArgv[] = {name, nullptr};

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // SETSIGMASK is what makes the empty mask above take effect, so signals blocked here are not
  // blocked in the child; SETSID gives the child its own session.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", nullptr, &attr, childArgv, environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself rather than setting errno, which is why rc goes to
  // strerror.
  if (rc != 0) {
    std::fprintf(stderr, "pastiq: cannot start the program again: %s\n", std::strerror(rc));
    return false;
  }
  return true;
}

bool HandleCommitArgument(int argc, const char* const* argv, int* exitCode) {
  if (!HasCommitArgument(argc, argv)) return false;
  const bool started = RestartProgramDetached();
  // True whether or not the child started, since the restart was asked for; only the exit code, 0
  // or 1, tells the two apart.
  if (exitCode) *exitCode = started ? 0 : 1;
  return true;
}

namespace {
struct SwitchSpec {
  const char* name;
  const char* description;
};
// The one list of switches: DeclareCommandLine registers it, UsageText prints it and
// IsDeclaredSwitch accepts it, so an entry added here reaches all three.
const SwitchSpec kSwitches[] = {
    {"startup", "started by the login entry: goes on only while starting at login is on in the options"},
    {"verbose", "makes the toolkit's log verbose"},
};

// Accepts exactly one leading '-' or '/' followed by the whole name, case-sensitive: "-startup"
// and "/startup" pass, while "--startup", "-Startup" and "-startups" do not.
bool IsDeclaredSwitch(const std::string& arg) {
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
  for (const SwitchSpec& s : kSwitches)
    if (arg.compare(1, std::string::npos, s.name) == 0) return true;
  return false;
}
}  // namespace

void DeclareCommandLine(wxCmdLineParser& parser) {
  // Both prefixes, matching what IsDeclaredSwitch accepts.
  parser.SetSwitchChars("-/");
  for (const SwitchSpec& s : kSwitches) parser.AddSwitch(s.name, wxEmptyString, s.description);
}

std::string UsageText() {
  std::string text = "Usage: pastiq";
  for (const SwitchSpec& s : kSwitches) text += std::string(" [-") + s.name + "]";
  text += "\nKeeps a history of the clipboard; it runs in the desktop's notification area.\n\n";
  auto line = [&text](const std::string& name, const std::string& description) {
    // Pads each name to a 12-column field, or to one space when it is longer. "-startup" (8) gets
    // 4 spaces and "-h, --help" (10) gets 2, so the descriptions line up two columns past the
    // field.
    text += "  " + name + std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') + description + "\n";
  };
  for (const SwitchSpec& s : kSwitches) line(std::string("-") + s.name, s.description);
  line("-h, --help", "shows this text and ends");
  line("--version", "shows the version and ends");
  text += "\nA switch may begin with \"/\" instead of \"-\".\n";
  return text;
}

// Help wins over version, and version over errors, whatever the order of the arguments: "pastiq
// --version -h" prints the usage. Otherwise the first argument that is not a declared switch is
// reported, and the rest are not looked at; code stays -1 when nothing applies.
bool HandleInformationArguments(int argc, const char* const* argv, int* exitCode) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    if (argv[i]) args.emplace_back(argv[i]);
  const auto has = [&args](std::initializer_list<const char*> names) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
      return std::any_of(names.begin(), names.end(), [&](const char* name) { return arg == name; });
    });
  };
  int code = -1;
  if (has({"--help", "-h"})) {
    std::fputs(UsageText().c_str(), stdout);
    code = 0;
  } else if (has({"--version"})) {
    std::printf("pastiq %s\n", APP_VERSION_TEXT);
    code = 0;
  } else {
    for (const std::string& arg : args) {
      if (IsDeclaredSwitch(arg)) continue;
      // An empty argument reads '\0' here and is reported as an unexpected argument.
      const bool option = arg[0] == '-' || arg[0] == '/';
      std::fprintf(stderr, "pastiq: %s '%s'\n%s", option ? "unknown option" : "unexpected argument", arg.c_str(),
                   UsageText().c_str());
      code = 2;
      break;
    }
  }
  if (code < 0) return false;
  std::fflush(stdout);
  if (exitCode) *exitCode = code;
  return true;
}

bool StartupAllowed(const wxCmdLineParser& parser) {
  return !parser.Found("startup") || OptionValue<bool>(OPT_AUTO_START, false);
}

wxString GetProgramDirectory() { return AppConfig::GetProgramFolder(); }

bool AcquireSingleInstance(std::unique_ptr<wxSingleInstanceChecker>* checker, const wxString& folder) {
  // Cleared first, so every false or failed return leaves *checker null.
  checker->reset();
  auto lock = std::make_unique<wxSingleInstanceChecker>();
  bool created = false;
  {
    wxLogNull quiet;  // our own line below, not a toolkit error box at the next idle
    // The result is not checked: when the folder is still missing, Create fails and the warning
    // below reports it.
    if (!wxFileName::DirExists(folder)) wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    created = lock->Create(kSingleInstanceName, folder);
    // A lock half made (a full disk) complains again as it goes.
    if (!created) lock.reset();
  }
  if (!created) {
    std::fprintf(stderr, "pastiq: cannot create the single-instance lock in %s\n",
                 static_cast<const char*>(folder.utf8_str()));
    return true;
  }
  if (lock->IsAnotherRunning()) {
    // Said where a start from a script or at login is seen too; the box
    // may wait for nobody.
    std::fprintf(stderr, "pastiq: %s\n", kAlreadyRunningMessage);
    std::fflush(stderr);
    ShowMessageBox(kAlreadyRunningMessage, kProductTitle, wxOK | wxCENTRE);
    return false;
  }
  *checker = std::move(lock);
  return true;
}

// Wraps the platform layer's functions as std::function values; a caller may build an
// OlderVersionDesktop from other calls instead.
OlderVersionDesktop PlatformDesktop() { return {&::FindWindowW, &::IsWindow, &::PostMessageW}; }

bool CloseOlderVersion(const OlderVersionDesktop& desktop) {
  const HWND older = desktop.findWindow(kOlderMainFrameClass, nullptr);
  // A handle that is found but no longer names a window counts as no older version.
  if (!older || !desktop.isWindow(older)) return true;
  if (ShowMessageBox(kOldVersionQuestion, kProductTitle, wxYES_NO) != wxYES) return false;
  // Posted, not sent: the call returns without waiting for the older version to close.
  desktop.postMessage(older, WM_COMMAND, ID_APP_EXIT, 0);
  return true;
}

void StartReadingFonts() {
  // The toolkit's text library is loaded with it; looked up, not linked.
  using FontMapFn = void* (*)();
  // Looked up once per process through the static. When the symbol is absent, fontMap stays null
  // and nothing is called.
  static const auto fontMap = reinterpret_cast<FontMapFn>(dlsym(RTLD_DEFAULT, "pango_cairo_font_map_get_default"));
  if (fontMap) fontMap();
}
