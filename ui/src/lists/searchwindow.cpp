/*
 * A panel that stacks a search text field, a "Match case" box and a record-list window, and keeps
 * the controls and the bound list's search criteria in step both ways. SetRecordList moves this
 * window's observer registration to the new list's criteria and copies them into the controls.
 * Edits in the controls write into the criteria found through the result window's current list,
 * and OnSearchCriteriaChanged copies changes made elsewhere back into the controls.
 */
#include "searchwindow.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "pq/history.h"
#include "recordlistwindow.h"

wxBEGIN_EVENT_TABLE(SearchWindow, wxPanel)
  EVT_TEXT(SearchWindow::ID_SEARCH_TEXT, SearchWindow::OnText)
  EVT_CHECKBOX(SearchWindow::ID_MATCH_CASE, SearchWindow::OnMatchCase)
wxEND_EVENT_TABLE()

SearchWindow::SearchWindow(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER) {
  // Made in the order of the layout, which is the order of the Tab key.
  text = new wxTextCtrl(this, ID_SEARCH_TEXT, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
  matchCase = new wxCheckBox(this, ID_MATCH_CASE, _("Match case"));
  result = new RecordListWindow(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(text, 0, wxEXPAND | wxALL, 2);
  sizer->Add(matchCase, 0, wxEXPAND | wxALL, 2);
  sizer->Add(result, 1, wxEXPAND | wxALL, 2);
  SetSizer(sizer);
}

SearchWindow::~SearchWindow() {
  if (observed) observed->RemoveObserver(this);
}

// Observers change only when the criteria differ, so binding the same list again neither fills the
// controls anew nor registers this window twice. The controls are filled before this window is
// added as an observer.
void SearchWindow::SetRecordList(pq::RecordList* list) {
  SearchCriteria* criteria = list ? pq::GetSearchCriteria(list) : nullptr;
  if (criteria != observed) {
    if (observed) observed->RemoveObserver(this);
    observed = criteria;
    if (observed) {
      OnSearchCriteriaChanged(*observed);
      observed->AddObserver(this);
    }
  }
  result->SetRecordList(list);
}

void SearchWindow::OnSearchCriteriaChanged(SearchCriteria& criteria) {
  // Only a change: putting the same text back would move the caret.
  const wxString value = criteria.GetText();
  // ChangeValue raises no text event, so copying the criteria in does not come back through OnText
  // and SetText.
  if (text->GetValue() != value) text->ChangeValue(value);
  matchCase->SetValue(criteria.matchCase);
}

SearchCriteria* SearchWindow::Criteria() const {
  pq::RecordList* list = result->GetRecordList();
  return list ? pq::GetSearchCriteria(list) : nullptr;
}

// With no criteria bound, typing changes only the field.
void SearchWindow::OnText(wxCommandEvent& event) {
  if (SearchCriteria* criteria = Criteria()) criteria->SetText(event.GetString());
}

void SearchWindow::OnMatchCase(wxCommandEvent& event) {
  SearchCriteria* criteria = Criteria();
  const bool checked = event.IsChecked();
  // An unchanged value returns before any notice, so observers hear only real changes.
  if (!criteria || checked == criteria->matchCase) return;
  criteria->matchCase = checked;
  criteria->NotifyObservers();
}
