// A module of another tickhost build: both entry points are there, with another interface number.
#include "tickhost/modules.h"

namespace {

constexpr PlayModule kPlay = {kModuleInterface + 1, nullptr, nullptr};
constexpr PicturesModule kPictures = {kModuleInterface + 1, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PlayModule* TickhostPlayModule() { return &kPlay; }
extern "C" __attribute__((visibility("default"))) const PicturesModule* TickhostPicturesModule() {
  return &kPictures;
}
