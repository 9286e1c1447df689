#pragma once
// A named list of records, newest first, with its limit, its switches and the
// observers that windows use to follow it. Only the GUI thread touches it.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <boost/serialization/split_member.hpp>
#include <boost/shared_ptr.hpp>
#include <wx/string.h>

namespace pq {

class History;
class Record;
using RecordPtr = boost::shared_ptr<Record>;

class RecordListObserver {
 public:
  virtual ~RecordListObserver() = default;
  // After a record was added or inserted.
  virtual void OnRecordAdded(const RecordPtr& record) = 0;
  // Before the record leaves the list (it is still in it).
  virtual void OnRecordRemoving(const RecordPtr& record) = 0;
  // Before the record at index moves to the front.
  virtual void OnRecordMovedToFront(unsigned index) = 0;
  // After every record was removed.
  virtual void OnRecordListCleared() = 0;
  // After the whole content was replaced (only the search list does this).
  virtual void OnRecordListReset() = 0;
};

class RecordList {
 public:
  // Lists never hold more than this many records under the capture.
  static constexpr unsigned kRecordLimit = 1000;

  RecordList() = default;
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;
  virtual ~RecordList();

  // Adds to the front, dropping the oldest when the list is full and drops.
  // False, nothing touched, for a null record and for one the history
  // holding the list refuses (it would pass the history's bound).
  bool AddRecord(const RecordPtr& record);
  // Adds `records` to the front in their order (the last first, each under
  // the full-list rule): every one, or, when the history holding the list
  // refuses them together, none. False when none was added.
  bool AddRecords(const std::deque<RecordPtr>& records);
  // An index above the count does nothing; refused as AddRecord is.
  bool InsertRecord(const RecordPtr& record, unsigned index);
  // Identity, not content; a record the list does not hold does nothing.
  void RemoveRecord(const RecordPtr& record);
  // An index out of range does nothing.
  void RemoveRecordAt(unsigned index);
  void MoveRecordToFront(unsigned index);
  // Lands the record before the row that was at `to`. A reorder never applies
  // the full-list rule: a list over its limit keeps every record.
  void MoveRecord(unsigned from, unsigned to);
  void Clear();

  // An empty pointer when index is not below the count.
  RecordPtr GetRecord(unsigned index) const;
  int IndexOf(const Record* record) const;
  unsigned GetCount() const { return static_cast<unsigned>(records_.size()); }
  const std::deque<RecordPtr>& GetRecords() const { return records_; }

  // What the list takes in a history file as its loader counts it (see
  // pq::StoredSize of a record).
  virtual std::uint64_t StoredSize() const;
  // The history that holds the list, or null.
  const History* GetHolder() const { return holder_; }

  wxString GetName() const;
  // The effective limit: the stored one, at most 1000 and at least 1 (a stored
  // 0 would make every addition drop a record that is not there).
  unsigned GetMaxRecords() const;

  void AddObserver(RecordListObserver* observer);
  void RemoveObserver(RecordListObserver* observer);

  // Written directly by the property dialog and the history's defaults.
  std::string name;
  unsigned maxRecords = 100;
  bool dropOldest = true;
  bool moveToFront = false;

  template <class Archive>
  void save(Archive& ar, unsigned version) const;
  template <class Archive>
  void load(Archive& ar, unsigned version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

 protected:
  // StoredSize of the list without its records.
  std::uint64_t OwnStoredSize() const;
  // Replaces the whole content in one step and tells the observers.
  void ResetRecords(std::deque<RecordPtr> records);

  std::deque<RecordPtr> records_;

 private:
  // The full-list rule of AddRecord and InsertRecord.
  void DropOldestIfFull();
  // InsertRecord, with or without the full-list rule and the holder's
  // check (a reorder has neither: the record was in the list a moment
  // before).
  bool Insert(const RecordPtr& record, unsigned index, bool applyLimit, bool check);
  // What the list holds changed: the holder counts it (History::Changes).
  void Changed() const;
  // Whether the holder lets `added` join (see History::Admits).
  bool Admitted(const std::deque<RecordPtr>& added) const;

  std::vector<RecordListObserver*> observers_;
  // Set by the history while it holds the list.
  const History* holder_ = nullptr;
  friend class History;

  // Takes a whole loaded list's content (not its observers).
  friend void LoadRecordListFile(RecordList& list, const wxString& path, std::uint64_t budget);
};

}  // namespace pq
