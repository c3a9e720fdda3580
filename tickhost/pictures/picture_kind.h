// The kinds of picture file tickhost writes, told by the file's extension. Needs no drawing
// library, so that a command checks its picture's name before it renders anything.
#pragma once

#include <string>

enum class PictureKind { kPng, kSvg, kPdf };

// The kind from the extension (.png, .svg, .pdf, any case); false when it names none of them.
bool PictureKindOf(const std::string& path, PictureKind* kind);
// Before any work: false with a one-line reason when the path names no picture kind.
bool CheckPicturePath(const std::string& path, std::string* error);
