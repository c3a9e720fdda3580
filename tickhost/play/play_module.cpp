// tickhost-play.so: the sound card side of `tickhost play`, which tickhost opens only to play.
#include "tickhost/modules.h"
#include "tickhost/play/audio_output.h"

namespace {

constexpr PlayModule kPlayModule = {kModuleInterface, ListOutputDevices, NewAudioOutput};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PlayModule* TickhostPlayModule() { return &kPlayModule; }
