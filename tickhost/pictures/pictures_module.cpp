// tickhost-pictures.so: the picture sheets of `tickhost plot` and `render --plot`, which tickhost
// opens only to draw.
#include "tickhost/modules.h"
#include "tickhost/pictures/picture_file.h"
#include "tickhost/pictures/picture_sheet.h"

namespace {

class ModuleSheet : public SheetDrawing {
 public:
  ModuleSheet(const SheetInput& input, const SheetOptions& options) : summary_(input, options) {}
  void Add(const float* samples, int64_t count) override { summary_.Add(samples, count); }
  // A command draws one sheet; cairo's and fontconfig's caches go with it.
  bool Draw(const std::string& path, std::string* error) override {
    const PictureSession session;
    return DrawSheet(summary_, path, error);
  }

 private:
  SheetSummary summary_;
};

std::unique_ptr<SheetDrawing> NewSheet(const SheetInput& input, const SheetOptions& options) {
  return std::make_unique<ModuleSheet>(input, options);
}

constexpr PicturesModule kPicturesModule = {kModuleInterface, NewSheet};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PicturesModule* TickhostPicturesModule() {
  return &kPicturesModule;
}
