/*
 * Keeps a process-wide registry of item types, each pairing a clipboard format, a numeric id, a
 * catalog name and a C++ type. Every ItemType adds itself to one shared list when it is
 * constructed, and the Find lookups scan that list in order. Named clipboard formats and the
 * taskbar-restart message are registered once, on first use, and then cached in function-local
 * statics. The nine type objects at the end are built during this file's static initialization,
 * after the registration object above them.
 */
#include "pq/itemtype.h"

#include <algorithm>

#include <wx/intl.h>

#include "options.h"
#include "pq/item.h"

namespace pq {
namespace {

// Each value indexes `names` below, so the enum and the array must stay in the same order.
enum NamedFormat { kHtml, kRtf, kCsv, kEmbeddedObject, kPastiqTag, kPng };

// Registered together on first use; the values hold for the process's life.
CLIPFORMAT Named(NamedFormat which) {
  static const wchar_t* const names[] = {L"HTML Format", L"Rich Text Format", L"Csv",
                                         L"Embedded Object", L"Pastiq Tag", L"PNG"};
  // The lambda builds the vector the first time any named format is asked for; later calls reuse
  // it.
  static const std::vector<CLIPFORMAT> formats = [] {
    std::vector<CLIPFORMAT> v;
    for (const wchar_t* name : names) v.push_back(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name)));
    return v;
  }();
  return formats[which];
}

}  // namespace

CLIPFORMAT CfHtml() { return Named(kHtml); }
CLIPFORMAT CfRtf() { return Named(kRtf); }
CLIPFORMAT CfCsv() { return Named(kCsv); }
CLIPFORMAT CfEmbeddedObject() { return Named(kEmbeddedObject); }
CLIPFORMAT CfPastiqTag() { return Named(kPastiqTag); }
CLIPFORMAT CfPng() { return Named(kPng); }
UINT WmTaskbarCreated() {
  // Registered on the first call and then cached; OnMessage treats a value of 0 as no message.
  static const UINT m = RegisterWindowMessageW(L"TaskbarCreated");
  return m;
}

ItemType::ItemType(CLIPFORMAT format, int id, const wxString& name, const std::type_info& type)
    : m_format(format), m_id(id), m_name(name), m_type(&type) {
  // Because the constructor registers the object, every ItemType, including the static ones below,
  // can be found as soon as it exists.
  GetItemTypes().push_back(this);
}

wxString ItemType::GetDisplayName() const { return wxGetTranslation(m_name); }

std::vector<ItemType*>& ItemType::GetItemTypes() {
  // A function-local static, so the list already exists when the first constructor in any file
  // appends to it.
  static std::vector<ItemType*> types;
  return types;
}

ItemType* ItemType::FindByFormat(CLIPFORMAT format) {
  for (ItemType* t : GetItemTypes())
    if (t->m_format == format) return t;
  return nullptr;
}

ItemType* ItemType::FindById(int id) {
  for (ItemType* t : GetItemTypes())
    if (t->m_id == id) return t;
  return nullptr;
}

ItemType* ItemType::FindByTypeInfo(const std::type_info& type) {
  for (ItemType* t : GetItemTypes())
    if (*t->m_type == type) return t;
  return nullptr;
}

std::size_t ItemType::IndexOf(const ItemType* type) {
  const auto& types = GetItemTypes();
  // When the pointer is not registered, find yields end(), so the result equals the list's size.
  return static_cast<std::size_t>(std::find(types.begin(), types.end(), type) - types.begin());
}

bool ItemType::IsRecordEnabled(CLIPFORMAT format) {
  const ItemType* t = FindByFormat(format);
  // Recording is off unless its option is set, and an unknown format is never recorded.
  return t != nullptr && OptionValue<bool>(RecordOptionId(t->m_id), false);
}

bool ItemType::IsPasteEnabled(CLIPFORMAT format) {
  const ItemType* t = FindByFormat(format);
  // The stored option records that paste is off, so a missing option (default false) means paste
  // is enabled; an unknown format is never enabled.
  return t != nullptr && !OptionValue<bool>(PasteOptionId(t->m_id), false);
}

void ItemType::SetPasteEnabled(const ItemType& type, bool enabled) {
  SetOption(PasteOptionId(type.m_id), !enabled);
}

// Reorders the shared list in place, which also changes what IndexOf returns. With the ids below
// the order becomes tag 1000, text 1001, locale 1002, RTF 1003, HTML 1004, bitmap 1005, metafile
// 1006, embedded 1007, CSV 1008.
void ItemType::SortById() {
  auto& types = GetItemTypes();
  std::sort(types.begin(), types.end(),
            [](const ItemType* a, const ItemType* b) { return a->m_id < b->m_id; });
}

namespace {

// The named formats exist before any item or data object does.
struct FormatRegistration {
  // Objects in one file are initialized in declaration order, so this runs before the item types
  // below are constructed.
  FormatRegistration() {
    Named(kHtml);
    WmTaskbarCreated();
  }
} const formatRegistration;

// The nine types, in registration order. Names are marked for the catalog and
// translated only when shown.
const ItemTypeImpl<BitmapItem> bitmapType(CF_DIB, 1005, wxTRANSLATE("Bitmap Picture"));
const ItemTypeImpl<CsvItem> csvType(CfCsv(), 1008, wxTRANSLATE("Comma-Separated Values (CSV)"));
const ItemTypeImpl<EmbeddedObjectItem> embeddedType(
    CfEmbeddedObject(), 1007, wxTRANSLATE("Embedded Object (experimental support)"));
const ItemTypeImpl<EnhMetaFileItem> metafileType(CF_ENHMETAFILE, 1006,
                                                 wxTRANSLATE("Metafile Picture"));
const ItemTypeImpl<HtmlItem> htmlType(CfHtml(), 1004, wxTRANSLATE("Html Text"));
const ItemTypeImpl<PastiqTagItem> tagType(CfPastiqTag(), 1000, wxTRANSLATE("Pastiq Tag"));
const ItemTypeImpl<LocaleItem> localeType(CF_LOCALE, 1002, wxTRANSLATE("Locale"));
const ItemTypeImpl<RtfItem> rtfType(CfRtf(), 1003, wxTRANSLATE("Rich Text Format (RTF)"));
const ItemTypeImpl<TextItem> textType(CF_UNICODETEXT, 1001, wxTRANSLATE("Plain Text"));

}  // namespace
}  // namespace pq
