// The functions the page calls for its pictures, on its own instance of the module (never the
// audio worklet's): a render's waveform and spectrogram from the analysis tickhost's sheets use
// (analysis/), through the engine's FFT, and the current wavetable cycle from the engine's own
// generator and two-stage read, as the instrument's window draws it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "analysis/level_colours.h"
#include "analysis/stft.h"
#include "lv2/ports.h"
#include "machine/constants.h"
#include "voice/table_read.h"
#include "wavetable/wavetable_generator.h"
#include "web/engine_transform.h"
#include "web/web_export.h"

namespace {

// A picture's side at most, in pixels, and the rates it is drawn at: they bound the memory and
// the frame size (1024 to 65536 samples) a page's request can take.
constexpr int kMaxPictureSide = 4096;
constexpr int kMinPictureRate = 8000;
constexpr int kMaxPictureRate = 384000;

std::vector<float> pictureSamples;
std::vector<float> waveLow, waveHigh;
std::vector<uint32_t> spectrumPixels;  // RGBA bytes in order, as a canvas's ImageData holds them

// 0xRRGGBB to the bytes R, G, B and an opaque alpha, in memory order on a little-endian machine.
uint32_t CanvasPixel(uint32_t rgb) {
  return 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}

int16_t cycles[2][kTableLength];  // the table, and the cycle as the voices read it at Shape

// The picture of pictureSamples: the extremes and the pixels web_picture promises.
bool DrawPicture(int sampleRate, int columns, int rows) {
  if (columns < 1 || rows < 1 || columns > kMaxPictureSide || rows > kMaxPictureSide ||
      sampleRate < kMinPictureRate || sampleRate > kMaxPictureRate) {
    return false;
  }
  const int64_t count = static_cast<int64_t>(pictureSamples.size());
  waveLow.resize(static_cast<size_t>(columns));
  waveHigh.resize(static_cast<size_t>(columns));
  ColumnExtremes(pictureSamples.data(), count, columns, waveLow.data(), waveHigh.data());

  SpectrogramMaker maker(MakeEngineTransform, SpectrogramFrameSize(sampleRate), sampleRate);
  const Spectrogram spectrogram = maker.Make(pictureSamples.data(), count, columns);
  const LogFrequencyRows axis(spectrogram, rows, kPictureMinHz, sampleRate / 2.0);
  uint32_t palette[kLevelSteps];
  for (int k = 0; k < kLevelSteps; ++k) palette[k] = CanvasPixel(LevelStepPixel(k));
  spectrumPixels.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  std::vector<float> column(static_cast<size_t>(rows));
  for (int c = 0; c < columns; ++c) {
    axis.Read(spectrogram.Column(c), column.data());
    for (int row = 0; row < rows; ++row) {
      spectrumPixels[static_cast<size_t>(row) * columns + c] =
          palette[LevelStep(1.0 + column[row] / kPictureDbRange)];
    }
  }
  return true;
}

}  // namespace

// The buffer the page copies a render's samples into (full scale 1), count of them, for the next
// web_picture; null when the count is below 0.
WEB_EXPORT float* web_picture_samples(int count) {
  if (count < 0) return nullptr;
  pictureSamples.assign(static_cast<size_t>(count), 0.0f);
  return pictureSamples.data();
}

// The picture of the samples at the rate: columns waveform extremes (web_picture_low, _high) and
// columns x rows spectrogram pixels, row 0 the highest frequency, on the sheet's logarithmic axis
// from web_picture_min_hz() to the Nyquist frequency and the sheet's colours for
// web_picture_db_range() dB. 1 when drawn, 0 for sizes or a rate it cannot draw. The samples are
// let go of either way: the memory never shrinks, but the next render can use theirs.
WEB_EXPORT int web_picture(int sampleRate, int columns, int rows) {
  const bool drawn = DrawPicture(sampleRate, columns, rows);
  std::vector<float>().swap(pictureSamples);
  return drawn ? 1 : 0;
}
WEB_EXPORT const float* web_picture_low() { return waveLow.data(); }
WEB_EXPORT const float* web_picture_high() { return waveHigh.data(); }
WEB_EXPORT const uint32_t* web_picture_pixels() { return spectrumPixels.data(); }
WEB_EXPORT double web_picture_min_hz() { return kPictureMinHz; }
WEB_EXPORT double web_picture_db_range() { return kPictureDbRange; }

// The current cycle at these control values (clamped and rounded as the plug-in takes them):
// kTableLength elements of the table, then as many of the cycle read at Shape.
WEB_EXPORT const int16_t* web_wave_cycle(float waveform, float strength, float lowpass, float shape) {
  const auto value = [](uint32_t port, float v) { return static_cast<int>(ControlValue(Control(port), v)); };
  GenerateWavetable(cycles[0], value(kPortWaveform, waveform), value(kPortStrength, strength),
                    value(kPortLowpass, lowpass));
  ReadCycle(cycles[0], value(kPortShape, shape) * kShapeUnit, cycles[1]);
  return cycles[0];
}
WEB_EXPORT int web_wave_length() { return kTableLength; }
WEB_EXPORT int web_wave_peak() { return kTablePeak; }
