// Outside text as a message prints it on a terminal: song text, file names, Scala files, whatever
// a library reports. Printable UTF-8 stays as written; every other byte (control characters,
// DEL, C1 controls, bytes that are not well-formed UTF-8) becomes \xNN, so that the text cannot
// drive the terminal and a NUL does not cut the message short. Text made so is left as it is.
#pragma once

#include <string>
#include <string_view>

std::string PrintableText(std::string_view text);
