/*
 * Sends every window and tray menu either to the toolkit's own pop-up or, once SetPopupMenuHandler
 * installs one, to a handler kept in a function-local static. Before it calls the handler, the
 * code prepares the menu as the toolkit would, and ChooseMenuItem then lets the handler dispatch a
 * command.
 */
#include "popupmenu.h"

#include <utility>

#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace {
PopupMenuHandler& Handler() {
  static PopupMenuHandler handler;
  return handler;
}
}  // namespace

void ShowPopupMenu(wxWindow* window, wxMenu& menu, const wxPoint& at) {
  if (!window) return;
  if (!Handler()) {
    window->PopupMenu(&menu, at);
    return;
  }
  // Copied first, so a handler that calls SetPopupMenuHandler while it runs is not destroyed under
  // itself.
  const PopupMenuHandler handler = Handler();  // the handler may replace itself
  // The invoking window is set only for the handler's call and is reset when this guard goes out
  // of scope.
  wxMenuInvokingWindowSetter invoking(menu, window);
  menu.UpdateUI();
  handler(window, menu, at);
}

void ShowTrayMenu(wxTaskBarIcon& icon, wxMenu& menu) {
  if (!Handler()) {
    icon.PopupMenu(&menu);
    return;
  }
  const PopupMenuHandler handler = Handler();
  wxEvtHandler* const before = menu.GetEventHandler();
  // The icon receives the chosen command while the handler runs; the menu's earlier event handler
  // is put back afterwards.
  menu.SetEventHandler(&icon);
  handler(nullptr, menu, wxGetMousePosition());
  menu.SetEventHandler(before);
}

bool ChooseMenuItem(wxMenu& menu, int id) {
  wxMenu* owner = nullptr;
  wxMenuItem* item = menu.FindItem(id, &owner);
  // An unknown id, a disabled item or a submenu entry sends nothing; owner is the menu or submenu
  // that holds the item.
  if (!item || !owner || !item->IsEnabled() || item->IsSubMenu()) return false;
  // Sends the item's current check state, or -1 when it is not checkable.
  owner->SendEvent(id, item->IsCheckable() ? item->IsChecked() : -1);
  return true;
}

PopupMenuHandler SetPopupMenuHandler(PopupMenuHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}
