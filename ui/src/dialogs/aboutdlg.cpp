/*
 * Builds the about dialog as one column: a title-and-version line, a credits line and an OK
 * button, sized to fit. It is shown modally through DlgMgr.
 */
#include "aboutdlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "appversion.h"
#include "dlgmgr.h"
#include "startup.h"

wxString GetVersionText() { return APP_VERSION_TEXT; }

AboutDlg::AboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, kProductTitle) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // GetTitle gives the product title passed to the constructor.
  sizer->Add(new wxStaticText(this, wxID_ANY, GetTitle() + " " + GetVersionText()), 0, wxALL, 10);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Made by the Pastiq developers."), 0,
             wxALL, 10);
  sizer->Add(CreateStdDialogButtonSizer(wxOK), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  SetSizerAndFit(sizer);
}

void ShowAboutDialog(wxWindow* parent) {
  // On the stack, so returning destroys it; when another dialog is up, DlgMgr raises that one and
  // this is never shown.
  AboutDlg dialog(parent);
  DlgMgr::ShowModal(&dialog);
}
