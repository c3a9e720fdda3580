// Stand-ins for modules tickhost must refuse, one per build variant: a module of another tickhost
// build (both entry points, another interface number), and one that needs a library the dynamic
// loader cannot find, which is the third variant.
#include "tickhost/modules.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(FAKE_DEPENDENCY)

FAKE_EXPORT int FakeDependency() { return kModuleInterface; }

#elif defined(FAKE_NEEDS_DEPENDENCY)

FAKE_EXPORT int FakeDependency();

namespace {
const PicturesModule kPictures = {FakeDependency(), nullptr};
}  // namespace

FAKE_EXPORT const PicturesModule* TickhostPicturesModule() { return &kPictures; }

#else

namespace {
constexpr PlayModule kPlay = {kModuleInterface + 1, nullptr, nullptr};
constexpr PicturesModule kPictures = {kModuleInterface + 1, nullptr};
}  // namespace

FAKE_EXPORT const PlayModule* TickhostPlayModule() { return &kPlay; }
FAKE_EXPORT const PicturesModule* TickhostPicturesModule() { return &kPictures; }

#endif
