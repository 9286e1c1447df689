/*
 * Turns a received record list or history into the records to file and bounds how many a target
 * list keeps. Lists are walked from their last entry to their first, null and already-collected
 * records are skipped, and only the final kRecordLimit of that sequence is returned.
 */
#include "filing.h"

#include <algorithm>
#include <unordered_set>

#include "pq/history.h"
#include "pq/record.h"

namespace net {

namespace {

void Collect(const pq::RecordList& list, std::unordered_set<const pq::Record*>& seen,
             std::vector<pq::RecordPtr>& out) {
  // Counting down with i-- > 0 ends at zero and does nothing on an empty list.
  for (unsigned i = list.GetCount(); i-- > 0;) {
    const pq::RecordPtr& record = list.GetRecords()[i];
    if (record && seen.insert(record.get()).second) out.push_back(record);
  }
}

// Only the last kRecordLimit of `records` can stay in any list.
std::vector<pq::RecordPtr> Newest(std::vector<pq::RecordPtr> records) {
  const std::size_t keep = pq::RecordList::kRecordLimit;
  if (records.size() > keep) records.erase(records.begin(), records.end() - static_cast<long>(keep));
  return records;
}

}  // namespace

std::vector<pq::RecordPtr> RecordsToFile(const pq::RecordList& list) {
  std::unordered_set<const pq::Record*> seen;
  std::vector<pq::RecordPtr> records;
  Collect(list, seen, records);
  return Newest(std::move(records));
}

std::vector<pq::RecordPtr> RecordsToFile(const pq::History& history) {
  // seen spans every list, so a record held by two lists is filed once; lists skips a list pointer
  // met twice.
  std::unordered_set<const pq::Record*> seen;
  std::unordered_set<const pq::RecordList*> lists;
  std::vector<pq::RecordPtr> records;
  for (const pq::RecordList* list : history.GetLists())
    if (list && lists.insert(list).second) Collect(*list, seen, records);
  return Newest(std::move(records));
}

std::size_t RecordsKept(const pq::RecordList& target, std::size_t count) {
  const std::size_t limit = target.GetMaxRecords();
  if (target.dropOldest) return std::min(count, limit);
  // Without dropOldest only free room counts: with limit 100 and 98 held, a count of 5 keeps 2; a
  // full or overfull list keeps 0.
  return std::min(count, limit > target.GetCount() ? limit - target.GetCount() : 0);
}

bool CanTakeRecord(const pq::RecordList& target) { return RecordsKept(target, 1) == 1; }

}  // namespace net
