#include "hostkit/lookahead_output.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace {

float DecibelsToFactor(float db) { return std::pow(10.0f, db / 20.0f) / kMachineFullScale; }

}  // namespace

void LookaheadOutput::Reset(float gainDb) {
  std::fill(std::begin(fifo_), std::end(fifo_), 0.0f);
  fifoRead_ = 0;
  fifoCount_ = kLookahead;
  gainDb_ = gainDb;
  gain_ = DecibelsToFactor(gainDb);
}

float LookaheadOutput::GainTarget(float gainDb) {
  // The power only when the gain moved: tiny host blocks would otherwise pay it every run.
  if (gainDb == gainDb_) {
    return gain_;
  }
  gainDb_ = gainDb;
  return DecibelsToFactor(gainDb);
}

void LookaheadOutput::Write(MidiPlayer& player, float* out, uint32_t frames, float gainDb) {
  const float target = GainTarget(gainDb);
  // A gain change ramps over the block instead of stepping.
  const float step = (target - gain_) / static_cast<float>(frames);
  float gain = gain_;
  for (uint32_t done = 0; done < frames;) {
    if (fifoCount_ == 0) {
      fifoRead_ = 0;
      fifoCount_ = player.RenderNext(fifo_);
    }
    const uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(fifoCount_), frames - done);
    const float* in = fifo_ + fifoRead_;
    if (out != nullptr && step == 0.0f) {
      // A steady gain adds +0 to itself at every frame, which leaves it as it is: the frames take
      // one multiply each, with no chain of additions between them, four to a vector.
      float* to = out + done;
      for (size_t i = 0; i < take; ++i) {
        to[i] = in[i] * gain;
      }
    } else if (out != nullptr) {
      for (uint32_t i = 0; i < take; ++i) {
        gain += step;
        out[done + i] = in[i] * gain;
      }
    }
    fifoRead_ += static_cast<int>(take);
    fifoCount_ -= static_cast<int>(take);
    done += take;
  }
  gain_ = target;
}
