/*
 * Prints the caption in brackets, then the text without adding a newline.
 */
#include "host/message_box.h"

#include <cstdio>

void ShowMessageBox(const char* caption, const char* text) {
  std::fprintf(stderr, "[%s]\n%s", caption, text);
  std::fflush(stderr);
}
