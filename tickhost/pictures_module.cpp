// tickhost-pictures.so: the picture sheets of `tickhost plot` and `render --plot`, which tickhost
// opens only to draw.
#include "tickhost/modules.h"
#include "tickhost/picture_file.h"
#include "tickhost/picture_sheet.h"

namespace {

// A command draws one sheet; cairo's and fontconfig's caches go with it.
bool DrawSheetOnce(const SheetInput& input, const SheetOptions& options, const std::string& path,
                   std::string* error) {
  const PictureSession session;
  return DrawSheet(input, options, path, error);
}

constexpr PicturesModule kPicturesModule = {kModuleInterface, DrawSheetOnce};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PicturesModule* TickhostPicturesModule() {
  return &kPicturesModule;
}
