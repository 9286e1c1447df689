/*
 * Reaches GTK features that the toolkit does not expose by looking up GTK, GDK and GLib functions
 * by name in the running process. Each function resolves its calls once into function-local
 * statics. It checks every pointer it needs for null and does nothing when one is missing. Off GTK
 * each is a stub, and IsTrayIconEmbedded returns true. The lists GTK hands back are walked through
 * ListNode and released with g_list_free.
 */
#include "toolkitglue.h"

#include <wx/menuitem.h>
#include <wx/window.h>

#ifdef __WXGTK__
#include <dlfcn.h>

#include <cstring>
#endif

#ifdef __WXGTK__
namespace {

// A call of the GTK (or GLib, GDK) the toolkit loaded; null where it has none.
template <class Fn>
Fn Lookup(const char* name) {
  // RTLD_DEFAULT searches the symbols already loaded into the process, so nothing new is loaded,
  // and a missing name gives null.
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// GLib's GList, as GTK hands its lists out: its layout is GLib's public
// interface, spelled out here as we include no GLib header.
struct ListNode {
  // The field order must stay data, next, prev, as in GList, since GTK's lists are read through
  // this struct.
  void* data;
  ListNode* next;
  ListNode* prev;
};
using FreeListFn = void (*)(ListNode*);

}  // namespace
#endif

void ShowItemPicture(wxMenuItem* item) {
#ifdef __WXGTK__
  using TypeFn = unsigned long (*)();
  using IsAFn = int (*)(void*, unsigned long);
  using ShowFn = void (*)(void*, int);
  using SetImageFn = void (*)(void*, void*);
  static const auto imageItemType = Lookup<TypeFn>("gtk_image_menu_item_get_type");
  static const auto isA = Lookup<IsAFn>("g_type_check_instance_is_a");
  static const auto alwaysShow = Lookup<ShowFn>("gtk_image_menu_item_set_always_show_image");
  static const auto setImage = Lookup<SetImageFn>("gtk_image_menu_item_set_image");
  void* widget = item ? item->GetMenuItem() : nullptr;
  // The type check comes first because only image menu items take the calls below; any other item
  // is left untouched.
  if (!widget || !imageItemType || !isA || !alwaysShow || !setImage || !isA(widget, imageItemType())) return;
  // With a bitmap the picture is forced visible; without one the item's image is cleared, so no
  // theme picture shows in its place.
  if (item->GetBitmap().IsOk())
    alwaysShow(widget, 1);
  else
    setImage(widget, nullptr);
#else
  (void)item;
#endif
}

void DropStockAccelerator(wxMenuItem* item) {
#ifdef __WXGTK__
  using ListFn = ListNode* (*)(void*);
  using GroupFn = void* (*)(void*);
  using DisconnectFn = int (*)(void*, void*);
  using ChildFn = void* (*)(void*);
  using TypeFn = unsigned long (*)();
  using IsAFn = int (*)(void*, unsigned long);
  using SetClosureFn = void (*)(void*, void*);
  static const auto closures = Lookup<ListFn>("gtk_widget_list_accel_closures");
  static const auto groupOf = Lookup<GroupFn>("gtk_accel_group_from_accel_closure");
  static const auto disconnect = Lookup<DisconnectFn>("gtk_accel_group_disconnect");
  static const auto freeList = Lookup<FreeListFn>("g_list_free");
  static const auto childOf = Lookup<ChildFn>("gtk_bin_get_child");
  static const auto accelLabelType = Lookup<TypeFn>("gtk_accel_label_get_type");
  static const auto isA = Lookup<IsAFn>("g_type_check_instance_is_a");
  static const auto setClosure = Lookup<SetClosureFn>("gtk_accel_label_set_accel_closure");
  void* widget = item ? item->GetMenuItem() : nullptr;
  if (!widget || !closures || !groupOf || !disconnect || !freeList) return;
  // The returned list is a new one owned here and freed after the loop; the closures it points at
  // are not freed.
  ListNode* list = closures(widget);
  for (ListNode* node = list; node; node = node->next)
    if (void* group = groupOf(node->data)) disconnect(group, node->data);
  freeList(list);
  // The item's label would show the key it no longer has as "-/-".
  void* label = childOf ? childOf(widget) : nullptr;
  // Only an accel label takes a closure, so the child is type-checked before the call.
  if (label && accelLabelType && isA && setClosure && isA(label, accelLabelType())) setClosure(label, nullptr);
#else
  (void)item;
#endif
}

void PaintOnItsOwn(wxWindow* window) {
#ifdef __WXGTK__
  using EnsureNativeFn = int (*)(void*);
  static const auto ensureNative = Lookup<EnsureNativeFn>("gdk_window_ensure_native");
  // Nothing is done while GTKGetDrawingWindow is still null, so this only has an effect once the
  // toolkit has made the window.
  if (ensureNative && window && window->GTKGetDrawingWindow()) ensureNative(window->GTKGetDrawingWindow());
#else
  (void)window;
#endif
}

bool IsTrayIconEmbedded() {
#ifdef __WXGTK__
  using ToplevelsFn = ListNode* (*)();
  using TypeNameFn = const char* (*)(void*);
  using GetFn = void (*)(void*, const char*, ...);
  static const auto toplevels = Lookup<ToplevelsFn>("gtk_window_list_toplevels");
  static const auto freeList = Lookup<FreeListFn>("g_list_free");
  static const auto typeName = Lookup<TypeNameFn>("g_type_name_from_instance");
  static const auto get = Lookup<GetFn>("g_object_get");
  if (!toplevels || !freeList || !typeName || !get) return false;
  bool embedded = false;
  ListNode* all = toplevels();
  // Stops at the first GtkTrayIcon that reports itself embedded; the list is freed either way.
  for (ListNode* node = all; node && !embedded; node = node->next) {
    const char* name = typeName(node->data);
    if (!name || std::strcmp(name, "GtkTrayIcon") != 0) continue;
    int value = 0;  // gboolean
    get(node->data, "embedded", &value, nullptr);
    // The nullptr ends g_object_get's list of property names; any nonzero value means embedded.
    embedded = value != 0;
  }
  freeList(all);
  return embedded;
#else
  return true;
#endif
}
