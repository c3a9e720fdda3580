#include "host/message_box.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdio>
#endif

void ShowMessageBox(const char* caption, const char* text) {
#if defined(_WIN32)
  // No owner window: the machine is never handed the host's.
  MessageBoxA(nullptr, text, caption, MB_OK);
#else
  std::fprintf(stderr, "[%s]\n%s", caption, text);
  std::fflush(stderr);
#endif
}
