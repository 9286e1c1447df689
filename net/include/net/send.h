#pragma once
// Sending a record or a record list to another computer. Both run on the GUI
// thread: they encode the object at once (so the caller may change or delete
// it right after) and hand it to a sender for the destination, which makes
// one attempt and writes the outcome to the log. A destination has two
// senders at once; the rest wait in a short queue whose oldest is dropped
// (and logged as failed) when it overflows.
#include "pq/recordlist.h"

struct NetworkAddress;

namespace net {

class Server;

// True when the sender runs or waits for its turn; false without a server,
// when the object does not encode (or is too large to send, which is
// logged) or when no thread can be started for it.
bool SendRecord(Server* server, const pq::RecordPtr& record, const NetworkAddress& to);
bool SendRecordList(Server* server, const pq::RecordList* list, const NetworkAddress& to);

}  // namespace net
