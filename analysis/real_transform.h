// What a spectrogram needs of an FFT library: the power spectrum of one real frame of a fixed
// size. tickhost's pictures give it FFTW's real transform; the web page, which has no FFTW, the
// engine's own radix-2 transform. A maker of one is handed to the spectrogram at set-up.
#pragma once

#include <cstddef>
#include <memory>

class RealTransform {
 public:
  virtual ~RealTransform() = default;
  // The frame to fill before each AddPower: size samples.
  virtual float* Frame() = 0;
  // Adds re * re + im * im of bins 0..size / 2 of the frame's transform, unscaled, to power. The
  // frame's contents are then undefined.
  virtual void AddPower(float* power) = 0;
  // The memory its frame and transform buffers hold, in bytes.
  virtual size_t Bytes() const = 0;
};

// Makes the transform of one frame size, a power of two of at least 256.
using RealTransformMaker = std::unique_ptr<RealTransform> (*)(int size);
