#include "tests/message_box_watch.h"

#if defined(_WIN32)
#include <windows.h>

#include <set>
#else
#include <gtest/gtest.h>
#endif

#if defined(_WIN32)
namespace {

// The hook runs on the calling thread, inside the box's own message loop.
HHOOK hook = nullptr;
ShownMessages* shown = nullptr;
std::set<HWND>* seen = nullptr;

std::string WindowText(HWND window) {
  char text[1024] = {};
  if (window != nullptr) GetWindowTextA(window, text, sizeof(text));
  return text;
}

LRESULT CALLBACK WatchActivation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    char kind[16] = {};
    GetClassNameA(box, kind, sizeof(kind));
    // #32770 is the dialog class a message box is made of; 0xFFFF the id of its text. Only a box
    // of this thread counts: wine also tells the hook of boxes that tests running beside this
    // one open.
    if (std::string(kind) == "#32770" && GetWindowThreadProcessId(box, nullptr) == GetCurrentThreadId() &&
        seen->insert(box).second) {
      if (shown->count++ == 0) {
        shown->caption = WindowText(box);
        shown->text = WindowText(GetDlgItem(box, 0xFFFF));
      }
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

ShownMessages WatchMessageBoxes(const std::function<void()>& call) {
  ShownMessages result;
  std::set<HWND> boxes;
  shown = &result;
  seen = &boxes;
  hook = SetWindowsHookExA(WH_CBT, WatchActivation, nullptr, GetCurrentThreadId());
  call();
  UnhookWindowsHookEx(hook);
  hook = nullptr;
  return result;
}
#else
ShownMessages WatchMessageBoxes(const std::function<void()>& call) {
  testing::internal::CaptureStderr();
  call();
  const std::string written = testing::internal::GetCapturedStderr();
  ShownMessages result;
  // "[caption]\ntext" for each box; a text ends where the next caption begins.
  size_t at = 0;
  while (at < written.size() && written[at] == '[') {
    const size_t close = written.find("]\n", at);
    if (close == std::string::npos) break;
    const size_t next = written.find("\n[", close + 2);
    const size_t end = next == std::string::npos ? written.size() : next + 1;
    if (result.count++ == 0) {
      result.caption = written.substr(at + 1, close - at - 1);
      result.text = written.substr(close + 2, end - close - 2);
    }
    at = end;
  }
  if (at < written.size()) result.count = -1;  // something else was written
  return result;
}
#endif
