// The generator is header-only; this unit keeps one place for it in the engine's source list.
#include "wavetable/random.h"
