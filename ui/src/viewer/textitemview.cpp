/*
 * Shows a text item on the plain-text page, and sets the text of any view's control through
 * SetViewText, which the rich-text view also calls with a styling callback. A text longer than
 * kTextViewMaxBytes is cut and a note gives how much was left out. SetViewText freezes the
 * control, turns wrapping off when a line is too long, replaces the text, indents it, runs the
 * callback and scrolls to the top.
 */
#include "textitemview.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/settings.h>

#include "cmn/strconv.h"
#include "pq/item.h"

namespace {
ItemViewTypeImpl<TextItemView, pq::TextItem> textViewType;
}

TextItemView::TextItemView(wxWindow* parent)
    : BackgroundQuietWindow<wxTextCtrl>(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 wxTE_MULTILINE | wxTE_READONLY | wxNO_BORDER, wxDefaultValidator, "text") {
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
}

namespace {

// The text as the page shows it: a long one cut at a character's start, with
// a line that says how much was left out.
wxString ShownText(const std::string& text) {
  if (text.size() <= kTextViewMaxBytes) return cmn::wx::FromStdString(text);
  std::size_t cut = kTextViewMaxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cmn::wx::FromStdString(text.substr(0, cut)) + "\n\n" +
         wxString::Format(_("[The rest of the text, %s, is not shown here.]"),
                          wxFileName::GetHumanReadableSize(wxULongLong(text.size() - cut)));
}

bool HasLineLongerThan(const wxString& text, std::size_t most) {
  std::size_t run = 0;
  for (wxString::const_iterator c = text.begin(); c != text.end(); ++c) {
    // Counts characters since the last line break.
    run = *c == '\n' ? 0 : run + 1;
    if (run > most) return true;
  }
  return false;
}

}  // namespace

void TextItemView::UpdateView(pq::Item* item) {
  const auto* text = dynamic_cast<const pq::TextItem*>(item);
  SetViewText(*this, text != nullptr ? ShownText(text->GetText()) : wxString());
}

void SetViewText(wxTextCtrl& control, const wxString& text, const std::function<void()>& style) {
  control.Freeze();
  const long wrap = HasLineLongerThan(text, kViewWrapMaxLine) ? wxTE_DONTWRAP : 0;
  const long flags = control.GetWindowStyleFlag();
  // Only changes the style flag when the wrap mode differs.
  if ((flags & wxTE_DONTWRAP) != wrap) control.SetWindowStyleFlag((flags & ~wxTE_DONTWRAP) | wrap);
  // ChangeValue: showing a record is no edit and sends no event.
  control.ChangeValue(text);
  if (!text.empty()) {
    wxTextAttr indent;
    indent.SetLeftIndent(12);  // tenths of a millimetre
    indent.SetRightIndent(12);
    control.SetStyle(0, control.GetLastPosition(), indent);
  }
  // Runs after the text and indent are set, so its positions refer to the new text.
  if (style) style();
  control.ShowPosition(0);
  control.Thaw();
}
