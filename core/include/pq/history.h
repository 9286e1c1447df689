#pragma once
// Every record list in tab order, the list that listens to the clipboard and
// the observers that follow them (the notebook of record lists). Owns its
// lists. Only the GUI thread touches the application's history; the network
// receiver builds temporary ones of its own.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/serialization/split_member.hpp>
#include <wx/string.h>

#include "pq/recordlist.h"

#include "cmn/archive.h"

class AppConfig;
class SearchCriteria;

namespace pq {

class HistoryObserver {
 public:
  virtual ~HistoryObserver() = default;
  // After the list was inserted at index.
  virtual void OnRecordListInserted(RecordList* list, unsigned index) = 0;
  // Before the list leaves the history (it is still in it).
  virtual void OnRecordListRemoved(RecordList* list) = 0;
  // Before `newMain` becomes the main list.
  virtual void OnMainRecordListChanged(RecordList* oldMain, RecordList* newMain) = 0;
  // A list's name or properties changed.
  virtual void OnRecordListChanged(RecordList* list) = 0;
};

class History {
 public:
  static constexpr unsigned kListLimit = 1000;
  // The bound on the history as a whole (see StoredSize): every history
  // file within it loads again, since the history file is read within the
  // same budget. A record that would take the history past it is refused
  // where it would join a list (a capture, a received object, a list
  // loaded from a file), with a warning in the log; nothing held changes.
  static constexpr std::uint64_t kDefaultContentLimit = cmn::kFileReadBudget;
  static std::uint64_t GetContentLimit();
  // Tests lower it to reach it with small records.
  static void SetContentLimit(std::uint64_t bytes);

  History() = default;
  History(const History&) = delete;
  History& operator=(const History&) = delete;
  ~History();

  // False at the list limit or with an index past the end; the history owns
  // the list only on success.
  bool InsertRecordList(RecordList* list, unsigned index);
  // The main list is never removed.
  void RemoveRecordList(RecordList* list, bool destroy);
  RecordList* FindRecordList(const wxString& name) const;
  int IndexOf(const RecordList* list) const;
  void NotifyRecordListChanged(RecordList* list);
  // Makes `list` the listening list; null, the current one or a search list
  // changes nothing.
  void SetMainList(RecordList* list);

  // What the history takes in its file as the loader counts it, never less:
  // the sum of its lists' StoredSize (a record in two lists counted twice).
  std::uint64_t StoredSize() const;
  // Whether `added`, put at the front of `list` (one of this history's) in
  // their order under its full-list rule, keeps the history within its
  // bound. Records the history holds already cost nothing, and whatever
  // does not make the history larger is admitted. Lists call it before an
  // addition; a caller may ask first to refuse a whole object.
  bool Admits(const RecordList& list, const std::deque<RecordPtr>& added) const;

  // Grows with every change to what the history file holds: lists come or
  // go, records come, go or move, a list's name or switches change. The
  // checkpoint compares it with the count it last wrote.
  std::uint64_t Changes() const { return changes_; }
  // A copy to write on another thread: new lists of the same names,
  // switches and criteria that share the records (which never change once
  // made), no hits, no observers, no timers. It writes the same file this
  // history would.
  std::unique_ptr<History> Snapshot() const;
  // Before `path` is replaced: a history file found at start-up but not
  // loaded is kept aside first (throws cmn::save_error when it cannot be).
  void KeepUnloadedFile(const wxString& path);

  const std::vector<RecordList*>& GetLists() const { return lists_; }
  RecordList* GetMainList() const { return mainList_; }
  unsigned GetMaxLists() const;

  void AddObserver(HistoryObserver* observer);
  void RemoveObserver(HistoryObserver* observer);

  // Replaces every list (the extra ones too) with "Main" and "Search".
  void CreateDefaultLists();
  // Loads the history file, unless no settings file was there at this start
  // (a first start keeps the file aside before the first save); a file that
  // does not load gives the default lists and is kept aside under a dated
  // name at once (KeptAs), or else before the first save replaces it.
  void Initialize(const AppConfig& config);
  // Whether Initialize found a history file it could not read, and where it
  // kept it (empty until it could).
  bool LoadFailed() const { return loadFailed_; }
  const wxString& KeptAs() const { return keptAs_; }
  // The history file in the settings folder, named kFileName.
  static constexpr const char* kFileName = "pastiq_history";
  static wxString GetFilePath();
  // Reads `path` (the history file by default) within `budget` (see
  // cmn::ReadBudget; by default the bound above); all or nothing: on any
  // error it throws and this history stays as it was.
  void Load();
  void Load(const wxString& path);
  void Load(const wxString& path, std::uint64_t budget);
  // Writes the history file; throws cmn::save_error when the file system
  // fails it (the file then stays as it was). A history file that was found
  // at start-up but not loaded is first kept aside under a dated name
  // (cmn::SetAside); when it cannot be, this throws and the file is not
  // overwritten.
  void Save(const wxString& path, const ArchiveInfo& info);

  template <class Archive>
  void save(Archive& ar, unsigned version) const;
  template <class Archive>
  void load(Archive& ar, unsigned version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

 private:
  void DeleteAllLists();
  // After a load: unique, non-null lists and a listening list that is one of
  // them and not a search list; false when there is no such list.
  bool Repair();
  // Every list held names this history as its holder.
  void AdoptLists();
  void TakeFrom(History& other);

  // Lists call it when what they hold changed.
  void NoteChange() const { ++changes_; }
  friend class RecordList;

  std::vector<RecordList*> lists_;
  std::vector<RecordList*> extraLists_;
  mutable std::uint64_t changes_ = 0;
  std::vector<HistoryObserver*> observers_;
  RecordList* mainList_ = nullptr;
  unsigned extraValue_ = 0xFFFFFFFFu;
  unsigned maxLists_ = 10;
  // A history file found at start-up that was not loaded, until kept aside.
  wxString unloadedFile_;
  bool loadFailed_ = false;
  wxString keptAs_;
};

bool IsSearchList(const RecordList* list);
SearchCriteria* GetSearchCriteria(RecordList* list);

// Record-list files (".pqs"): the loader throws on a file that is not one, or
// that reads past `budget`, and leaves `list` untouched unless the whole
// file was read. The writer returns false, writing nothing, when the file
// cannot be created, and throws when writing it fails (the old file then
// stays as it was).
void LoadRecordListFile(RecordList& list, const wxString& path, std::uint64_t budget = cmn::kFileReadBudget);
bool SaveRecordListFile(const wxString& path, const ArchiveInfo& info, const RecordList& list);

}  // namespace pq
