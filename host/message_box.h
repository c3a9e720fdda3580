// The system message box: MessageBoxA on Windows, with an OK button, until the user closes it.
// Other platforms have none, so the caption and text go to standard error, which is where a user
// of a command-line host looks, and it returns at once, as if the user had pressed OK.
#pragma once

void ShowMessageBox(const char* caption, const char* text);
