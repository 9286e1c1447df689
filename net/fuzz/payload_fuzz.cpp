// A payload from a trusted peer: the first byte says the kind (record, record
// list, history), the rest is the frame body (compressed first when it is
// no zlib stream, testing/fuzz_archive.h), decoded within the receiver's
// budget into a fresh object as the receiver does, then filed into a list
// the way the server files it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "filing.h"
#include "fuzz_archive.h"
#include "net/protocol.h"
#include "pq/history.h"
#include "pq/record.h"
#include "pq/recordlist.h"

namespace {
// The server files what it received (on the receiver's thread, what of it
// any list can keep; on the GUI thread, what the target keeps); a decoded
// object must survive that.
template <class Object>
void File(const Object& received, pq::RecordList& target) {
  const std::vector<pq::RecordPtr> records = net::RecordsToFile(received);
  for (std::size_t i = records.size() - net::RecordsKept(target, records.size()); i < records.size(); ++i)
    target.AddRecord(records[i]);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string frame = testing_fuzz::ZlibStream(data + 1, size - 1);
  const char* body = frame.data();
  const std::size_t length = frame.size();
  pq::RecordList target;
  try {
    switch (data[0] % 3) {
      case net::KIND_RECORD: {
        auto record = boost::make_shared<pq::Record>();
        net::DecodeObject(body, length, *record, net::kMaxDecodedPayloadBytes);
        target.AddRecord(record);
        break;
      }
      case net::KIND_RECORD_LIST: {
        auto list = std::make_unique<pq::RecordList>();
        net::DecodeObject(body, length, *list, net::kMaxDecodedPayloadBytes);
        File(*list, target);
        break;
      }
      default: {
        auto history = std::make_unique<pq::History>();
        net::DecodeObject(body, length, *history, net::kMaxDecodedPayloadBytes);
        File(*history, target);
        break;
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
