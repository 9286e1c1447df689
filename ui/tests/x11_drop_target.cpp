// Another application that takes drops, for the tests: a window titled
// "drop target" in the bottom right corner of the screen (away from the
// program's windows) that accepts one format, named on its command line (a MIME
// type such as image/png), and writes what a drop brings in it to the file
// named after it, then prints "DROPPED <bytes>".
#include <wx/app.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/ffile.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdio>

namespace {

class FormatTarget : public wxDropTarget {
 public:
  FormatTarget(const wxString& format, const wxString& file)
      : wxDropTarget(new wxCustomDataObject(wxDataFormat(format))), file(file) {}

  wxDragResult OnData(wxCoord, wxCoord, wxDragResult) override {
    if (!GetData()) return wxDragNone;
    const auto* data = static_cast<wxCustomDataObject*>(GetDataObject());
    wxFFile out(file, "wb");
    out.Write(data->GetData(), data->GetSize());
    out.Close();
    std::printf("DROPPED %zu\n", data->GetSize());
    std::fflush(stdout);
    return wxDragCopy;
  }

 private:
  wxString file;
};

class DropApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc < 3) return false;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "drop target", wxPoint(1000, 740), wxSize(260, 260));
    auto* panel = new wxPanel(frame);
    panel->SetDropTarget(new FormatTarget(argv[1], argv[2]));
    frame->Show();
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP(DropApp);
