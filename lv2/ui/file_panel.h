// The window's own file chooser, for hosts without a file dialog: a FileList drawn as a panel
// over the controls, the folder's path on top with a close button, a row per entry and two
// buttons that scroll. A press on a folder steps into it, on a file chooses it and closes the
// panel; while it is open it takes every press, and one outside it closes it. It opens in the
// folder of the file last chosen for its parameter, else in $HOME. Logical pixels; the UI thread
// only.
#pragma once

#include <cairo.h>

#include <map>
#include <string>

#include "lv2/ui/file_list.h"

class FilePanel {
 public:
  static constexpr double kX = 12.0, kY = 296.0, kWidth = 708.0, kHeight = 204.0;
  static constexpr double kHeaderHeight = 20.0, kRowHeight = 16.0, kButtonWidth = 22.0;
  // The list's first row, below the header and the message line.
  static constexpr double kListY = kY + kHeaderHeight + kRowHeight;
  static constexpr int kRows = static_cast<int>((kHeight - kHeaderHeight - kRowHeight) / kRowHeight);

  struct Choice {
    const char* parameterUri = nullptr;
    std::string path;
  };

  // [UI thread] reads the folder to start in for the parameter (a path parameter's URI, kept).
  void Open(const char* parameterUri, const char* title, const char* extension);
  void Close() { open_ = false; }
  bool IsOpen() const { return open_; }
  const FileList& List() const { return list_; }

  // [UI thread] a press while open: always taken.
  void Press(double x, double y);
  // By rows, down when positive; kept within the list.
  void Scroll(int rows);
  // The file chosen since the last call, if any.
  bool TakeChoice(Choice* choice);

  void Draw(cairo_t* cr) const;

 private:
  bool open_ = false;
  const char* parameterUri_ = nullptr;
  const char* title_ = "";
  FileList list_;
  int first_ = 0;  // the entry in the top row
  Choice choice_;
  bool chosen_ = false;
  std::map<std::string, std::string> lastFolder_;  // by parameter
};
