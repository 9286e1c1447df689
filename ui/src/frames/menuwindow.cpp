/*
 * The record history as a pop-up menu window. The constructor points the frame's desktop window at
 * WindowProc and tells the hook library about it, so that the hook's WM_HOOK_CLOSE_MENU hides the
 * frame. OpenAt clamps the frame into the work area of the monitor under the pointer and calls
 * ShowMenu, which clears the selection, shows the frame without activating it and starts the
 * hook's mouse monitor. Every hide stops that monitor again. The destructor undoes the
 * constructor's steps in reverse order.
 */
#include "menuwindow.h"

#include <algorithm>
#include <memory>

#include <wx/menu.h>

#include "commands.h"
#include "historytabmenu.h"
#include "historywindow.h"
#include "imagestrip.h"
#include "maincommandhandler.h"
#include "menus.h"
#include "options.h"
#include "pastiqhook.h"
#include "platform/window.h"
#include "recordlistwindow.h"

namespace {

// The menu window's tab menu: only the two pastes of the whole list, which
// travel on to the window's record commands.
class MenuWindowHistoryTabMenu : public HistoryTabMenu {
 public:
  using HistoryTabMenu::HistoryTabMenu;

 protected:
  // Each build loads the strip anew and appends only the two whole-list pastes, in this order.
  std::unique_ptr<wxMenu> BuildMenu() override {
    const std::unique_ptr<wxImage> strip = LoadImageStrip();
    auto menu = std::make_unique<wxMenu>();
    AppendCommandItem(*strip, menu.get(), ID_MULTIPLE_PASTE, IMG_MULTIPLE_PASTE);
    AppendCommandItem(*strip, menu.get(), ID_PASTE_ALL, IMG_PASTE_ALL);
    return menu;
  }
};

}  // namespace

wxBEGIN_EVENT_TABLE(MenuWindow, HistoryFrame)
  EVT_COMMAND(wxID_ANY, wxEVT_COMMAND_LEFT_CLICK, MenuWindow::OnLeftClick)
wxEND_EVENT_TABLE()

MenuWindow::MenuWindow(pq::History* history)
    : HistoryFrame(wxCLIP_CHILDREN | wxBORDER_NONE | wxRESIZE_BORDER, history, L"PastiqMenuWindow") {
  // The user-data slot is filled before the procedure is swapped, so WindowProc finds the frame
  // from the first message it gets. Without a desktop window, knownToHook stays false and the hook
  // library never hears of the frame.
  if (const HWND window = GetDesktopWindow()) {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    previousProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MenuWindow::WindowProc)));
    Helper_MenuWindow_SetWindow(window);
    knownToHook = true;
  }
  PushRecordCommands(this, GetHistoryWindow(), new MenuWindowHistoryTabMenu(GetHistoryWindow()));
}

MenuWindow::~MenuWindow() {
  // Commands go first, then the hook library, then the window procedure and the user-data slot.
  PopLeftoverRecordCommands(this, GetHistoryWindow());
  ForgetInHookLibrary();
  if (const HWND window = GetDesktopWindow()) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc));
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }
}

// Because knownToHook guards it, a second call does nothing, so shut-down can call it before the
// destructor does.
void MenuWindow::ForgetInHookLibrary() {
  if (!knownToHook) return;
  Helper_MenuWindow_Stop();
  Helper_MenuWindow_SetWindow(nullptr);
  knownToHook = false;
}

LRESULT MenuWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A static procedure has no this, so the frame comes from the user-data slot; once that slot is
  // cleared, messages go to DefWindowProcW.
  auto* self = reinterpret_cast<MenuWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  // The close message hides the frame and is still passed on to the previous procedure.
  if (msg == WM_HOOK_CLOSE_MENU) self->Show(false);
  return CallWindowProcW(self->previousProc ? self->previousProc : &DefWindowProcW, hwnd, msg, wParam, lParam);
}

void MenuWindow::RestoreState() {
  const wxSize size = UsableSize(OptionValue<wxSize>(OPT_MENU_WINDOW_SIZE, wxSize(0, 0)));
  // wxDefaultCoord with wxSIZE_USE_EXISTING keeps the current position and changes only the size.
  SetSize(wxDefaultCoord, wxDefaultCoord, size.GetWidth(), size.GetHeight(), wxSIZE_USE_EXISTING);
  GetHistoryWindow()->Start(OPT_MENU_WINDOW_TAB);
}

wxPoint MenuWindow::PlacementAt(const wxPoint& point, const wxSize& size, const RECT& work) {
  int x = point.x - size.GetWidth();
  int y = point.y - size.GetHeight();
  // Left and top are clamped last, so a frame larger than the work area sits at its left or top
  // edge. Example: point (1900,1060), size 300x400, work area 0,0 to 1920,1040: x = min(1600,
  // 1620) = 1600 and y = min(660, 640) = 640, giving (1600,640).
  x = std::max(std::min(x, static_cast<int>(work.right) - size.GetWidth()), static_cast<int>(work.left));
  y = std::max(std::min(y, static_cast<int>(work.bottom) - size.GetHeight()), static_cast<int>(work.top));
  return wxPoint(x, y);
}

void MenuWindow::OpenAt(const wxPoint& point) {
  // A 1x1 rectangle at the point picks the nearest monitor. If GetMonitorInfoW fails, the primary
  // work area is used.
  const RECT at{point.x, point.y, point.x + 1, point.y + 1};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  RECT work{0, 0, 0, 0};
  if (GetMonitorInfoW(MonitorFromRect(&at, MONITOR_DEFAULTTONEAREST), &info)) {
    work = info.rcWork;
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  }
  const wxSize size = GetSize();
  const wxPoint topLeft = PlacementAt(point, size, work);
  SetSize(topLeft.x, topLeft.y, size.GetWidth(), size.GetHeight());
  ShowMenu();
}

void MenuWindow::ShowMenu() {
  RecordListWindow* list = GetHistoryWindow()->GetCurrentRecordListWindow();
  if (!list) return;
  const long selected = list->GetSelectedRow();
  // With no row selected, PasteAndHide does nothing until a row is selected again.
  if (selected >= 0) list->SetItemState(selected, 0, wxLIST_STATE_SELECTED);
  ShowNoActivate();
  Helper_MenuWindow_Start();
}

void MenuWindow::PasteAndHide() {
  RecordListWindow* list = GetHistoryWindow()->GetCurrentRecordListWindow();
  if (!list || list->GetSelectedRow() < 0 || !IsShown()) return;
  // The mouse monitor goes before the window hides.
  Helper_MenuWindow_Stop();
  PasteSelected(this);
}

bool MenuWindow::Show(bool show) {
  if (!show) Helper_MenuWindow_Stop();
  return HistoryFrame::Show(show);
}

void MenuWindow::OnLeftClick(wxCommandEvent& event) {
  // The click goes on to other handlers as well, before the paste.
  event.Skip();
  PasteAndHide();
}
