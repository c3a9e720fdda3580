/*
 * Maps a path's last extension, in lower case, to a picture kind, and words the error when it
 * names none: "a.PNG" is a PNG, "a.png.txt" is refused.
 */
#include "tickhost/pictures/picture_kind.h"

#include <cctype>
#include <filesystem>

namespace {

std::string Lowered(std::string text) {
  // std::tolower is undefined for negative values, which a plain char may hold for non-ASCII
  // bytes.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool PictureKindOf(const std::string& path, PictureKind* kind) {
  const std::string extension = Lowered(std::filesystem::path(path).extension().string());
  if (extension == ".png") {
    *kind = PictureKind::kPng;
  } else if (extension == ".svg") {
    *kind = PictureKind::kSvg;
  } else if (extension == ".pdf") {
    *kind = PictureKind::kPdf;
  } else {
    return false;
  }
  return true;
}

bool CheckPicturePath(const std::string& path, std::string* error) {
  PictureKind kind;
  if (PictureKindOf(path, &kind)) return true;
  *error = "cannot tell the picture type of " + path + "; name it .png, .svg or .pdf";
  return false;
}
