#pragma once
// Every pop-up menu of the program goes through here, so tests can look at a
// menu and choose from it instead of a person. A handler sees the menu as
// the toolkit would show it: its invoking window set and its update-UI
// handlers run; a command it chooses (ChooseMenuItem) is dispatched before
// ShowPopupMenu returns, as the toolkit's own pop-up does.
#include <functional>

#include <wx/gdicmn.h>

class wxMenu;
class wxTaskBarIcon;
class wxWindow;

// `window` is null for the menu of the notification-area icon, which has
// no window of its own; `at` is then the pointer, in screen coordinates.
using PopupMenuHandler = std::function<void(wxWindow* window, wxMenu& menu, const wxPoint& at)>;

// Pops `menu` up on `window` at `at` (client coordinates) and returns once
// it is closed.
void ShowPopupMenu(wxWindow* window, wxMenu& menu, const wxPoint& at);

// Pops `menu` up from the notification-area icon `icon` at the pointer and
// returns once it is closed; a command chosen goes to the icon (and from
// there on to the application), as from the toolkit's own tray menu. The
// caller runs the menu's update-UI handlers first.
void ShowTrayMenu(wxTaskBarIcon& icon, wxMenu& menu);

// Sends the command of item `id` (in `menu` or one of its submenus) as
// choosing it does; false when the menu has no such item or it is disabled.
bool ChooseMenuItem(wxMenu& menu, int id);

// Replaces the handler (an empty one restores the toolkit's pop-up);
// returns the previous one.
PopupMenuHandler SetPopupMenuHandler(PopupMenuHandler handler);
