// The writer's raw-data runs. Boost's text archive writes them through a
// chain of character iterators, one character at a time (about 100 MB/s);
// a picture's PNG of tens of megabytes spent most of its recording there.
// The text written here is the library's to the character, so every reader
// of our files and payloads reads it as before.
#include "cmn/iarchive.h"

#include <ostream>

#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_oarchive.ipp>
#include <boost/archive/impl/text_oarchive_impl.ipp>

namespace boost {
namespace archive {
template class detail::archive_serializer_map<cmn::oarchive>;
template class basic_text_oarchive<cmn::oarchive>;
template class text_oarchive_impl<cmn::oarchive>;
}  // namespace archive
}  // namespace boost

namespace cmn {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The library breaks its base64 text into lines of 76 characters: 19 groups
// of four, each group from three bytes (the last from one or two, without
// its padding).
constexpr int kGroupsPerLine = 19;
constexpr std::size_t kBuffer = 64 * 1024;

// The base64 text of `count` bytes, in lines, then its padding.
void WriteBase64(std::ostream& os, const unsigned char* p, std::size_t count) {
  char buffer[kBuffer];
  std::size_t used = 0;
  int groups = 0;
  auto flush = [&] {
    if (used != 0) os.write(buffer, static_cast<std::streamsize>(used));
    used = 0;
  };
  for (std::size_t i = 0; i < count; i += 3) {
    if (used + 5 > kBuffer) flush();
    if (groups == kGroupsPerLine) {
      buffer[used++] = '\n';
      groups = 0;
    }
    ++groups;
    const std::size_t left = count - i;
    const std::uint32_t v = (std::uint32_t(p[i]) << 16) | (left > 1 ? std::uint32_t(p[i + 1]) << 8 : 0) |
                            (left > 2 ? std::uint32_t(p[i + 2]) : 0);
    buffer[used++] = kAlphabet[(v >> 18) & 63];
    buffer[used++] = kAlphabet[(v >> 12) & 63];
    if (left > 1) buffer[used++] = kAlphabet[(v >> 6) & 63];
    if (left > 2) buffer[used++] = kAlphabet[v & 63];
  }
  flush();
  const std::size_t tail = count % 3;
  if (tail > 0) os.write("==", tail == 1 ? 2 : 1);
}
}  // namespace

void oarchive::save_binary(const void* address, std::size_t count) {
  put('\n');
  this->end_preamble();
  if (count != 0) {
    if (os.fail())
      boost::serialization::throw_exception(
          boost::archive::archive_exception(boost::archive::archive_exception::output_stream_error));
    os.put('\n');
    WriteBase64(os, static_cast<const unsigned char*>(address), count);
  }
  this->delimiter = this->eol;
}

}  // namespace cmn
