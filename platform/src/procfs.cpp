// Processes and their mapped files as /proc reports them.
#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/clipformats.h"

// Paths are bytes, UTF-8 by convention; anything else becomes U+FFFD
// (Utf8ToWide).
namespace platform {
namespace {

// Returns the link's target as raw bytes, with no terminator added. Returns empty when the link
// cannot be read. A target longer than 4095 bytes comes back cut to 4095 bytes.
std::string Link(const char* path) {
  char buf[4096];
  ssize_t n = readlink(path, buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<std::size_t>(n));
}

// A whole small /proc file, read with plain calls: these are read once per
// process and capture, so no stream is built for them.
bool ReadSmall(const char* path, std::string* out) {
  // Only one read of at most 4096 bytes is made, so anything past that is dropped. An empty or
  // unreadable file gives false.
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return false;
  out->assign(buf, static_cast<std::size_t>(n));
  return true;
}

// Parent pid and thread count from /proc/PID/stat (fields 4 and 20; the
// command name before them may hold spaces and parentheses).
bool ReadStat(const char* path, ProcessInfo* p) {
  std::string line;
  if (!ReadSmall(path, &line)) return false;
  // The last ')' is searched for because the command name may itself hold ')'. The fields from the
  // state (field 3) on follow it.
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  const char* c = line.c_str() + close + 1;
  // Each turn skips spaces, parses one field and steps past it. The state letter parses as 0 and
  // is not kept. A line that ends before field 20 leaves the later values as they were.
  for (int field = 3; field <= 20 && *c; ++field) {
    while (*c == ' ') ++c;
    char* end = nullptr;
    unsigned long v = std::strtoul(c, &end, 10);
    if (field == 4) p->parentPid = static_cast<DWORD>(v);
    if (field == 20) p->threadCount = static_cast<DWORD>(v);
    while (*c && *c != ' ') ++c;
  }
  return true;
}

// An empty name is not a number. For example, "1234" passes and "self" or "." fails.
bool AllDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// One local socket as the kernel's diagnostics tell it.
struct UnixSocket {
  std::string address;  // empty for none; an abstract one starts with a NUL
  unsigned peer = 0;    // the inode of the other end; 0 for none
};

// Every local socket of the system by inode; false when the diagnostics
// cannot be read. Bounded in sockets and time.
bool UnixSockets(std::map<unsigned, UnixSocket>* out) {
  // The cap is checked once per received batch, so the map may go a little past it before the loop
  // stops.
  constexpr std::size_t kMaxSockets = 1 << 20;
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  // This gives a one-second receive timeout. A recv that times out returns -1, which ends the dump
  // as a failure.
  timeval limit{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  // All socket states are asked for. The reply also carries each socket's bound name and its
  // peer's inode.
  ask.request.udiag_states = ~0u;
  ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
  if (send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
    close(fd);
    return false;
  }
  // The buffer is aligned so that the netlink headers in it can be read in place.
  alignas(nlmsghdr) char buf[32768];
  bool done = false, ok = true;
  while (!done && ok && out->size() < kMaxSockets) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ok = false;
      break;
    }
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      // An error message, or one too short for a socket record, ends the whole read with false.
      if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) {
        ok = false;
        break;
      }
      const auto* msg = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
      // The entry is made even when no attribute follows, leaving an empty address and peer 0.
      UnixSocket& s = (*out)[msg->udiag_ino];
      // The attributes follow the fixed record within this message's length.
      int attrLeft = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
      for (auto* a = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(msg) + 1); RTA_OK(a, attrLeft);
           a = RTA_NEXT(a, attrLeft)) {
        const std::size_t len = RTA_PAYLOAD(a);
        if (a->rta_type == UNIX_DIAG_NAME) s.address.assign(static_cast<const char*>(RTA_DATA(a)), len);
        // The peer inode is copied only when the payload is large enough to hold it.
        if (a->rta_type == UNIX_DIAG_PEER && len >= sizeof(unsigned))
          std::memcpy(&s.peer, RTA_DATA(a), sizeof(unsigned));
      }
    }
  }
  close(fd);
  // The result is true only when NLMSG_DONE arrived without an error. Stopping at kMaxSockets
  // leaves done false, so that also gives false.
  return ok && done;
}

}  // namespace

// The descriptor is our end of a connection. Its peer is the server's end, which has the server's
// listening address. Every other socket with that address and a peer is the server's end of some
// connection, and its peer's inode is a client's end. For example, with our end 10 whose peer 11
// is bound to "/run/x", a socket 12 at "/run/x" with peer 13 adds 13. The listening socket itself
// has no peer and is left out.
std::set<unsigned> ProcFsServerClientSockets(int ownFd) {
  struct stat own {};
  // A descriptor that is not a socket gives an empty set.
  if (fstat(ownFd, &own) != 0 || !S_ISSOCK(own.st_mode)) return {};
  std::map<unsigned, UnixSocket> sockets;
  if (!UnixSockets(&sockets)) return {};
  auto ours = sockets.find(static_cast<unsigned>(own.st_ino));
  if (ours == sockets.end() || !ours->second.peer) return {};
  auto server = sockets.find(ours->second.peer);
  // The server's end of a connection carries its listening address.
  if (server == sockets.end() || server->second.address.empty()) return {};
  std::set<unsigned> clients;
  for (const auto& [inode, s] : sockets)
    if (s.address == server->second.address && s.peer && s.peer != ours->first) clients.insert(s.peer);
  return clients;
}

// Each /proc/PID/fd entry is a link that reads "socket:[N]" for a socket. The answer is whether
// any N is in `sockets`.
bool ProcFsHoldsSocket(DWORD pid, const std::set<unsigned>& sockets) {
  constexpr int kMaxDescriptors = 1 << 16;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/fd", static_cast<unsigned>(pid));
  DIR* dir = opendir(path);
  if (!dir) return false;  // gone, or another user's
  bool holds = false;
  int seen = 0;
  while (dirent* e = readdir(dir)) {
    // The scan stops at the first match or after 65536 entries.
    if (holds || ++seen > kMaxDescriptors) break;
    if (!AllDigits(e->d_name)) continue;
    char link[320];
    std::snprintf(link, sizeof link, "/proc/%u/fd/%s", static_cast<unsigned>(pid), e->d_name);
    unsigned inode = 0;
    // A link that is not a socket fails the sscanf, so it does not count.
    holds = std::sscanf(Link(link).c_str(), "socket:[%u]", &inode) == 1 && sockets.count(inode) != 0;
  }
  closedir(dir);
  return holds;
}

// This reads the children list of the task whose id equals the pid. The ids in it are separated by
// spaces.
std::vector<DWORD> ProcFsChildren(DWORD pid) {
  char path[80];
  std::snprintf(path, sizeof path, "/proc/%u/task/%u/children", static_cast<unsigned>(pid), static_cast<unsigned>(pid));
  std::string text;
  std::vector<DWORD> out;
  if (!ReadSmall(path, &text)) return out;
  const char* c = text.c_str();
  // strtoul skips leading spaces itself. The loop ends at the first place where no digits follow.
  for (char* end = nullptr;; c = end) {
    const unsigned long v = std::strtoul(c, &end, 10);
    if (end == c) break;
    out.push_back(static_cast<DWORD>(v));
  }
  return out;
}

// Only the all-digit entries of /proc are processes. The ids are returned in ascending order.
std::vector<DWORD> ProcFsProcessIds() {
  std::vector<DWORD> out;
  DIR* dir = opendir("/proc");
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    if (AllDigits(e->d_name)) out.push_back(static_cast<DWORD>(std::strtoul(e->d_name, nullptr, 10)));
  }
  closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

bool ProcFsProcessDetails(DWORD pid, ProcessInfo* out) {
  *out = ProcessInfo{};
  out->pid = pid;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/stat", static_cast<unsigned>(pid));
  if (!ReadStat(path, out)) return false;
  std::snprintf(path, sizeof path, "/proc/%u/exe", static_cast<unsigned>(pid));
  // An unreadable exe link, as for another user's process, leaves the path empty while still
  // returning true.
  out->exePath = Utf8ToWide(Link(path));
  return true;
}

bool ProcFsModules(DWORD pid, std::vector<ModuleInfo>* out) {
  out->clear();
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/exe", static_cast<unsigned>(pid));
  std::string exe = Link(path);
  std::snprintf(path, sizeof path, "/proc/%u/maps", static_cast<unsigned>(pid));
  // Without a readable exe link, no listing is read and the result is false.
  int fd = exe.empty() ? -1 : open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The whole listing, bounded: one process may map a great many files.
  const std::size_t kMaxBytes = std::size_t(64) << 20;
  std::string text;
  char buf[65536];
  // The cap is checked before each read, so the text may pass it by up to one buffer.
  for (ssize_t n; text.size() < kMaxBytes && (n = read(fd, buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  struct Span {
    std::uintptr_t lo = ~std::uintptr_t{0};
    std::uintptr_t hi = 0;
  };
  std::map<std::string, Span> files;
  // Pointers into a std::map stay valid as entries are added, so `last` survives later inserts.
  Span* last = nullptr;  // a file's mappings come one after another
  std::string lastPath;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    std::string_view line(text.data() + at, eol - at);
    at = eol + 1;
    // The path begins at the first " /". Anonymous and bracketed mappings have no such path and
    // are skipped.
    std::size_t slash = line.find(" /");
    if (slash == std::string_view::npos) continue;
    std::string_view file = line.substr(slash + 1);
    constexpr std::string_view kDeleted = " (deleted)";
    // With " (deleted)" removed, a deleted file's mappings join those of its path.
    if (file.size() > kDeleted.size() && file.substr(file.size() - kDeleted.size()) == kDeleted)
      file.remove_suffix(kDeleted.size());
    const char* begin = line.data();
    char* end = nullptr;
    // The line begins with "start-end" in hex. A line without the '-' is skipped.
    std::uintptr_t lo = std::strtoull(begin, &end, 16);
    if (!end || *end != '-') continue;
    std::uintptr_t hi = std::strtoull(end + 1, nullptr, 16);
    if (!last || file != lastPath) {
      lastPath.assign(file);
      last = &files[lastPath];
    }
    // Each path's span grows to cover all of its mappings, gaps included. For example, 7f00-7f10
    // and 7f20-7f30 give base 7f00 and size 0x30.
    last->lo = std::min(last->lo, lo);
    last->hi = std::max(last->hi, hi);
  }
  std::vector<ModuleInfo> others;
  ModuleInfo main{Utf8ToWide(exe), 0, 0, true};
  for (auto& [path, span] : files) {
    // The size is capped at the largest 32-bit value.
    ModuleInfo m{Utf8ToWide(path), span.lo, static_cast<DWORD>(std::min<std::uintptr_t>(span.hi - span.lo, 0xFFFFFFFFu)), false};
    if (path == exe) {
      main.base = m.base;
      main.size = m.size;
    } else {
      others.push_back(std::move(m));
    }
  }
  std::sort(others.begin(), others.end(), [](const ModuleInfo& a, const ModuleInfo& b) { return a.base < b.base; });
  // The executable always comes first, with base and size 0 if it has no mapping. The other files
  // follow in order of base address.
  out->push_back(std::move(main));
  out->insert(out->end(), others.begin(), others.end());
  return true;
}

}  // namespace platform
