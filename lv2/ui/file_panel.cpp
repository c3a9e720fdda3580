/*
 * Lets the user walk through folders and pick a file inside a drawn panel. Open fills the list;
 * Press turns a point into a close, a page or a row's entry, which the list either steps into or
 * gives back as a path. A chosen path waits in choice_ until TakeChoice collects it, even though
 * the panel has closed by then. Press and Draw share the layout constants and first_, so a change
 * to the layout has to reach both.
 */
#include "lv2/ui/file_panel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lv2/ui/palette.h"

namespace {

using P = FilePanel;
constexpr double kPad = 6.0;
constexpr double kBaseline = 12.0;  // of a text row, from its top

// $HOME where it is an absolute path that can be opened, else the root.
std::string Home() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/' || std::strlen(home) > FileList::kMaxPath) return "/";
  return home;
}

// The end of text that fits in width: a long path keeps its last folders.
std::string Tail(cairo_t* cr, const std::string& text, double width) {
  cairo_text_extents_t extents;
  // Tries the whole text, then ever shorter ends behind "..."; the first that fits is the longest.
  // If none fits, nothing is shown.
  for (size_t start = 0; start < text.size(); ++start) {
    const std::string shown = start == 0 ? text : "..." + text.substr(start);
    cairo_text_extents(cr, shown.c_str(), &extents);
    if (extents.x_advance <= width) return shown;
  }
  return "";
}

}  // namespace

void FilePanel::Open(const char* parameterUri, const char* title, const char* extension) {
  // The pointers are kept, not the text, so the caller's strings must outlive their use here and
  // in the choice.
  parameterUri_ = parameterUri;
  title_ = title;
  const auto last = lastFolder_.find(parameterUri);
  list_.Read(last != lastFolder_.end() ? last->second : Home(), extension);
  first_ = 0;
  open_ = true;
}

void FilePanel::Scroll(int rows) {
  const int count = static_cast<int>(list_.Entries().size());
  // With 10 rows, 25 entries let first_ run from 0 to 15; a list that fits the panel stays at 0.
  first_ = std::clamp(first_ + rows, 0, std::max(count - kRows, 0));
}

void FilePanel::Press(double x, double y) {
  if (x < kX || x >= kX + kWidth || y < kY || y >= kY + kHeight) {
    Close();
    return;
  }
  const double buttons = kX + kWidth - kButtonWidth;
  if (y < kY + kHeaderHeight) {
    if (x >= buttons) Close();
    return;
  }
  if (y < kListY) return;
  // A page is 9 of the 10 rows, so one row stays in sight across it.
  if (x >= buttons) {
    // The column's upper half pages up, its lower half down.
    Scroll(y < kListY + kRows * kRowHeight / 2.0 ? -(kRows - 1) : kRows - 1);
    return;
  }
  // The list area is 168 high and the rows take 160, so a press in the last 8 gives row 10, which
  // has no entry.
  const int row = static_cast<int>((y - kListY) / kRowHeight);
  const size_t index = static_cast<size_t>(first_ + row);
  if (row >= kRows || index >= list_.Entries().size()) return;
  const std::string folder = list_.Folder();
  std::string path = list_.Choose(index);
  // The index is in range, so an empty path means that a folder was entered.
  if (path.empty()) {
    first_ = 0;  // a new folder, from its top
    return;
  }
  // Stored with a choice and not on closing: browsing without choosing leaves the remembered
  // folder alone.
  lastFolder_[parameterUri_] = folder;
  choice_ = {parameterUri_, std::move(path)};
  chosen_ = true;
  Close();
}

bool FilePanel::TakeChoice(Choice* choice) {
  if (!chosen_) return false;
  *choice = std::move(choice_);
  chosen_ = false;
  return true;
}

void FilePanel::Draw(cairo_t* cr) const {
  if (!open_) return;
  cairo_save(cr);
  SetColour(cr, kShade);
  cairo_rectangle(cr, kX, kY, kWidth, kHeight);
  cairo_fill(cr);
  SetColour(cr, kAmber);
  cairo_set_line_width(cr, 1.0);
  // Half a pixel in, the line covers whole logical pixels instead of two halves.
  cairo_rectangle(cr, kX + 0.5, kY + 0.5, kWidth - 1.0, kHeight - 1.0);
  cairo_stroke(cr);

  const double buttons = kX + kWidth - kButtonWidth;
  SetColour(cr, kText);
  const std::string header = std::string(title_) + " in " + list_.Folder();
  cairo_move_to(cr, kX + kPad, kY + 14.0);
  cairo_show_text(cr, Tail(cr, header, buttons - kX - 2.0 * kPad).c_str());
  cairo_move_to(cr, buttons + 8.0, kY + 14.0);
  cairo_show_text(cr, "x");
  if (!list_.Message().empty()) {
    SetColour(cr, kRed);
    cairo_move_to(cr, kX + kPad, kY + kHeaderHeight + kBaseline);
    cairo_show_text(cr, Tail(cr, list_.Message(), buttons - kX - 2.0 * kPad).c_str());
  }

  const auto& entries = list_.Entries();
  for (int row = 0; row < kRows && first_ + row < static_cast<int>(entries.size()); ++row) {
    const FileList::Entry& e = entries[static_cast<size_t>(first_ + row)];
    if (e.folder) {
      SetColour(cr, kBlue);
    } else {
      SetColour(cr, kText);
    }
    const std::string name = e.folder ? e.name + "/" : e.name;
    cairo_move_to(cr, kX + kPad, kListY + row * kRowHeight + kBaseline);
    cairo_show_text(cr, Tail(cr, name, buttons - kX - 2.0 * kPad).c_str());
  }

  // The scroll buttons: a triangle up and one down, bright where there is more to see.
  const double mid = buttons + kButtonWidth / 2.0;
  const double top = kListY + 4.0, bottom = kListY + kRows * kRowHeight - 4.0;
  const bool more = static_cast<int>(entries.size()) > kRows;
  SetColour(cr, kText, more ? 1.0 : 0.3);
  cairo_move_to(cr, mid - 6.0, top + 10.0);
  cairo_line_to(cr, mid + 6.0, top + 10.0);
  cairo_line_to(cr, mid, top);
  cairo_close_path(cr);
  cairo_move_to(cr, mid - 6.0, bottom - 10.0);
  cairo_line_to(cr, mid + 6.0, bottom - 10.0);
  cairo_line_to(cr, mid, bottom);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}
