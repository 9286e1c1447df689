#include "recordlistwindow.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <wx/accel.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/region.h>
#include <wx/settings.h>

#include "appnotify.h"
#include "platform/process.h"
#include "pq/mgr.h"
#include "pq/record.h"
#include "recordlistdroptarget.h"
#include "sourceicons.h"
#include "toolkitglue.h"

namespace {

RecordListWindow::PasteFunction& PasteFn() {
  static RecordListWindow::PasteFunction paste;
  return paste;
}

bool IsListSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length in bytes of the UTF-8 sequence that starts with `lead`.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray byte counts as one character
}

// `share` of `over` laid on `base`.
wxColour Blend(const wxColour& base, const wxColour& over, double share) {
  auto mix = [share](unsigned char a, unsigned char b) {
    return static_cast<unsigned char>(a + (b - a) * share + 0.5);
  };
  return wxColour(mix(base.Red(), over.Red()), mix(base.Green(), over.Green()), mix(base.Blue(), over.Blue()));
}

// A row's layout, as the toolkit's own list lays it out: the margin before
// the icon, and between the icon and the text.
constexpr int kRowMarginX = 2;
constexpr int kImageMargin = 5;

// The previous application gets the focus back while we wait.
constexpr DWORD kHideDelayMs = 20;

// The widths of the first characters of a record's row text, in one font
// (the whole text's when `whole`), as every list window that shows the
// record needs them; a record gone from memory is told apart from a newer
// one at its address by the weak link.
struct MeasuredRow {
  boost::weak_ptr<pq::Record> record;
  wxFont font;
  wxArrayInt widths;
  bool whole = false;
};
// Enough for the new records of a while; past it they are measured anew.
constexpr std::size_t kMeasuredRowLimit = 256;

MeasuredRow& MeasuredRowOf(const pq::RecordPtr& record, const wxFont& font) {
  // Never destroyed: its fonts must not outlive the toolkit's clean-up.
  static auto& rows = *new std::unordered_map<const pq::Record*, MeasuredRow>;
  if (rows.size() >= kMeasuredRowLimit) rows.clear();
  MeasuredRow& row = rows[record.get()];
  if (row.record.lock() != record || !(row.font == font)) {
    row = MeasuredRow();
    row.record = record;
    row.font = font;
  }
  return row;
}

}  // namespace

wxBEGIN_EVENT_TABLE(RecordListWindow, wxListCtrl)
  EVT_APP_NOTICE(ID_NOTIFY_LIST_CHANGED, RecordListWindow::OnListChanged)
  EVT_APP_NOTICE(ID_NOTIFY_LIST_ITEM, RecordListWindow::OnListItem)
  EVT_SIZE(RecordListWindow::OnSize)
wxEND_EVENT_TABLE()

RecordListWindow::RecordListWindow(wxWindow* parent, long selectionStyle)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_NO_HEADER | wxLC_VIRTUAL | selectionStyle, wxDefaultValidator, "listCtrl") {
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  SetBackgroundColour(face);
  // Set rather than asked of the theme each time: the toolkit asks for
  // them at every paint and every row.
  SetFont(GetFont());
  SetForegroundColour(GetForegroundColour());
  AppendColumn(_("Records"));
  SetImageList(SourceIcons::Get().GetImageList(), wxIMAGE_LIST_SMALL);
  SourceIcons::Get().AddWindow(this);

  // The hot row is tinted with a little of the selection colour; the drop
  // row is marked in the selection colours, so it reads as where the record
  // will land.
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  hotAttr.SetBackgroundColour(Blend(face, highlight, 0.25));
  dropAttr.SetBackgroundColour(highlight);
  dropAttr.SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));

  // The rows window, not the control, gets the mouse; the handlers skip, so
  // the control's own handling goes on.
  wxWindow* rows = GetRowsWindow();
  rows->Bind(wxEVT_MOTION, &RecordListWindow::OnRowsMouse, this);
  rows->Bind(wxEVT_ENTER_WINDOW, &RecordListWindow::OnRowsMouse, this);
  rows->Bind(wxEVT_LEAVE_WINDOW, &RecordListWindow::OnRowsMouse, this);
  rows->Bind(wxEVT_LEFT_UP, &RecordListWindow::OnRowsLeftUp, this);
  // Before the toolkit's own paint handler, which then never runs.
  rows->Bind(wxEVT_PAINT, &RecordListWindow::OnRowsPaint, this);
  SetDropTarget(new RecordListWindowDropTarget(this));

  // The keys users expect of a list: they go up as the record commands, to
  // whichever window serves them.
  wxAcceleratorEntry keys[] = {{wxACCEL_CTRL, 'C', wxID_COPY}, {wxACCEL_NORMAL, WXK_DELETE, wxID_DELETE}};
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));
}

RecordListWindow::~RecordListWindow() {
  SourceIcons::Get().RemoveWindow(this);
  if (list) list->RemoveObserver(this);
}

pq::RecordList* RecordListWindow::SetRecordList(pq::RecordList* newList) {
  pq::RecordList* old = list;
  if (newList == old) return old;
  list = newList;
  if (old) old->RemoveObserver(this);
  if (list) list->AddObserver(this);
  SetItemCount(list ? static_cast<long>(list->GetCount()) : 0);
  Refresh();
  return old;
}

long RecordListWindow::GetSelectedRow() const {
  // With one row at most, the selected row is the current one (selecting a
  // row makes it current): no walk through every row, which the update of
  // each tool at every idle turn would pay for.
  if (HasFlag(wxLC_SINGLE_SEL)) {
    const long current = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    return current >= 0 && current < GetItemCount() && GetItemState(current, wxLIST_STATE_SELECTED) ? current : -1;
  }
  return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

std::vector<long> RecordListWindow::GetSelectedRows() const {
  std::vector<long> rows;
  for (long row = GetSelectedRow(); row >= 0; row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    rows.push_back(row);
  return rows;
}

pq::RecordPtr RecordListWindow::GetSelectedRecord() const {
  const long row = GetSelectedRow();
  if (!list || row < 0) return pq::RecordPtr();
  return list->GetRecord(static_cast<unsigned>(row));
}

void RecordListWindow::SelectRow(long row) {
  // A change of the list whose notice is still queued (a record copied just
  // before the popup's keys arrive): its rows can be selected already.
  const long rows = list ? static_cast<long>(list->GetCount()) : 0;
  if (rows != GetItemCount()) SetItemCount(rows);
  if (row < 0 || row >= rows) return;
  SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  EnsureVisible(row);
}

void RecordListWindow::SelectAdjacent(bool up) {
  if (!list) return;
  const long count = static_cast<long>(list->GetCount());
  if (count == 0) return;
  const long selected = GetSelectedRow();
  long row = selected < 0 ? 0 : selected + (up ? -1 : 1);
  if (row < 0) row = count - 1;
  if (row >= count) row = 0;
  SelectRow(row);
}

void RecordListWindow::PasteSelected(wxWindow* frameToHide) {
  if (frameToHide) {
    frameToHide->Hide();
    ::Sleep(kHideDelayMs);
  }
  const long row = GetSelectedRow();
  if (!list || row < 0) return;
  const pq::RecordPtr record = list->GetRecord(static_cast<unsigned>(row));
  if (!record) return;
  if (list->moveToFront) list->MoveRecordToFront(static_cast<unsigned>(row));
  Paste(record, list);
}

bool RecordListWindow::Paste(const pq::RecordPtr& record, pq::RecordList* list) {
  if (PasteFn()) return PasteFn()(record, list);
  return pq::Mgr::Get().PasteRecord(record, list);
}

RecordListWindow::PasteFunction RecordListWindow::SetPasteFunction(PasteFunction paste) {
  PasteFunction previous = std::move(PasteFn());
  PasteFn() = std::move(paste);
  return previous;
}

long RecordListWindow::RowAt(const wxPoint& point) const {
  int flags = 0;
  const long row = HitTest(point, flags);
  if (row < 0 || row >= GetItemCount() || !(flags & (wxLIST_HITTEST_ONITEM | wxLIST_HITTEST_ONITEMRIGHT))) return -1;
  return row;
}

void RecordListWindow::SetDropRow(long row) { MoveMark(dropRow, row); }

wxString RecordListWindow::RowText(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsListSpace(text[begin])) ++begin;
  while (end > begin && IsListSpace(text[end - 1])) --end;
  std::string shown;
  std::size_t chars = 0, at = begin;
  for (; at < end && chars < kMaxRowChars; ++chars) {
    const unsigned char c = text[at];
    if (IsListSpace(c)) {
      // A CR LF pair is one line break.
      if (c == '\r' && at + 1 < end && text[at + 1] == '\n') ++at;
      shown += ' ';
      ++at;
      continue;
    }
    const std::size_t length = std::min(SequenceLength(c), end - at);
    shown.append(text, at, length);
    at += length;
  }
  wxString row = wxString::FromUTF8(shown);
  // Bytes that are not UTF-8 still show, as their Latin-1 reading.
  if (row.empty() && !shown.empty()) row = wxString::From8BitData(shown.data(), shown.size());
  if (at < end) row += wxString::FromUTF8("\xE2\x80\xA6");
  return row;
}

wxString RecordListWindow::OnGetItemText(long item, long column) const {
  if (column != 0 || !list || item < 0) return wxString();
  const pq::RecordPtr record = list->GetRecord(static_cast<unsigned>(item));
  return record ? ShownTextOf(record).text : wxString();
}

RecordListWindow::ShownText& RecordListWindow::ShownTextOf(const pq::RecordPtr& record) const {
  const int width = GetColumnWidth(0);
  const wxFont& font = GetFont();
  const bool sameFont = font.GetRefData() == shownFont.GetRefData() || font == shownFont;
  if (width != shownWidth || !sameFont || shownTexts.size() >= kShownTextLimit) {
    shownTexts.clear();
    if (!sameFont) ellipsisWidth = charWidth = lineHeight = -1;
    shownWidth = width;
    shownFont = font;
  }
  ShownText& shown = shownTexts[record.get()];
  if (shown.record.lock() != record) {
    shown = ShownText();
    shown.record = record;
    shown.text = FitToColumn(record, RowText(record->text), &shown.textWidth);
  }
  return shown;
}

void RecordListWindow::DrawRowContent(RowPainter& painter, long row, int icon, const wxString& text,
                                      const wxColour& colour, const wxRect& line) const {
  const pq::RecordPtr record = list ? list->GetRecord(static_cast<unsigned>(row)) : pq::RecordPtr();
  ShownText* shown = record ? &ShownTextOf(record) : nullptr;
  if (!shown || shown->text != text) {
    DrawIconAndText(painter.dc, icon, text, colour, line);
    return;
  }
  if (!shown->image.IsOk() || shown->image.GetHeight() != line.height || shown->imageColour != colour ||
      shown->imageIcon != icon) {
    // As wide as what it shows, on a clear ground: the row's own ground
    // shows through, whatever state it is drawn in.
    if (shown->textWidth < 0) {
      MeasureFont();
      measure->SetFont(GetFont());
      shown->textWidth = measure->GetTextExtent(text).x;
    }
    int width = kRowMarginX + shown->textWidth;
    if (wxImageList* images = GetImageList(wxIMAGE_LIST_SMALL); images && icon >= 0) {
      int iconWidth = 0, iconHeight = 0;
      images->GetSize(icon, iconWidth, iconHeight);
      width += iconWidth + kImageMargin;
    }
    const wxSize size(std::max(std::min(width, line.width), 1), std::max(line.height, 1));
    shown->image.Create(size, 32);
    shown->image.UseAlpha();
    shown->imageColour = colour;
    shown->imageIcon = icon;
    wxMemoryDC canvas(shown->image);
    if (const std::unique_ptr<wxGraphicsContext> gc{wxGraphicsContext::Create(canvas)}) {
      gc->SetCompositionMode(wxCOMPOSITION_CLEAR);
      gc->DrawRectangle(0, 0, size.x, size.y);
    }
    DrawIconAndText(canvas, icon, text, colour, wxRect(size));
  }
  painter.dc.DrawBitmap(shown->image, line.GetPosition(), true);
}

void RecordListWindow::DrawIconAndText(wxDC& dc, int icon, const wxString& text, const wxColour& colour,
                                       const wxRect& area) const {
  const int middle = area.y + area.height / 2;
  int x = area.x + kRowMarginX;
  if (wxImageList* images = GetImageList(wxIMAGE_LIST_SMALL); images && icon >= 0) {
    int width = 0, height = 0;
    images->GetSize(icon, width, height);
    images->Draw(icon, dc, x, middle - height / 2, wxIMAGELIST_DRAW_TRANSPARENT);
    x += width + kImageMargin;
  }
  if (text.empty()) return;
  MeasureFont();
  const int y = middle - (lineHeight + 1) / 2;
  if (wxGraphicsContext* gc = dc.GetGraphicsContext()) {
    // The device context would measure the text once more.
    gc->SetFont(GetFont(), colour);
    gc->DrawText(text, x, y);
  } else {
    dc.SetFont(GetFont());
    dc.SetTextForeground(colour);
    dc.DrawText(text, x, y);
  }
}

void RecordListWindow::MeasureFont() const {
  if (!measure) {
    measureBitmap.Create(1, 1);
    measure = std::make_unique<wxMemoryDC>(measureBitmap);
  }
  if (ellipsisWidth >= 0) return;
  measure->SetFont(GetFont());
  ellipsisWidth = measure->GetTextExtent(wxString::FromUTF8("\xE2\x80\xA6")).x;
  charWidth = std::max(measure->GetCharWidth(), 1);
  lineHeight = measure->GetCharHeight();
}

wxString RecordListWindow::FitToColumn(const pq::RecordPtr& record, const wxString& text, int* width) const {
  // The row's icon and the control's margins take this much of the column.
  constexpr int kRowChrome = 16 + 16;
  const int available = GetColumnWidth(0) - kRowChrome;
  *width = -1;
  if (text.empty() || available <= 0) return text;
  MeasuredRow& measured = MeasuredRowOf(record, GetFont());
  const wxArrayInt& widths = measured.widths;
  if (widths.empty() || (!measured.whole && widths.Last() <= available)) {
    // Only as much of the text as can show is measured: twice what the
    // column holds of characters of average width, more only when that was
    // not enough (a run of narrow characters).
    MeasureFont();
    measure->SetFont(GetFont());
    const std::size_t averageChars = static_cast<std::size_t>(available / charWidth);
    for (std::size_t chars = 2 * averageChars + 8;; chars *= 2) {
      measured.whole = chars >= text.length();
      if (!measure->GetPartialTextExtents(measured.whole ? text : text.Left(chars), measured.widths) ||
          widths.empty()) {
        measured.widths.clear();
        return text;
      }
      if (measured.whole || widths.Last() > available) break;
    }
  }
  if (measured.whole && widths.Last() <= available) {
    *width = widths.Last();
    return text;
  }
  MeasureFont();  // the ellipsis's width, in this window too
  const int room = available - ellipsisWidth;
  std::size_t fit = 0;
  while (fit < widths.size() && widths[fit] <= room) ++fit;
  *width = (fit > 0 ? widths[fit - 1] : 0) + ellipsisWidth;
  return text.Left(fit) + wxString::FromUTF8("\xE2\x80\xA6");
}

int RecordListWindow::OnGetItemImage(long item) const {
  if (!list || item < 0) return -1;
  const pq::RecordPtr record = list->GetRecord(static_cast<unsigned>(item));
  if (!record) return -1;
  return SourceIcons::Get().GetIconIndex(record->GetApplication());
}

wxItemAttr* RecordListWindow::OnGetItemAttr(long item) const {
  if (item >= 0 && item == dropRow) return &dropAttr;
  if (item >= 0 && item == hotRow) return &hotAttr;
  return nullptr;
}

void RecordListWindow::OnRecordAdded(const pq::RecordPtr&) { PostListChanged(); }
void RecordListWindow::OnRecordRemoving(const pq::RecordPtr&) { PostListChanged(); }
void RecordListWindow::OnRecordMovedToFront(unsigned index) {
  PostNotifyEvent(this, ID_NOTIFY_LIST_ITEM, static_cast<int>(index));
}
void RecordListWindow::OnRecordListCleared() { PostListChanged(); }
void RecordListWindow::OnRecordListReset() { PostListChanged(); }

void RecordListWindow::PostListChanged() {
  // One notice for all the changes of a turn of the loop: its handler reads
  // the list as it is by then (a capture into a full list both removes the
  // oldest record and adds the new one).
  if (listChangedPending) return;
  listChangedPending = true;
  PostNotifyEvent(this, ID_NOTIFY_LIST_CHANGED);
}

// Both notices go on to the windows around the list, as this list's, once it
// has changed its rows: what they show of the selected record may have
// changed.
void RecordListWindow::OnListChanged(wxCommandEvent& event) {
  listChangedPending = false;
  event.SetEventObject(this);
  event.Skip();
  SetItemCount(list ? static_cast<long>(list->GetCount()) : 0);
  if (list) Refresh();
}

void RecordListWindow::OnListItem(wxCommandEvent& event) {
  event.SetEventObject(this);
  event.Skip();
  const long index = event.GetInt();
  const long selected = GetSelectedRow();
  if (selected == index) {
    SelectRow(0);
  } else if (selected < index) {
    SelectRow(selected + 1);
  }
  Refresh();
}

void RecordListWindow::OnSize(wxSizeEvent& event) {
  event.Skip();
  FitColumn();
}

void RecordListWindow::OnInternalIdle() {
  wxListCtrl::OnInternalIdle();
  // The control lays its rows out when idle, and a vertical scroll bar that
  // comes or goes then changes the width without a size event.
  FitColumn();
}

void RecordListWindow::FitColumn() {
  // The control's own client width: the rows window also spans the part
  // under the vertical scroll bar.
  const int width = GetClientSize().x;
  if (width > 0 && GetColumnWidth(0) != width) SetColumnWidth(0, width);
}

void RecordListWindow::OnRowsPaint(wxPaintEvent&) {
  wxWindow* rows = GetRowsWindow();
  if (!paintedOnce) {
    // Made by now: from the next paint on the rows are painted alone,
    // without the frame and the windows around them.
    paintedOnce = true;
    CallAfter([this] { PaintOnItsOwn(GetRowsWindow()); });
  }
  wxPaintDC dc(rows);
  const long count = GetItemCount();
  if (count == 0) return;
  const long top = std::max(GetTopItem(), 0L);
  wxRect first;
  if (!GetItemRect(top, first) || first.height <= 0) return;
  RowPainter painter{dc, -1, false};
  painter.current = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  painter.focused = rows->HasFocus();
  // Only the rows the paint was asked for, each once.
  std::vector<std::pair<long, long>> spans;
  for (wxRegionIterator rect(rows->GetUpdateRegion()); rect; ++rect) {
    const long from = top + std::max(0, (rect.GetY() - first.y) / first.height);
    const long to = std::min(count - 1, top + (rect.GetY() + rect.GetHeight() - 1 - first.y) / first.height);
    if (from <= to) spans.emplace_back(from, to);
  }
  std::sort(spans.begin(), spans.end());
  long next = -1;  // the first row not painted yet
  for (const auto& [from, to] : spans) {
    for (long row = std::max(from, next); row <= to; ++row) {
      wxRect line = first;
      line.y += static_cast<int>(row - top) * first.height;
      PaintRow(painter, row, line);
    }
    next = std::max(next, to + 1);
  }
}

void RecordListWindow::PaintRow(RowPainter& painter, long row, const wxRect& line) const {
  // The colours and selection look of the toolkit's own list.
  wxDC& dc = painter.dc;
  const bool selected = GetItemState(row, wxLIST_STATE_SELECTED) != 0;
  const wxItemAttr* attr = OnGetItemAttr(row);
  wxColour textColour;
  if (selected) {
    int flags = wxCONTROL_SELECTED;
    if (painter.focused) flags |= wxCONTROL_FOCUSED;
    if (row == painter.current) flags |= wxCONTROL_CURRENT;
    wxRendererNative::Get().DrawItemSelectionRect(GetRowsWindow(), dc, line, flags);
    textColour =
        wxSystemSettings::GetColour(painter.focused ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_LISTBOXHIGHLIGHTTEXT);
  } else {
    if (attr && attr->HasBackgroundColour()) {
      dc.SetBrush(wxBrush(attr->GetBackgroundColour()));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawRectangle(line);
    }
    textColour = attr && attr->HasTextColour() ? attr->GetTextColour() : GetForegroundColour();
  }
  // Fitted to the column already (OnGetItemText): drawn as it is.
  DrawRowContent(painter, row, OnGetItemImage(row), OnGetItemText(row, 0), textColour, line);
  if (painter.focused && row == painter.current)
    wxRendererNative::Get().DrawFocusRect(GetRowsWindow(), dc, line, selected ? int(wxCONTROL_SELECTED) : 0);
}

void RecordListWindow::OnRowsMouse(wxMouseEvent& event) {
  event.Skip();
  MoveMark(hotRow, event.GetEventType() == wxEVT_LEAVE_WINDOW ? -1 : RowAt(event.GetPosition()));
}

void RecordListWindow::OnRowsLeftUp(wxMouseEvent& event) {
  event.Skip();
  // After the control has handled the release (and the press before it).
  if (RowAt(event.GetPosition()) >= 0) CallAfter(&RecordListWindow::SendLeftClick);
}

void RecordListWindow::SendLeftClick() {
  wxCommandEvent click(wxEVT_COMMAND_LEFT_CLICK, GetId());
  click.SetEventObject(this);
  ProcessWindowEvent(click);
}

void RecordListWindow::MoveMark(long& mark, long row) {
  if (row == mark) return;
  const long old = mark;
  mark = row;
  RefreshRow(old);
  RefreshRow(row);
}

void RecordListWindow::RefreshRow(long row) {
  if (row >= 0 && row < GetItemCount()) RefreshItem(row);
}
