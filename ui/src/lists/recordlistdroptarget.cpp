/*
 * Decides whether the drag this process runs may land on a record-list window, and carries the
 * drop out. OnEnter stores whether the drag is accepted, OnDragOver checks again and marks the row
 * under the pointer, and OnDrop checks again. OnData reads the tag carried by the dropped data and
 * hands it to DropAt, which moves the record. Leaving the window and the drop itself both clear
 * the mark and the stored answer.
 */
#include "recordlistdroptarget.h"

#include "pq/history.h"
#include "recordlistwindow.h"

namespace {
// Two tags name the same drag only when the record, the list and the process all match.
bool SameTag(const pq::PastiqTagItem::Tag& a, const pq::PastiqTagItem::Tag& b) {
  return a.record == b.record && a.list == b.list && a.process == b.process;
}
}  // namespace

RecordListWindowDropTarget::RecordListWindowDropTarget(RecordListWindow* window)
    : window(window), tagData(new wxCustomDataObject(RecordTagFormat())) {
  SetDataObject(tagData);
}

bool RecordListWindowDropTarget::Accepts(const RecordDrag* drag) const {
  const pq::RecordList* target = window->GetRecordList();
  if (!drag || !target || !drag->record || !pq::PastiqTagItem::IsOwnAndComplete(drag->tag)) return false;
  // A move within one list is taken even for a search list; between two lists, neither may be a
  // search list.
  return drag->list == target || (!pq::IsSearchList(drag->list) && !pq::IsSearchList(target));
}

wxDragResult RecordListWindowDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult) {
  accepted = Accepts(CurrentRecordDrag());
  if (!accepted) return wxDragNone;
  Highlight(wxPoint(x, y));
  return wxDragMove;
}

wxDragResult RecordListWindowDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult) {
  if (!accepted || !Accepts(CurrentRecordDrag())) return wxDragNone;
  Highlight(wxPoint(x, y));
  return wxDragMove;
}

void RecordListWindowDropTarget::OnLeave() {
  window->SetDropRow(-1);
  accepted = false;
}

// GTK leaves the drop site just before it drops there, so what the entry
// found is gone by now: the drop is checked afresh.
bool RecordListWindowDropTarget::OnDrop(wxCoord, wxCoord) {
  window->SetDropRow(-1);
  return Accepts(CurrentRecordDrag());
}

wxDragResult RecordListWindowDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult) {
  pq::PastiqTagItem::Tag tag;
  const bool read = GetData() && pq::PastiqTagItem::Decode(tagData->GetData(), tagData->GetSize(), tag);
  return DropAt(wxPoint(x, y), read ? &tag : nullptr) ? wxDragMove : wxDragNone;
}

bool RecordListWindowDropTarget::DropAt(const wxPoint& point, const pq::PastiqTagItem::Tag* dataTag) {
  window->SetDropRow(-1);
  accepted = false;
  const RecordDrag* drag = CurrentRecordDrag();
  // A tag that could not be read does not refuse the drop, but a tag that was read must match the
  // running drag's.
  if (!Accepts(drag) || (dataTag && !SameTag(*dataTag, drag->tag))) return false;
  pq::RecordList* target = window->GetRecordList();
  unsigned at = 0;
  const long row = window->RowAt(point);
  if (row >= 0) {
    at = static_cast<unsigned>(row);
  } else if (wxRect(window->GetRowsWindow()->GetClientSize()).Contains(point)) {
    at = target->GetCount();
  } else {
    return true;  // beside the rows: nothing moves
  }
  const int from = drag->list->IndexOf(drag->record.get());
  if (from < 0) return true;  // it left its list meanwhile
  if (drag->list == target) {
    target->MoveRecord(static_cast<unsigned>(from), at);
    return true;
  }
  const pq::RecordPtr record = drag->record;
  pq::RecordList* source = drag->list;
  target->InsertRecord(record, at);
  // The source loses the record only when the insertion took.
  if (target->IndexOf(record.get()) >= 0) source->RemoveRecord(record);
  return true;
}

void RecordListWindowDropTarget::Highlight(const wxPoint& point) { window->SetDropRow(window->RowAt(point)); }
