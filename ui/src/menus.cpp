/*
 * Builds the program's menus and toolbars from the command table (labels and help) and the image
 * strip (pictures). Every menu item except the recording toggle goes through AppendCommandItem,
 * which appends the item, makes GTK show its picture and removes the accelerators GTK attached to
 * it. The recording toggle's label, help and image follow the OPT_RECORDING option.
 * UpdateRecordingMenuItem and ReplaceRecordingTool rebuild the toggle where it stands, and the
 * toolbar functions keep it as tool 0. GTK functions are looked up at run time with dlsym, and
 * every GTK step is skipped when one of them is missing.
 */
#include "menus.h"

#include <dlfcn.h>

#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "commands.h"
#include "imagestrip.h"
#include "options.h"

namespace {

// A command id and its image index in the strip.
struct ItemSpec {
  int id;
  int image;
};

// Shared by the edit menu and the toolbar, so both show the same commands in the same order.
const ItemSpec kCopyPasteItems[] = {
    {wxID_COPY, IMG_COPY}, {wxID_PASTE, IMG_PASTE}, {ID_MULTIPLE_PASTE, IMG_MULTIPLE_PASTE}, {ID_PASTE_ALL, IMG_PASTE_ALL}};
const ItemSpec kDeleteItems[] = {
    {wxID_DELETE, IMG_DELETE}, {ID_MULTIPLE_DELETE, IMG_MULTIPLE_DELETE}, {ID_DELETE_ALL, IMG_DELETE_ALL}};
const ItemSpec kRecordItems[] = {{wxID_COPY, IMG_COPY}, {wxID_PASTE, IMG_PASTE}, {wxID_DELETE, IMG_DELETE}};
const ItemSpec kListItems[] = {{ID_MULTIPLE_PASTE, IMG_MULTIPLE_PASTE},
                               {ID_PASTE_ALL, IMG_PASTE_ALL},
                               {ID_MULTIPLE_DELETE, IMG_MULTIPLE_DELETE},
                               {ID_DELETE_ALL, IMG_DELETE_ALL}};

// Taking the array by reference lets the size be deduced, so any table can be passed. Items are
// appended in table order.
template <std::size_t N>
void AppendItems(const wxImage& strip, wxMenu* menu, const ItemSpec (&items)[N]) {
  for (const ItemSpec& item : items) AppendCommandItem(strip, menu, item.id, item.image);
}

int RecordingImage(bool recording) { return recording ? IMG_PAUSE_RECORDING : IMG_START_RECORDING; }

// False while the option is unset.
bool Recording() { return OptionValue<bool>(OPT_RECORDING, false); }

// A negative image leaves the item without a bitmap. The item is only created; the caller appends
// or inserts it.
wxMenuItem* NewItem(const wxImage& strip, wxMenu* menu, int id, const wxString& label, const wxString& help,
                    int image) {
  auto* item = new wxMenuItem(menu, id, label, help, wxITEM_NORMAL);
  if (image >= 0) item->SetBitmap(GetStripBitmap(strip, image));
  return item;
}

}  // namespace

// The function pointers are resolved once and kept in statics. On GTK, an image menu item with a
// bitmap is made to always show it, and one without has its image cleared. Widgets of any other
// type are left alone.
void ShowItemPicture(wxMenuItem* item) {
#ifdef __WXGTK__
  // GTK is the toolkit's own, already loaded with it, so its functions are
  // looked up rather than linked.
  using TypeFn = unsigned long (*)();
  using IsAFn = int (*)(void*, unsigned long);
  using ShowFn = void (*)(void*, int);
  using SetImageFn = void (*)(void*, void*);
  static const auto imageItemType = reinterpret_cast<TypeFn>(dlsym(RTLD_DEFAULT, "gtk_image_menu_item_get_type"));
  static const auto isA = reinterpret_cast<IsAFn>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
  static const auto alwaysShow =
      reinterpret_cast<ShowFn>(dlsym(RTLD_DEFAULT, "gtk_image_menu_item_set_always_show_image"));
  static const auto setImage = reinterpret_cast<SetImageFn>(dlsym(RTLD_DEFAULT, "gtk_image_menu_item_set_image"));
  // A null item, or one with no native widget, ends the call without effect.
  void* widget = item ? item->GetMenuItem() : nullptr;
  if (!widget || !imageItemType || !isA || !alwaysShow || !setImage || !isA(widget, imageItemType())) return;
  if (item->GetBitmap().IsOk())
    alwaysShow(widget, 1);
  else
    setImage(widget, nullptr);
#else
  (void)item;
#endif
}

// Disconnects every accelerator closure on the item's widget from its group and then detaches the
// label's closure.
void DropStockAccelerator(wxMenuItem* item) {
#ifdef __WXGTK__
  // The same layout as GLib's list node (data, next, prev), which the loop walks.
  struct ListNode {
    void* data;
    ListNode* next;
    ListNode* prev;
  };
  using ListFn = ListNode* (*)(void*);
  using GroupFn = void* (*)(void*);
  using DisconnectFn = int (*)(void*, void*);
  using FreeFn = void (*)(ListNode*);
  using ChildFn = void* (*)(void*);
  using TypeFn = unsigned long (*)();
  using IsAFn = int (*)(void*, unsigned long);
  using SetClosureFn = void (*)(void*, void*);
  static const auto closures = reinterpret_cast<ListFn>(dlsym(RTLD_DEFAULT, "gtk_widget_list_accel_closures"));
  static const auto groupOf = reinterpret_cast<GroupFn>(dlsym(RTLD_DEFAULT, "gtk_accel_group_from_accel_closure"));
  static const auto disconnect = reinterpret_cast<DisconnectFn>(dlsym(RTLD_DEFAULT, "gtk_accel_group_disconnect"));
  static const auto freeList = reinterpret_cast<FreeFn>(dlsym(RTLD_DEFAULT, "g_list_free"));
  static const auto childOf = reinterpret_cast<ChildFn>(dlsym(RTLD_DEFAULT, "gtk_bin_get_child"));
  static const auto accelLabelType = reinterpret_cast<TypeFn>(dlsym(RTLD_DEFAULT, "gtk_accel_label_get_type"));
  static const auto isA = reinterpret_cast<IsAFn>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
  static const auto setClosure =
      reinterpret_cast<SetClosureFn>(dlsym(RTLD_DEFAULT, "gtk_accel_label_set_accel_closure"));
  void* widget = item ? item->GetMenuItem() : nullptr;
  if (!widget || !closures || !groupOf || !disconnect || !freeList || !childOf || !accelLabelType || !isA ||
      !setClosure)
    return;
  ListNode* list = closures(widget);
  for (ListNode* node = list; node; node = node->next)
    if (void* group = groupOf(node->data)) disconnect(group, node->data);
  // Frees only the list nodes; the closures belong to GTK.
  freeList(list);
  // The item's label would show the key it no longer has as "-/-".
  void* label = childOf(widget);
  if (label && isA(label, accelLabelType())) setClosure(label, nullptr);
#else
  (void)item;
#endif
}

wxMenuItem* AppendCommandItem(const wxImage& strip, wxMenu* menu, int id, int image) {
  // The item is appended before the GTK calls, which need its native widget.
  wxMenuItem* item = menu->Append(NewItem(strip, menu, id, CommandLabel(id), CommandHelp(id), image));
  ShowItemPicture(item);
  DropStockAccelerator(item);
  return item;
}

void AppendHelpMenuItems(const wxImage& strip, wxMenu* menu) {
  AppendCommandItem(strip, menu, wxID_HELP_CONTENTS, IMG_MANUAL);
  AppendCommandItem(strip, menu, wxID_ABOUT);
}

void AppendRecordMenuItems(const wxImage& strip, wxMenu* menu) { AppendItems(strip, menu, kRecordItems); }

void AppendListMenuItems(const wxImage& strip, wxMenu* menu) { AppendItems(strip, menu, kListItems); }

// Copy and paste commands, a separator, then the delete commands.
void AppendEditMenuItems(const wxImage& strip, wxMenu* menu) {
  AppendItems(strip, menu, kCopyPasteItems);
  menu->AppendSeparator();
  AppendItems(strip, menu, kDeleteItems);
}

void AddStripTool(wxToolBar* toolBar, const wxImage& strip, int id, const wxString& label, int image,
                  const wxString& help) {
  // The same help text serves as both the short and the long help.
  toolBar->AddTool(id, label, GetStripBitmap(strip, image), wxNullBitmap, wxITEM_NORMAL, help, help);
}

void InsertRecordingTool(wxToolBar* toolBar, const wxImage& strip, const wxString& label, int image,
                         const wxString& help) {
  // Inserting at position 0 keeps the toggle as the first tool, which ReplaceRecordingTool depends
  // on.
  toolBar->InsertTool(0, ID_TOGGLE_RECORDING, label, GetStripBitmap(strip, image), wxNullBitmap, wxITEM_NORMAL,
                      help, help);
}

// Adds the recording toggle, a separator, then the copy and paste tools. The toolbar is not
// realized here.
void AddRecordTools(const wxImage& strip, wxToolBar* toolBar) {
  const bool recording = Recording();
  const CommandText& face = RecordingCommand(recording);
  AddStripTool(toolBar, strip, ID_TOGGLE_RECORDING, wxGetTranslation(face.label), RecordingImage(recording),
               wxGetTranslation(face.help));
  toolBar->AddSeparator();
  for (const ItemSpec& tool : kCopyPasteItems)
    AddStripTool(toolBar, strip, tool.id, CommandLabel(tool.id), tool.image, CommandHelp(tool.id));
}

wxMenuItem* CreateRecordingMenuItem(const wxImage& strip, wxMenu* menu) {
  const bool recording = Recording();
  const CommandText& face = RecordingCommand(recording);
  return NewItem(strip, menu, ID_TOGGLE_RECORDING, wxGetTranslation(face.label), wxGetTranslation(face.help),
                 RecordingImage(recording));
}

void UpdateRecordingMenuItem(const wxImage& strip, wxMenuBar* menuBar) {
  wxMenu* menu = nullptr;
  // Does nothing without a menu bar or without a menu that holds the toggle.
  if (!menuBar || !menuBar->FindItem(ID_TOGGLE_RECORDING, &menu) || !menu) return;
  const wxMenuItemList& items = menu->GetMenuItems();
  std::size_t position = 0;
  // Counts the items before the toggle. Example: a toggle in the third slot gives position 2.
  // After Destroy, Insert puts the new item back into that slot.
  for (auto node = items.GetFirst(); node && node->GetData()->GetId() != ID_TOGGLE_RECORDING; node = node->GetNext())
    ++position;
  menu->Destroy(ID_TOGGLE_RECORDING);
  ShowItemPicture(menu->Insert(position, CreateRecordingMenuItem(strip, menu)));
}

void InsertCurrentRecordingTool(const wxImage& strip, wxToolBar* toolBar) {
  const bool recording = Recording();
  const CommandText& face = RecordingCommand(recording);
  InsertRecordingTool(toolBar, strip, wxGetTranslation(face.label), RecordingImage(recording),
                      wxGetTranslation(face.help));
}

void ReplaceRecordingTool(const wxImage& strip, wxToolBar* toolBar) {
  if (!toolBar) return;
  // Tool 0 is the toggle, since InsertRecordingTool always places it there. Realize then shows the
  // new tool.
  toolBar->DeleteToolByPos(0);
  InsertCurrentRecordingTool(strip, toolBar);
  toolBar->Realize();
}
