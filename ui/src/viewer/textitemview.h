#pragma once
// The "Plain Text" page of the record viewer.
#include <cstddef>
#include <functional>

#include <wx/textctrl.h>

#include "itemview.h"

namespace pq {
class TextItem;
}

// The most of a text the page shows, in bytes of UTF-8 (a thousand lines and
// more). The text control lays out all it is given, about a millisecond per
// kilobyte, and keeps several times its size; the record keeps the whole
// text for pasting, and the page ends a longer one with a line that says how
// much is left out.
constexpr std::size_t kTextViewMaxBytes = std::size_t(1) << 16;

class TextItemView : public BackgroundQuietWindow<wxTextCtrl>, public ItemViewBase<pq::TextItem> {
 public:
  explicit TextItemView(wxWindow* parent);
  void UpdateView(pq::Item* item) override;
};

// The longest line a text view wraps, in characters. GTK lays out a
// paragraph it wraps in a time that grows far faster than its length (a
// line of 64 KB without a space took minutes, with spaces a second and
// more); a text with a longer line is shown unwrapped, scrolled sideways.
constexpr std::size_t kViewWrapMaxLine = 1024;

// Puts `text` into a read-only text view, scrolled to its start and set in a
// little from the page's edge, wrapped unless a line is longer than
// kViewWrapMaxLine. The control is frozen meanwhile (it takes a long text
// without laying it out as it arrives); `style`, when given, runs before it
// is thawed.
void SetViewText(wxTextCtrl& control, const wxString& text, const std::function<void()>& style = {});
