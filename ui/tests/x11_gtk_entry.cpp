// Another application's GTK 3 text entry for the tests (the toolkit's
// single-line text control is a GtkEntry): a frame with a button, which has
// the focus first, and an entry after it (Tab moves there) that stands well
// inside the frame, holding "Hello world" with the text cursor before
// "world". It prints, one line each, "READY <window>" (its X window) once
// shown, "FOCUS" when the frame's button has the keyboard focus, and
// "CARET <x> <y> <height>" whenever the entry takes it: where the cursor
// stands on the screen, as the toolkit itself draws the text.
#include <dlfcn.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <cstdio>

namespace {

// The toolkit already loaded, looked up by name (no GTK headers needed).
template <class F>
F Gtk(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

struct Box {
  int x, y, width, height;  // GtkAllocation, PangoRectangle
};

// The X window of a GTK widget.
unsigned long XWindowOf(void* widget) {
  auto getWindow = Gtk<void* (*)(void*)>("gtk_widget_get_window");
  auto getXid = Gtk<unsigned long (*)(void*)>("gdk_x11_window_get_xid");
  void* window = getWindow && widget ? getWindow(widget) : nullptr;
  return window && getXid ? getXid(window) : 0;
}

// Where the entry draws the cursor before character `index`, on the screen:
// the text layout's place in the entry, the entry's in its window, and that
// window's on the screen.
bool CaretOnScreen(void* entry, int index, Box* out) {
  auto getWindow = Gtk<void* (*)(void*)>("gtk_widget_get_window");
  auto getAllocation = Gtk<void (*)(void*, Box*)>("gtk_widget_get_allocation");
  auto getOrigin = Gtk<int (*)(void*, int*, int*)>("gdk_window_get_origin");
  auto layoutOffsets = Gtk<void (*)(void*, int*, int*)>("gtk_entry_get_layout_offsets");
  auto getLayout = Gtk<void* (*)(void*)>("gtk_entry_get_layout");
  auto layoutIndex = Gtk<int (*)(void*, int)>("gtk_entry_text_index_to_layout_index");
  auto indexToPos = Gtk<void (*)(void*, int, Box*)>("pango_layout_index_to_pos");
  if (!getWindow || !getAllocation || !getOrigin || !layoutOffsets || !getLayout || !layoutIndex || !indexToPos)
    return false;
  void* window = getWindow(entry);
  if (!window) return false;
  Box allocation{}, glyph{};
  int ox = 0, oy = 0, lx = 0, ly = 0;
  getAllocation(entry, &allocation);
  getOrigin(window, &ox, &oy);
  layoutOffsets(entry, &lx, &ly);
  indexToPos(getLayout(entry), layoutIndex(entry, index), &glyph);
  constexpr int kPangoScale = 1024;
  out->x = ox + allocation.x + lx + glyph.x / kPangoScale;
  out->y = oy + allocation.y + ly + glyph.y / kPangoScale;
  out->width = 1;
  out->height = glyph.height / kPangoScale;
  return true;
}

class EntryFrame : public wxFrame {
 public:
  EntryFrame() : wxFrame(nullptr, wxID_ANY, "entry", wxDefaultPosition, wxSize(480, 240)) {
    auto* panel = new wxPanel(this);
    auto* button = new wxButton(panel, wxID_ANY, "first");
    entry = new wxTextCtrl(panel, wxID_ANY, "Hello world");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(button, 0, wxALL, 5);
    // Away from the frame's top-left corner, so that a popup placed there
    // is told apart from one placed at the cursor.
    sizer->AddSpacer(60);
    sizer->Add(entry, 0, wxEXPAND | wxLEFT | wxRIGHT, 120);
    panel->SetSizer(sizer);
    button->SetFocus();
    button->Bind(wxEVT_SET_FOCUS, [](wxFocusEvent& event) {
      event.Skip();
      std::printf("FOCUS\n");
      std::fflush(stdout);
    });
    entry->Bind(wxEVT_SET_FOCUS, &EntryFrame::OnFocus, this);
  }
  void ShowAndReport() {
    Show();
    std::printf("READY %lu\n", XWindowOf(GetHandle()));
    std::fflush(stdout);
  }

 private:
  void OnFocus(wxFocusEvent& event) {
    event.Skip();
    // After the entry's own focus handling, which selects all of its text.
    CallAfter([this] {
      entry->SetInsertionPoint(kCaret);
      Box caret{};
      if (!CaretOnScreen(entry->GetHandle(), kCaret, &caret)) return;
      std::printf("CARET %d %d %d\n", caret.x, caret.y, caret.height);
      std::fflush(stdout);
    });
  }

  static constexpr int kCaret = 6;  // before "world"
  wxTextCtrl* entry;
};

class EntryApp : public wxApp {
 public:
  bool OnInit() override {
    (new EntryFrame())->ShowAndReport();
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP(EntryApp);
