// The archive reader comes first, so the class exports of what is decoded
// here register it too.
#include "cmn/iarchive.h"

#include "net/protocol.h"

#include <mutex>
#include <vector>

#include <wx/mstream.h>

#include "cmn/archive.h"
#include "pq/history.h"
#include "pq/record.h"
#include "pq/recordlist.h"

namespace net {

namespace {

// Guards g_timeouts, which setters and every transfer thread read and write from different
// threads.
std::mutex g_timeoutsLock;
Timeouts g_timeouts;

}  // namespace

// Returns a copy taken under the lock, so a transfer that reads once keeps one consistent set even
// if SetTimeouts runs meanwhile.
Timeouts GetTimeouts() {
  std::lock_guard<std::mutex> guard(g_timeoutsLock);
  return g_timeouts;
}

void SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard<std::mutex> guard(g_timeoutsLock);
  g_timeouts = timeouts;
}

// The progress allowance plus per64KiB for each started 64 KiB unit: 65536 bytes is 1 unit, 100000
// bytes is 2 (one full unit plus a remainder), and 0 bytes is 0, which leaves just the progress
// allowance.
std::chrono::milliseconds PayloadTime(std::size_t size, const Timeouts& timeouts) {
  constexpr std::size_t kUnit = 64 * 1024;
  const std::size_t units = size / kUnit + (size % kUnit != 0);
  return timeouts.progress + timeouts.per64KiB * static_cast<long>(units);
}

template <class T>
cmn::mblock<char> EncodeObject(const T& object) {
  // Any exception while writing yields an empty block, as does empty output; callers treat an
  // empty block as an object that did not encode.
  try {
    wxMemoryOutputStream out;
    cmn::WriteArchive(out, [&](cmn::oarchive& ar) { ar << object; });
    const std::size_t size = static_cast<std::size_t>(out.GetLength());
    if (size == 0) return cmn::mblock<char>();
    cmn::mblock<char> body(size);
    out.CopyTo(body.data(), size);
    return body;
  } catch (...) {
    return cmn::mblock<char>();
  }
}

template <class T>
void DecodeObject(const char* data, std::size_t size, T& object, std::size_t budget) {
  // An empty body leaves the object as it was; `budget` bounds what decoding may take.
  if (size == 0) return;
  wxMemoryInputStream body(data, size);
  cmn::ReadArchive(body, [&](cmn::iarchive& ar) { ar >> object; }, budget);
}

void ReadExact(Socket& socket, void* buffer, std::size_t n, Deadline deadline) {
  auto* at = static_cast<char*>(buffer);
  // Loops until all n bytes arrive under one deadline; a zero or negative result throws e_failed,
  // so a short frame never yields partial data.
  for (std::size_t done = 0; done < n;) {
    const long got = socket.Receive(at + done, n - done, deadline);
    if (got <= 0) throw e_failed();
    done += static_cast<std::size_t>(got);
  }
}

void WriteExact(Socket& socket, const void* buffer, std::size_t n, Deadline deadline) {
  const auto* at = static_cast<const char*>(buffer);
  for (std::size_t done = 0; done < n;) {
    const long sent = socket.Send(at + done, n - done, deadline);
    if (sent <= 0) throw e_failed();
    done += static_cast<std::size_t>(sent);
  }
}

std::uint32_t ReadUInt32(Socket& socket, Deadline deadline) {
  unsigned char raw[4];
  ReadExact(socket, raw, sizeof raw, deadline);
  // Little-endian: raw[0] is the lowest byte, so bytes 01 00 00 00 read as 1.
  return std::uint32_t(raw[0]) | (std::uint32_t(raw[1]) << 8) | (std::uint32_t(raw[2]) << 16) |
         (std::uint32_t(raw[3]) << 24);
}

void WriteUInt32(Socket& socket, std::uint32_t value, Deadline deadline) {
  // Same byte order as ReadUInt32.
  const unsigned char raw[4] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>((value >> 8) & 0xFF),
                                static_cast<unsigned char>((value >> 16) & 0xFF),
                                static_cast<unsigned char>((value >> 24) & 0xFF)};
  WriteExact(socket, raw, sizeof raw, deadline);
}

template <class T>
bool WriteMessage(Socket& socket, const T& message, Deadline deadline) {
  const cmn::mblock<char> body = EncodeObject(message);
  // Nothing is written when the body is empty or too large, so the peer never sees a length it
  // would refuse.
  if (body.empty() || body.size() > kMaxControlBytes) return false;
  WriteUInt32(socket, static_cast<std::uint32_t>(body.size()), deadline);
  WriteExact(socket, body.data(), body.size(), deadline);
  return true;
}

template <class T>
void ReadMessage(Socket& socket, T& message, Deadline deadline) {
  const std::uint32_t length = ReadUInt32(socket, deadline);
  // The length is checked before allocating, so a peer cannot make this side reserve more than
  // kMaxControlBytes; a length of 0 decodes nothing and leaves the message as constructed.
  if (length > kMaxControlBytes) throw e_failed();
  std::vector<char> body(length);
  ReadExact(socket, body.data(), body.size(), deadline);
  DecodeObject(body.data(), body.size(), message, kMaxControlBytes);
}

// The templates are defined only here, so these instantiations are the only types other files can
// link against.
template cmn::mblock<char> EncodeObject(const QueryInfo&);
template cmn::mblock<char> EncodeObject(const ReplyInfo&);
template cmn::mblock<char> EncodeObject(const pq::Record&);
template cmn::mblock<char> EncodeObject(const pq::RecordList&);
template cmn::mblock<char> EncodeObject(const pq::History&);
template void DecodeObject(const char*, std::size_t, QueryInfo&, std::size_t);
template void DecodeObject(const char*, std::size_t, ReplyInfo&, std::size_t);
template void DecodeObject(const char*, std::size_t, pq::Record&, std::size_t);
template void DecodeObject(const char*, std::size_t, pq::RecordList&, std::size_t);
template void DecodeObject(const char*, std::size_t, pq::History&, std::size_t);
template bool WriteMessage(Socket&, const QueryInfo&, Deadline);
template bool WriteMessage(Socket&, const ReplyInfo&, Deadline);
template void ReadMessage(Socket&, QueryInfo&, Deadline);
template void ReadMessage(Socket&, ReplyInfo&, Deadline);

}  // namespace net
