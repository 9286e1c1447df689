#pragma once
// What received records do to the list they are filed into. A peer may send
// a list or history of any number of records within the decoding budget
// (hundreds of thousands of tiny ones); a list keeps at most
// pq::RecordList::kRecordLimit, so only those ever reach the GUI thread.
#include <cstddef>
#include <vector>

#include "pq/recordlist.h"

namespace pq {
class History;
}

namespace net {

// The records a received list brings, in the order they are added to the
// front of the target (its last record first, so that they keep their
// order there), each record once: the newest kRecordLimit of them.
std::vector<pq::RecordPtr> RecordsToFile(const pq::RecordList& list);
// The same for a history: its lists in their order, each as above, a record
// that stands in several lists once.
std::vector<pq::RecordPtr> RecordsToFile(const pq::History& history);

// How many of `count` records arriving together `target` can keep: as many
// as its limit when it drops its oldest, else as many as fit beside what it
// holds. The newest of them are kept.
std::size_t RecordsKept(const pq::RecordList& target, std::size_t count);

// Whether `target` can take one more record: a list that does not drop its
// oldest takes none once it is full, as with a capture.
bool CanTakeRecord(const pq::RecordList& target);

}  // namespace net
