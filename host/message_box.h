// Stand-in for the system message box: this platform has none, so the caption and text go to
// standard error, which is where a user of a command-line host looks. Returns at once, as if the
// user had pressed OK.
#pragma once

void ShowMessageBox(const char* caption, const char* text);
