/*
 * Owns the record lists, which are the visible lists_ with the main list among them plus
 * extraLists_, and it keeps their total stored size within the content limit through Admits.
 * Loading reads into a fresh history, repairs it and then takes its lists, so a failed load leaves
 * the current one intact. Snapshot copies the lists for a background save, sharing their records.
 * Every structural change calls NoteChange, which the checkpoint compares against what it last
 * wrote.
 */
#include "pq/history.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <unordered_set>
#include <utility>

#include <boost/serialization/vector.hpp>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "appconfig.h"
#include "cmn/archive.h"
#include "cmn/strconv.h"
#include "archive_instances.h"
#include "observers.h"
#include "pq/record.h"
#include "pq/searchlist.h"

namespace pq {

using detail::NotifyEach;

namespace {
std::atomic<std::uint64_t> g_contentLimit{History::kDefaultContentLimit};
// The history object, its list vectors, the archive's header and the
// ArchiveInfo before it.
constexpr std::uint64_t kHistoryStoredOverhead = 6 * cmn::kObjectCharge + 512;
}  // namespace

std::uint64_t History::GetContentLimit() { return g_contentLimit; }

void History::SetContentLimit(std::uint64_t bytes) { g_contentLimit = bytes; }

History::~History() { DeleteAllLists(); }

std::uint64_t History::StoredSize() const {
  std::uint64_t size = kHistoryStoredOverhead;
  for (const RecordList* list : lists_)
    if (list) size += list->StoredSize();
  for (const RecordList* list : extraLists_)
    if (list) size += list->StoredSize();
  return size;
}

// Decides whether adding `added` to `list` keeps the history file within the content limit, by
// comparing what the file gains with what the full-list rule drops.
bool History::Admits(const RecordList& list, const std::deque<RecordPtr>& added) const {
  // Which of the added records the history holds already (a move between
  // lists): they are in its file anyway.
  std::unordered_set<const Record*> held;
  for (const RecordPtr& record : added)
    if (record) held.insert(record.get());
  std::unordered_set<const Record*> found;
  for (const std::vector<RecordList*>* lists : {&lists_, &extraLists_})
    for (const RecordList* each : *lists) {
      if (!each || IsSearchList(each)) continue;  // hits are never stored
      for (const RecordPtr& record : each->GetRecords())
        if (held.count(record.get())) found.insert(record.get());
    }
  // The list as it will stand: the full-list rule drops one of its oldest
  // for every addition once it is full.
  const std::deque<RecordPtr>& current = list.GetRecords();
  std::size_t count = current.size();
  // With 3 of 3 records, dropOldest set and 2 added, the count stays 3. With 1 of 3 it rises to 3.
  // With 0 of 2 and 3 added it stops at 2.
  for (std::size_t i = 0; i < added.size(); ++i)
    if (!(list.dropOldest && count > 0 && count >= list.GetMaxRecords())) ++count;
  std::uint64_t grows = 0;
  // Only the first `count` added records stay in the list; records beyond that are dropped at once
  // and cost nothing.
  for (std::size_t i = 0; i < added.size() && i < count; ++i)
    if (added[i] && !found.count(added[i].get())) grows += pq::StoredSize(*added[i]);
  std::uint64_t shrinks = 0;
  // The oldest records at the back are the ones pushed out: with count 3 and 2 added, current[1]
  // and current[2].
  for (std::size_t j = count > added.size() ? count - added.size() : 0; j < current.size(); ++j)
    if (current[j]) shrinks += pq::StoredSize(*current[j]);
  if (grows <= shrinks) return true;
  const std::uint64_t before = StoredSize();
  // With 900 stored, 100 dropped, 150 added and a limit of 1000, the total becomes 950 and the
  // records are admitted; min keeps the subtraction from wrapping below zero.
  return before - std::min(before, shrinks) + grows <= GetContentLimit();
}

void History::DeleteAllLists() {
  // A damaged file may have named one list twice; delete each once.
  // A list read as the main one that is in neither vector is owned too.
  std::set<RecordList*> owned(lists_.begin(), lists_.end());
  owned.insert(extraLists_.begin(), extraLists_.end());
  owned.insert(mainList_);
  owned.erase(nullptr);
  lists_.clear();
  extraLists_.clear();
  mainList_ = nullptr;
  for (RecordList* list : owned) delete list;
}

unsigned History::GetMaxLists() const { return std::min(maxLists_, kListLimit); }

bool History::InsertRecordList(RecordList* list, unsigned index) {
  // Refuses a null list, a full history, an index past the end and a list already present.
  if (!list || lists_.size() >= GetMaxLists() || index > lists_.size()) return false;
  if (std::find(lists_.begin(), lists_.end(), list) != lists_.end()) return false;
  lists_.insert(lists_.begin() + index, list);
  // The holder is set before the observers hear of the list, so that any record they add is
  // already checked against this history.
  list->holder_ = this;
  NoteChange();
  if (auto* search = dynamic_cast<SearchList*>(list)) search->SetHistory(this);
  NotifyEach(observers_, [&](HistoryObserver* o) { o->OnRecordListInserted(list, index); });
  return true;
}

void History::RemoveRecordList(RecordList* list, bool destroy) {
  // The main list can never be removed.
  if (!list || list == mainList_) return;
  if (std::find(lists_.begin(), lists_.end(), list) == lists_.end()) return;
  NotifyEach(observers_, [&](HistoryObserver* o) { o->OnRecordListRemoved(list); });
  // Looked up again, because an observer may have changed the lists or the main list while being
  // told.
  auto it = std::find(lists_.begin(), lists_.end(), list);
  if (it == lists_.end() || list == mainList_) return;
  lists_.erase(it);
  list->holder_ = nullptr;
  NoteChange();
  if (auto* search = dynamic_cast<SearchList*>(list); search && search->GetHistory() == this) {
    search->SetHistory(nullptr);
  }
  // Without destroy, the caller owns the list from here on.
  if (destroy) delete list;
}

RecordList* History::FindRecordList(const wxString& name) const {
  // Only the visible lists are searched, and the first list with the name wins.
  for (RecordList* list : lists_) {
    if (list->GetName() == name) return list;
  }
  return nullptr;
}

int History::IndexOf(const RecordList* list) const {
  auto it = std::find(lists_.begin(), lists_.end(), list);
  return it == lists_.end() ? -1 : static_cast<int>(it - lists_.begin());
}

void History::NotifyRecordListChanged(RecordList* list) {
  NoteChange();
  NotifyEach(observers_, [&](HistoryObserver* o) { o->OnRecordListChanged(list); });
}

void History::SetMainList(RecordList* list) {
  // A search list can never become the main list, and neither can a list the history does not
  // show.
  if (!list || list == mainList_ || IsSearchList(list)) return;
  if (IndexOf(list) < 0) return;
  RecordList* old = mainList_;
  NotifyEach(observers_, [&](HistoryObserver* o) { o->OnMainRecordListChanged(old, list); });
  mainList_ = list;
  NoteChange();
}

void History::AddObserver(HistoryObserver* observer) { observers_.push_back(observer); }

void History::RemoveObserver(HistoryObserver* observer) { detail::EraseFirst(observers_, observer); }

void History::CreateDefaultLists() {
  DeleteAllLists();
  auto* main = new RecordList;
  main->name = cmn::wx::ToStdString(_("Main"));
  main->moveToFront = true;
  lists_.push_back(main);
  mainList_ = main;
  auto* search = new SearchList;
  search->name = cmn::wx::ToStdString(_("Search"));
  lists_.push_back(search);
  // Adopting sets each list's holder and gives the search list its history.
  maxLists_ = 10;
  AdoptLists();
  NoteChange();
}

bool History::Repair() {
  std::vector<RecordList*> unique;
  std::set<RecordList*> seen;
  for (RecordList* list : lists_) {
    if (list && seen.insert(list).second) unique.push_back(list);
  }
  lists_.swap(unique);
  std::vector<RecordList*> extra;
  for (RecordList* list : extraLists_) {
    if (list && seen.insert(list).second) extra.push_back(list);
  }
  extraLists_.swap(extra);
  // A main list that is in neither vector is deleted here, so nothing else can own it.
  if (mainList_ && !seen.count(mainList_)) {  // a stray object, not one of the lists
    delete mainList_;
    mainList_ = nullptr;
  }
  // A main list that sits only in extraLists_ or is a search list is replaced by the first
  // ordinary visible list; false when none exists, and Load then makes the defaults.
  if (IndexOf(mainList_) < 0 || IsSearchList(mainList_)) {
    mainList_ = nullptr;
    for (RecordList* list : lists_) {
      if (!IsSearchList(list)) {
        mainList_ = list;
        break;
      }
    }
  }
  return mainList_ != nullptr;
}

void History::AdoptLists() {
  for (const std::vector<RecordList*>* lists : {&lists_, &extraLists_})
    for (RecordList* list : *lists) {
      list->holder_ = this;
      if (auto* search = dynamic_cast<SearchList*>(list)) search->SetHistory(this);
    }
}

void History::TakeFrom(History& other) {
  DeleteAllLists();
  lists_.swap(other.lists_);
  extraLists_.swap(other.extraLists_);
  // Clearing the other's pointer keeps its destructor from deleting a list this history now owns.
  mainList_ = other.mainList_;
  other.mainList_ = nullptr;
  extraValue_ = other.extraValue_;
  maxLists_ = other.maxLists_;
  AdoptLists();
  NoteChange();
}

void History::Initialize(const AppConfig& config) {
  const wxString path = GetFilePath();
  const bool exists = wxFileExists(path);
  bool loaded = false;
  // The history is left unread and marked, so that the first save sets the existing file aside
  // instead of overwriting it.
  if (exists && config.firstRun && !config.unreadable) {  // no settings file was there at this start
    unloadedFile_ = path;
  } else if (exists) {
    // A settings file that could not be read costs the settings, never the
    // history.
    try {
      Load(path);
      loaded = true;
    } catch (...) {
      loadFailed_ = true;
      unloadedFile_ = path;
      try {
        // If setting the file aside fails, unloadedFile_ stays set and a later save tries again.
        keptAs_ = cmn::SetAside(path);
        unloadedFile_.clear();
      } catch (const cmn::save_error&) {
      }
    }
  }
  if (!loaded) CreateDefaultLists();
}

wxString History::GetFilePath() { return AppConfig::GetFolder() + "/" + kFileName; }

void History::Load() { Load(GetFilePath()); }

void History::Load(const wxString& path) { Load(path, GetContentLimit()); }

void History::Load(const wxString& path, std::uint64_t budget) {
  // Loading into a separate object leaves this history untouched when the archive throws.
  History fresh;
  cmn::LoadArchiveFile(path, cmn::kHistoryFileMagic, fresh, budget);
  if (!fresh.Repair()) fresh.CreateDefaultLists();
  TakeFrom(fresh);
  // A file loaded on purpose needs no keeping.
  if (unloadedFile_ == path) unloadedFile_.clear();
}

void History::KeepUnloadedFile(const wxString& path) {
  if (!unloadedFile_.empty() && unloadedFile_ == path && wxFileExists(path)) {
    // Never overwrite a history that was not read unless it is kept.
    keptAs_ = cmn::SetAside(path);
    unloadedFile_.clear();
  }
}

void History::Save(const wxString& path, const ArchiveInfo& info) {
  // Setting aside an unread file comes before the write replaces it.
  KeepUnloadedFile(path);
  cmn::SaveArchiveFile(path, cmn::kHistoryFileMagic, info, *this);
}

std::unique_ptr<History> History::Snapshot() const {
  auto copy = std::make_unique<History>();
  auto copyList = [this](const RecordList* list) -> RecordList* {
    if (!list) return nullptr;
    // A search list is copied without its hits; other lists share their record pointers with the
    // live ones, so no record is duplicated.
    RecordList* made = IsSearchList(list) ? static_cast<const SearchList*>(list)->CopyForSaving() : new RecordList;
    if (!IsSearchList(list)) made->records_ = list->records_;
    made->name = list->name;
    made->maxRecords = list->maxRecords;
    made->dropOldest = list->dropOldest;
    made->moveToFront = list->moveToFront;
    return made;
  };
  for (const RecordList* list : lists_) {
    copy->lists_.push_back(copyList(list));
    // The main list is matched by identity, so the copy's main list is its own copy of it.
    if (list == mainList_) copy->mainList_ = copy->lists_.back();
  }
  for (const RecordList* list : extraLists_) copy->extraLists_.push_back(copyList(list));
  copy->extraValue_ = extraValue_;
  copy->maxLists_ = maxLists_;
  // The copied lists name the copy as their holder, not this history.
  copy->AdoptLists();
  return copy;
}

template <class Archive>
void History::save(Archive& ar, unsigned) const {
  // load reads the fields in exactly this order, so the two must change together.
  ar << extraValue_;
  ar << lists_;
  ar << mainList_;
  ar << maxLists_;
  ar << extraLists_;
}

template <class Archive>
void History::load(Archive& ar, unsigned) {
  // Only ever called on a fresh history (see Load), which frees what it
  // took in when the load fails halfway. The bounded reader caps every count
  // before the library sizes a vector.
  ar >> extraValue_;
  ar >> lists_;
  ar >> mainList_;
  ar >> maxLists_;
  ar >> extraLists_;
}

PQ_ARCHIVE_INSTANCES(History);

bool IsSearchList(const RecordList* list) {
  // An exact type match, so a class derived from SearchList would not count as one.
  return list && typeid(*list) == typeid(SearchList);
}

SearchCriteria* GetSearchCriteria(RecordList* list) {
  if (!IsSearchList(list)) return nullptr;
  return static_cast<SearchList*>(list);
}

void LoadRecordListFile(RecordList& list, const wxString& path, std::uint64_t budget) {
  // A failed load leaves `list` unchanged. On success only its records and settings are replaced;
  // no observer is told, and its holder is not changed.
  RecordList fresh;
  cmn::LoadArchiveFile(path, cmn::kRecordListFileMagic, fresh, budget);
  list.records_.swap(fresh.records_);
  list.name.swap(fresh.name);
  list.maxRecords = fresh.maxRecords;
  list.dropOldest = fresh.dropOldest;
  list.moveToFront = fresh.moveToFront;
}

bool SaveRecordListFile(const wxString& path, const ArchiveInfo& info, const RecordList& list) {
  return cmn::SaveArchiveFile(path, cmn::kRecordListFileMagic, info, list);
}

}  // namespace pq
