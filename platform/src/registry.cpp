/*
 * Emulates a narrow part of the registry API in which the current user's Run key is the only key
 * that holds values, and those values are kept as desktop entry files in the user's autostart
 * folder. RegOpenKeyExW records each handle it gives out in a locked table, together with the
 * root, whether the key is Run, and the access asked for. The predefined roots need no opening,
 * and RegCloseKey removes only table entries. RegSetValueExW checks the handle, the access and the
 * value name, splits the REG_SZ command line into arguments, and rewrites them as an Exec line. It
 * writes the entry through a temporary file and a rename, and RegDeleteValueW unlinks the same
 * file name.
 */
#include "platform/registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/clipformats.h"

namespace {

enum class Root { kCurrentUser, kLocalMachine, kOther };

// What a handle stands for. Lookup hands out copies, so a caller changing its copy does not change
// the table.
struct Key {
  Root root = Root::kOther;
  bool isRun = false;  // the Run key itself, not its root
  // The samDesired given to RegOpenKeyExW, tested bit by bit for KEY_SET_VALUE; the predefined
  // roots carry KEY_ALL_ACCESS.
  REGSAM access = 0;
};

// A handle table shared by all threads, with lock guarding both open and next. next is the value
// the next handle gets; it only grows, by 4 per open, so a closed handle's value is not handed out
// again.
struct KeyTable {
  std::mutex lock;
  std::unordered_map<HKEY, Key> open;
  ULONG_PTR next = 0x1000;
};

KeyTable& Keys() {
  static KeyTable table;
  return table;
}

// Compared against the whole subkey path without regard to case; a path written any other way, for
// example with a trailing backslash, is not found.
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr DWORD kMaxValueBytes = 64 * 1024;

// Fills out for the four predefined roots and reports whether hKey was one of them. They are
// answered before the table is searched, so they need no opening.
bool IsPredefined(HKEY h, Key& out) {
  if (h == HKEY_CURRENT_USER)
    out = Key{Root::kCurrentUser, false, KEY_ALL_ACCESS};
  else if (h == HKEY_LOCAL_MACHINE)
    out = Key{Root::kLocalMachine, false, KEY_ALL_ACCESS};
  else if (h == HKEY_CLASSES_ROOT || h == HKEY_USERS)
    out = Key{Root::kOther, false, KEY_ALL_ACCESS};
  else
    return false;
  return true;
}

bool Lookup(HKEY h, Key& out) {
  if (IsPredefined(h, out)) return true;
  KeyTable& t = Keys();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.open.find(h);
  if (it == t.open.end()) return false;
  out = it->second;
  return true;
}

// Compares with towlower one character at a time and is equal only when both strings end at the
// same place, so "run" matches "RUN" but "Run" does not match "Runs".
bool EqualNoCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
  return *a == *b;
}

bool IsControl(wchar_t c) { return c < 0x20 || c == 0x7F; }

// UTF-8 of a wide text; false for a value that is no Unicode character
// (refused here, where the encoder would put U+FFFD in its place).
bool ToUtf8(const std::wstring& in, std::string& out) {
  out.clear();
  for (wchar_t wc : in) {
    const unsigned long c = static_cast<unsigned long>(wc);
    // Surrogate halves and values past U+10FFFF are refused, so one bad unit fails the whole text.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    platform::AppendUtf8(out, static_cast<char32_t>(c));
  }
  return true;
}

// The value name as a file name: no folder separators, nothing hidden.
bool EntryName(LPCWSTR valueName, std::string& out) {
  if (!valueName || !*valueName) return false;
  const std::wstring name(valueName);
  // The leading-dot test also covers "." and "..", and keeps the entry from being a hidden file.
  // The limit of 255 counts wide characters, not UTF-8 bytes.
  if (name.size() > 255 || name == L"." || name == L".." || name[0] == L'.') return false;
  // Slash is the only separator refused; a backslash stays part of the file name.
  for (wchar_t c : name)
    if (c == L'/' || IsControl(c)) return false;
  return ToUtf8(name, out);
}

// Splits a command line the way the program's command line is split:
// blanks separate arguments, double quotes group, 2n backslashes before a
// quote are n backslashes, 2n+1 are n and a literal quote.
std::vector<std::wstring> SplitCommandLine(const std::wstring& s) {
  std::vector<std::wstring> args;
  size_t i = 0;
  const size_t n = s.size();
  for (;;) {
    while (i < n && (s[i] == L' ' || s[i] == L'\t')) ++i;
    if (i >= n) break;
    std::wstring arg;
    bool quoted = false;
    while (i < n) {
      const wchar_t c = s[i];
      if (!quoted && (c == L' ' || c == L'\t')) break;
      if (c == L'\\') {
        size_t j = i;
        while (j < n && s[j] == L'\\') ++j;
        // k is the length of the backslash run; only a quote right after the run changes how it is
        // read. Three backslashes and a quote give one backslash and a literal quote; four give
        // two backslashes, and the quote then opens or closes quoting.
        const size_t k = j - i;
        if (j < n && s[j] == L'"') {
          arg.append(k / 2, L'\\');
          if (k % 2) {
            arg += L'"';
            i = j + 1;
          } else {
            i = j;
          }
        } else {
          arg.append(k, L'\\');
          i = j;
        }
        continue;
      }
      if (c == L'"') {
        // Inside quotes, a doubled quote gives one literal quote and quoting stays on.
        if (quoted && i + 1 < n && s[i + 1] == L'"') {
          arg += L'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    // A lone pair of quotes yields an empty argument here; RegSetValueExW refuses it only when it
    // comes first.
    args.push_back(arg);
  }
  return args;
}

// One argument of an Exec line: quoted when it holds a reserved character,
// with ", `, $ and \ escaped inside the quotes and % written as %%.
std::wstring ExecArgument(const std::wstring& arg) {
  static const wchar_t kReserved[] = L" \t\n\"'\\><~|&;$*?#()`";
  // An empty argument is quoted so it survives as one argument, written as "".
  bool quote = arg.empty();
  for (wchar_t c : arg)
    if (std::wcschr(kReserved, c)) quote = true;
  std::wstring out;
  if (quote) out += L'"';
  for (wchar_t c : arg) {
    // Doubled whether or not the argument is quoted: 50% becomes 50%%, and a$b becomes "a\$b".
    if (c == L'%') {
      out += L"%%";
      continue;
    }
    if (quote && (c == L'"' || c == L'`' || c == L'$' || c == L'\\')) out += L'\\';
    out += c;
  }
  if (quote) out += L'"';
  return out;
}

// A desktop entry string value: its backslashes escaped once more.
std::wstring EscapeValue(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s) {
    // Applied after ExecArgument, so its escaping backslash is doubled again: "a\$b" is stored as
    // "a\\$b".
    if (c == L'\\') out += L'\\';
    out += c;
  }
  return out;
}

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only when it is absolute; otherwise HOME is used, then the user's
  // password entry. An empty result means no folder, and callers treat that as failure.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return std::string();
  return std::string(home) + "/.config";
}

std::string AutostartFolder() {
  const std::string base = ConfigHome();
  return base.empty() ? std::string() : base + "/autostart";
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  // The search starts at 1 so that the leading slash of an absolute path yields no empty prefix.
  // Each prefix up to a slash is made, then the whole path once find returns npos: /h/u/a makes
  // /h, /h/u and /h/u/a.
  for (size_t pos = 1;; ++pos) {
    pos = path.find('/', pos);
    const std::string part = path.substr(0, pos);
    // New folders get mode 0700. EEXIST is accepted for any part, even one that exists as a file;
    // the final stat catches that case.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) break;
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

LSTATUS FromErrno(int e) {
  return (e == EACCES || e == EPERM || e == EROFS) ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
}

// Writes through a temporary file and a rename, so a reader never sees half
// an entry.
LSTATUS WriteFileAtomically(const std::string& folder, const std::string& name, const std::string& content) {
  if (!MakeFolders(folder)) return FromErrno(errno);
  // The temporary file lives in the target folder, so the rename stays on one file system, and its
  // name starts with a dot. mkstemp replaces the six X characters in place.
  std::string tmpl = folder + "/." + name + ".XXXXXX";
  const int fd = ::mkstemp(&tmpl[0]);
  if (fd < 0) return FromErrno(errno);
  size_t done = 0;
  bool ok = true;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    // An interrupted write is retried; a zero return counts as failure so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  int err = errno;
  // The mode is set to 0644 before the rename, and fsync puts the data on disk before the name
  // appears.
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  if (!ok) err = errno;
  // A close failure is reported only when nothing failed before it, so the first error is the one
  // returned.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmpl.c_str(), (folder + "/" + name).c_str()) != 0) {
    ok = false;
    err = errno;
  }
  // On any failure the temporary file is removed, and an entry already under the final name is
  // left as it was.
  if (!ok) {
    ::unlink(tmpl.c_str());
    return FromErrno(err);
  }
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  Key parent;
  if (!Lookup(hKey, parent)) return ERROR_INVALID_HANDLE;
  // The new key inherits the root and the Run flag, and takes the access asked for now. With no
  // subkey it is another handle to the parent's key.
  Key key{parent.root, parent.isRun, samDesired};
  if (lpSubKey && *lpSubKey) {
    // A subkey opens only from the current user or local machine roots, only when it is exactly
    // the Run path, and never below Run itself.
    if (parent.isRun || parent.root == Root::kOther || !EqualNoCase(lpSubKey, kRunKey)) return ERROR_FILE_NOT_FOUND;
    key.isRun = true;
  }
  KeyTable& t = Keys();
  std::lock_guard<std::mutex> g(t.lock);
  // The handle value is taken and advanced under the lock, so two threads cannot get the same one.
  HKEY handle = reinterpret_cast<HKEY>(t.next);
  t.next += 4;
  t.open[handle] = key;
  *phkResult = handle;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  Key unused;
  // Closing a predefined root succeeds and changes nothing. Closing a table handle a second time
  // fails.
  if (IsPredefined(hKey, unused)) return ERROR_SUCCESS;
  KeyTable& t = Keys();
  std::lock_guard<std::mutex> g(t.lock);
  return t.open.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  Key key;
  if (!Lookup(hKey, key)) return ERROR_INVALID_HANDLE;
  // Access is checked before the key, so a handle without KEY_SET_VALUE gets ERROR_ACCESS_DENIED
  // for any key.
  if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Only the current user's Run key holds values.
  if (!key.isRun || key.root != Root::kCurrentUser) return ERROR_FILE_NOT_FOUND;
  std::string name;
  // A name that cannot be a file name cannot have been stored, so it reads as a missing value.
  if (!EntryName(lpValueName, name)) return ERROR_FILE_NOT_FOUND;
  const std::string folder = AutostartFolder();
  if (folder.empty()) return ERROR_FILE_NOT_FOUND;
  if (::unlink((folder + "/" + name + ".desktop").c_str()) != 0)
    return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : FromErrno(errno);
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  Key key;
  if (!Lookup(hKey, key)) return ERROR_INVALID_HANDLE;
  if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Unlike RegDeleteValueW, a key that holds no values refuses the write as access denied; this
  // includes the local machine's Run key.
  if (!key.isRun || key.root != Root::kCurrentUser) return ERROR_ACCESS_DENIED;
  // Only REG_SZ is stored. A null lpData is allowed only with cbData 0, and that case then fails
  // below as an empty command.
  if (dwType != REG_SZ || (!lpData && cbData) || cbData > kMaxValueBytes) return ERROR_INVALID_PARAMETER;
  std::string name;
  if (!EntryName(lpValueName, name)) return ERROR_INVALID_PARAMETER;

  // One extra zero unit guarantees a terminator even when lpData has none, and a trailing odd byte
  // is dropped. With 2-byte units, cbData 7 copies 3 units into 4 slots.
  std::vector<WCHAR> chars(cbData / sizeof(WCHAR) + 1, 0);
  if (cbData) std::memcpy(chars.data(), lpData, cbData / sizeof(WCHAR) * sizeof(WCHAR));
  const std::wstring command(chars.data());  // ends at the first NUL
  for (wchar_t c : command)
    if (IsControl(c)) return ERROR_INVALID_PARAMETER;  // no Exec line can hold it
  const std::vector<std::wstring> args = SplitCommandLine(command);
  // An empty program name, as from a command that is only a pair of quotes, cannot start anything.
  if (args.empty() || args[0].empty()) return ERROR_INVALID_PARAMETER;

  std::wstring exec;
  for (const std::wstring& a : args) {
    if (!exec.empty()) exec += L' ';
    exec += ExecArgument(a);
  }
  std::string execUtf8, nameUtf8;
  // Name= carries the original value name, escaped the same way, not the file name derived from
  // it.
  if (!ToUtf8(EscapeValue(exec), execUtf8) || !ToUtf8(EscapeValue(std::wstring(lpValueName)), nameUtf8))
    return ERROR_INVALID_PARAMETER;
  const std::string content = "[Desktop Entry]\nType=Application\nName=" + nameUtf8 + "\nExec=" + execUtf8 + "\n";
  const std::string folder = AutostartFolder();
  // With no folder known the write is refused as access denied, where RegDeleteValueW reports the
  // value as missing.
  if (folder.empty()) return ERROR_ACCESS_DENIED;
  return WriteFileAtomically(folder, name + ".desktop", content);
}
