/*
 * Builds the shared menu items and tool-bar tools from small tables that pair a command id with
 * its picture in the image strip, taking labels and help text from the command table through
 * CommandLabel and CommandHelp. The recording item and tool differ: their text comes from
 * RecordingCommand and their picture from RecordingImage, both chosen by the current OPT_RECORDING
 * value. The update functions swap a freshly built item or tool into the old one's place.
 */
#include "menus.h"

#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "commands.h"
#include "imagestrip.h"
#include "options.h"
#include "toolkitglue.h"

namespace {

// One menu item or tool: a command id and the index of its picture in the strip.
struct ItemSpec {
  int id;
  int image;
};

// Shared by the Edit menu and the main tool bar, so both list these commands in the same order.
const ItemSpec kCopyPasteItems[] = {
    {wxID_COPY, IMG_COPY}, {wxID_PASTE, IMG_PASTE}, {ID_MULTIPLE_PASTE, IMG_MULTIPLE_PASTE}, {ID_PASTE_ALL, IMG_PASTE_ALL}};
const ItemSpec kDeleteItems[] = {
    {wxID_DELETE, IMG_DELETE}, {ID_MULTIPLE_DELETE, IMG_MULTIPLE_DELETE}, {ID_DELETE_ALL, IMG_DELETE_ALL}};
const ItemSpec kRecordItems[] = {{wxID_COPY, IMG_COPY}, {wxID_PASTE, IMG_PASTE}, {wxID_DELETE, IMG_DELETE}};
const ItemSpec kListItems[] = {{ID_MULTIPLE_PASTE, IMG_MULTIPLE_PASTE},
                               {ID_PASTE_ALL, IMG_PASTE_ALL},
                               {ID_MULTIPLE_DELETE, IMG_MULTIPLE_DELETE},
                               {ID_DELETE_ALL, IMG_DELETE_ALL}};

// N is deduced from the array, so each table is walked in full with no separate count.
template <std::size_t N>
void AppendItems(const wxImage& strip, wxMenu* menu, const ItemSpec (&items)[N]) {
  for (const ItemSpec& item : items) AppendCommandItem(strip, menu, item.id, item.image);
}

// The picture shows what a click would do: while recording, the pause picture.
int RecordingImage(bool recording) { return recording ? IMG_PAUSE_RECORDING : IMG_START_RECORDING; }

// An unset option reads as not recording.
bool Recording() { return OptionValue<bool>(OPT_RECORDING, false); }

wxMenuItem* NewItem(const wxImage& strip, wxMenu* menu, int id, const wxString& label, const wxString& help,
                    int image) {
  auto* item = new wxMenuItem(menu, id, label, help, wxITEM_NORMAL);
  // A negative image leaves the item without a bitmap; otherwise the bitmap is set here, before
  // the caller appends or inserts the item.
  if (image >= 0) item->SetBitmap(GetStripBitmap(strip, image));
  return item;
}

}  // namespace

wxMenuItem* AppendCommandItem(const wxImage& strip, wxMenu* menu, int id, int image) {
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

void AppendEditMenuItems(const wxImage& strip, wxMenu* menu) {
  AppendItems(strip, menu, kCopyPasteItems);
  menu->AppendSeparator();
  AppendItems(strip, menu, kDeleteItems);
}

void AddStripTool(wxToolBar* toolBar, const wxImage& strip, int id, const wxString& label, int image,
                  const wxString& help) {
  // wxNullBitmap gives no separate disabled picture.
  toolBar->AddTool(id, label, GetStripBitmap(strip, image), wxNullBitmap, wxITEM_NORMAL, help, help);
}

void InsertRecordingTool(wxToolBar* toolBar, const wxImage& strip, const wxString& label, int image,
                         const wxString& help) {
  toolBar->InsertTool(0, ID_TOGGLE_RECORDING, label, GetStripBitmap(strip, image), wxNullBitmap, wxITEM_NORMAL,
                      help, help);
}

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
  // FindItem searches every menu of the bar and reports the submenu that holds the item, which is
  // where the replacement goes.
  if (!menuBar || !menuBar->FindItem(ID_TOGGLE_RECORDING, &menu) || !menu) return;
  const wxMenuItemList& items = menu->GetMenuItems();
  std::size_t position = 0;
  // Counts the items before the recording item: as the third item of its menu it gives position 2,
  // where the new item is inserted.
  for (auto node = items.GetFirst(); node && node->GetData()->GetId() != ID_TOGGLE_RECORDING; node = node->GetNext())
    ++position;
  // Destroy deletes the old item, so no pointer to it stays valid after this line.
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
  // Relies on the recording tool standing at position 0, where AddRecordTools and
  // InsertCurrentRecordingTool put it.
  toolBar->DeleteToolByPos(0);
  InsertCurrentRecordingTool(strip, toolBar);
  // The tool bar shows the new tool only after Realize.
  toolBar->Realize();
}
