// What the machine's message boxes showed while a call ran, as a user saw them: on Windows read
// from each box's own window, which is then closed as if the user had pressed OK; elsewhere from
// standard error, where the machine writes "[caption]\ntext" for want of a message box.
#pragma once

#include <functional>
#include <string>

struct ShownMessages {
  int count = 0;
  std::string caption;  // of the first box
  std::string text;
};

ShownMessages WatchMessageBoxes(const std::function<void()>& call);
