// The blend from the current wave (table and Shape multiplier) to the incoming one over 128
// output samples, started when Waveform, Strength, Lowpass or Shape changes. It owns both tables;
// the voices read them through the block's sources. A change that arrives while a fade runs
// waits for it to end.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/constants.h"
#include "voice/voice.h"
#include "wavetable/wavetable_generator.h"

// The wavetable generator's three inputs.
struct WaveInputs {
  int32_t waveform;
  int32_t strength;
  int32_t lowpassBins;
};

class Crossfade {
 public:
  // [construction] both tables hold a small ramp, far below full scale, until the first
  // wavetable is built; no table was built from inputs yet.
  void Init();
  // [host set-up] no fade runs, no table waits, both multipliers are 0.
  void Reset();

  bool Running() const { return remaining_ != 0; }
  // No fade runs and none is left to finish: Finish would change nothing.
  bool Settled() const { return remaining_ == 0 && incoming_ == nullptr && shapeCurrent_ == shapeIncoming_; }
  // [audio thread] starts a fade to the multiplier shape and, when rebuilt is given, to the table
  // of those inputs (built only when they differ from the table's last ones).
  void Start(const WaveInputs* rebuilt, int32_t shape);
  // [audio thread] count output samples of the fade were rendered; at its end the fade finishes.
  void Advance(int count) {
    remaining_ -= count;
    if (remaining_ <= 0) {
      Finish();
    }
  }
  // [audio thread] the incoming wave becomes the current one at once.
  void Finish() {
    remaining_ = 0;
    if (incoming_ != nullptr) {
      incoming_ = nullptr;
      std::memcpy(tableCurrent_, tableIncoming_, sizeof(tableCurrent_));
      currentPlanes_.Forget();
    }
    shapeCurrent_ = shapeIncoming_;
  }
  // [audio thread] what every voice reads in a block of n internal samples (at most
  // kBlockInternal).
  void Sources(BlockSources& sources, int n) const;

  // For tests and benchmarks: places the fade with remaining output samples to go (0: none runs)
  // between a current table and, unless null, an incoming one.
  void Place(const int16_t* current, int32_t currentShape, const int16_t* incoming, int32_t incomingShape,
             int32_t remaining);

  int32_t Remaining() const { return remaining_; }
  int32_t CurrentShape() const { return shapeCurrent_; }
  int32_t IncomingShape() const { return shapeIncoming_; }
  const int16_t* CurrentTable() const { return tableCurrent_; }
  // The table that waits for the running fade, or null when the fade keeps the current table.
  const int16_t* IncomingTable() const { return incoming_; }
  // The last table built from inputs, whether or not a fade still uses it.
  const int16_t* BuiltTable() const { return tableIncoming_; }

 private:
  void CompareSides();

  int16_t tableCurrent_[kTableLength];
  int16_t tableIncoming_[kTableLength];
  const int16_t* incoming_ = nullptr;
  int32_t shapeCurrent_ = 0;
  int32_t shapeIncoming_ = 0;
  int32_t remaining_ = 0;
  // The running fade blends a table with itself at one multiplier: every blend is exact.
  bool sidesIdentical_ = false;
  // The inputs tableIncoming_ was last built from; a rebuild from the same ones would give it again.
  bool incomingBuilt_ = false;
  WaveInputs incomingInputs_ = {};
  // The wide read's planes of tableCurrent_, built by the first block that reads them and
  // forgotten whenever tableCurrent_ changes.
  mutable KeptPlanes currentPlanes_;
};
