#pragma once
// The floating list: a small always-on-top window with a caption beside the
// user's work, a tool bar of the most used commands and, below it, the
// record history. It collapses to its tool bar and opens again. From any
// application the floating-list keys drive it (the arrows and Enter with
// the configured modifiers, Win by default), which the clipboard manager
// hands over when the popup list did not take them. Pasting from it leaves
// it where it is.
#include <vector>

#include "cmn/option.h"
#include "historyframe.h"

namespace pq {
struct KeyModifiers;
}

class wxListEvent;
class wxToolBar;

class FloatingWindow : public HistoryFrame, public cmn::option<int>::observer {
 public:
  // Only heights above this are kept as the height an expand restores.
  static constexpr int kMinExpandedHeight = 100;
  // A list area that leaves less than this below the notebook's tabs shows
  // no record (collapsed, GTK keeps a pixel or so of it): the window counts
  // as collapsed and its history window is hidden. Room for a row and the
  // list's scroll bar.
  static constexpr int kMinOpenHeight = 40;

  explicit FloatingWindow(pq::History* history);
  ~FloatingWindow() override;

  // At start-up: follows OPT_RECORDING, applies OPT_FLOATING_RECT (moved
  // onto the nearest monitor when it lies off every one), builds the pages
  // with the tab of OPT_FLOATING_TAB, shows the window (without taking the
  // focus) when OPT_FLOATING_SHOWN says so, and takes the expanded height of
  // OPT_FLOATING_HEIGHT.
  void RestoreState();
  // At exit: the tab, whether it is shown, its rectangle, the expanded
  // height.
  void SaveState();
  // Stops following OPT_RECORDING (the shut-down's step; the destructor
  // does it too).
  void Unregister();

  // Expanded when the list area below the tool bar has a height: the one
  // last asked for by Expand, Collapse or the stored rectangle, or the one
  // the user's resize gave it since.
  bool IsExpanded() const;
  void Expand();
  void Collapse();
  int GetExpandedHeight() const { return expandedHeight; }

  // One floating-list key notice with the modifiers its key was typed with;
  // true when taken.
  bool OnHotKey(int virtualKey, const pq::KeyModifiers& typedWith);

  void OnOptionChanged(const int& id) override;

  // A rectangle that lies off every monitor, moved onto the nearest one;
  // any other as it stands.
  static wxRect OntoMonitor(const wxRect& rect);
  // Where a window of `size`, larger than the `stored` rectangle asked (its
  // tool bar is wider), stands: where stored, unless stored lay inside the
  // work area and the window would stick out of it; then it grows towards
  // the left and the top instead, keeping the stored right and bottom edges.
  static wxPoint PlaceGrown(const wxRect& stored, const wxSize& size, const wxRect& work);
  // The work area of the monitor nearest to `rect`.
  static wxRect WorkAreaOf(const wxRect& rect);

 private:
  void BuildToolBar();
  // Swaps the last tool between "&Open" and "&Close", and stretches the
  // spacer so that it stays at the right edge, once a resize settled.
  void OnSizeSettled(wxCommandEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnOpenTool(wxCommandEvent& event);
  void OnCloseTool(wxCommandEvent& event);
  void OnItemActivated(wxListEvent& event);

  // Asks for a client height and notes the state it stands for.
  void RequestClientHeight(int height);
  // The list area a client height gives: 0 below the tabs' height and
  // kMinOpenHeight.
  int ListHeight(int clientHeight) const;
  // A height asked for (from `before`), and one the toolkit reported.
  void NoteRequest(int before, int requested);
  void NoteReportedHeight(int height);

  bool expanded = false;
  // The list heights the last request explains (before it and asked for);
  // empty once the user has resized the window since.
  std::vector<int> requestedHeights;
  int clientWidth = 0;
  int expandedHeight = kMinExpandedHeight;
  int toolBarWidth = 0;  // the bar's width with every tool and the spacer empty
  bool observing = false;

  wxDECLARE_EVENT_TABLE();
};
