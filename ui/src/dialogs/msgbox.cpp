/*
 * Sends each message box and question to a handler kept in a function-local static, or else to a
 * wxMessageDialog. ShowMessageBox runs its dialog directly through ShowModalActivated. The other
 * two run through DlgMgr and give way when one of its dialogs is up.
 */
#include "msgbox.h"

#include <utility>

#include <wx/msgdlg.h>

#include "dlgmgr.h"

namespace {
MessageBoxHandler& Handler() {
  static MessageBoxHandler handler;
  return handler;
}
}  // namespace

int ShowMessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent) {
  if (Handler()) return Handler()(message, caption, style, parent);
  // wxMessageBox's own dialog, activated; its answers as wxMessageBox gives
  // them.
  wxMessageDialog dialog(parent, message, caption, style);
  // Maps dialog ids to wxMessageBox codes; any other id, wxID_OK included, gives wxOK.
  switch (ShowModalActivated(dialog)) {
    case wxID_YES:
      return wxYES;
    case wxID_NO:
      return wxNO;
    case wxID_CANCEL:
      return wxCANCEL;
    case wxID_HELP:
      return wxHELP;
    default:
      return wxOK;
  }
}

int ShowManagedMessageBox(const wxString& message, const wxString& caption, long style) {
  // Checked before the handler, so the handler is not asked either while a dialog is showing.
  if (DlgMgr::CurrentDialog()) {
    DlgMgr::CurrentDialog()->Raise();
    return wxID_NONE;
  }
  if (Handler()) return Handler()(message, caption, style, nullptr);
  wxMessageDialog dialog(nullptr, message, caption, style);
  int result = wxID_NONE;
  // The toolkit path returns the dialog's own id (wxID_YES and so on), not mapped as in
  // ShowMessageBox.
  return DlgMgr::ShowModal(&dialog, &result) ? result : wxID_NONE;
}

int ShowQuestion(const wxString& message, const wxString& caption, const wxString& yes, const wxString& no,
                 long style) {
  // Forces the two buttons: the OK and Cancel bits are cleared and wxYES_NO added, so
  // wxOK|wxICON_QUESTION becomes wxYES_NO|wxICON_QUESTION.
  style = (style & ~(wxOK | wxCANCEL)) | wxYES_NO;
  // Any handler answer other than wxYES counts as wxNO.
  if (Handler()) return Handler()(message, caption, style, nullptr) == wxYES ? wxYES : wxNO;
  wxMessageDialog dialog(nullptr, message, caption, style);
  dialog.SetYesNoLabels(yes, no);
  // Starts at No, so when DlgMgr refuses to show the dialog the question is answered No.
  int result = wxID_NO;
  DlgMgr::ShowModal(&dialog, &result);
  return result == wxID_YES ? wxYES : wxNO;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}
