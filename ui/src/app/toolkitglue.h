#pragma once
// What the toolkit does not offer and GTK underneath it does, in one place.
// GTK is the toolkit's own, already loaded with it, so each function looks
// GTK's calls up in the running process rather than linking them: the
// program names no GTK library or header of its own, and a call GTK lacks
// makes its function do nothing (or answer false). Off GTK each does nothing
// (IsTrayIconEmbedded answers true: the toolkit's icon is all there is).
class wxMenuItem;
class wxWindow;

// Makes an item appended to a menu show its picture, and only its own.
// Needed because GTK hides item pictures unless told otherwise item by item,
// and gives stock items a picture of the icon theme where we give none.
// Every menu builder calls it; a caller that appends an item itself calls it
// after.
void ShowItemPicture(wxMenuItem* item);

// Takes from an appended item the accelerator GTK gives every item of a
// stock id (Ctrl+Q for exit, Ctrl+C, Ctrl+V, F1, ...). Needed because the
// toolkit has no call that takes one away, and those are keys nobody asked
// for, which would end the program or paste a record into another
// application from anywhere in the window. The item keeps its id, label and
// picture. The keys a record list answers are its own (RecordListWindow).
void DropStockAccelerator(wxMenuItem* item);

// Gives `window`, once the toolkit has made it, a window of its own on the
// display, so that its paints leave the windows around it alone. Needed
// because GDK otherwise draws a child into the window of what holds it, and
// the toolkit paints again, with it, every window it lies in (the frame, a
// splitter, a notebook).
void PaintOnItsOwn(wxWindow* window);

// Whether a notification area has taken the program's tray icon in. Needed
// because the toolkit keeps its tray icon to itself: GTK's lives in a
// toplevel of type GtkTrayIcon whose "embedded" property alone says so.
bool IsTrayIconEmbedded();
