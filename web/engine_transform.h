// The spectrogram's transform (analysis/real_transform.h) through the engine's own FFT
// (wavetable/fft.h), for the web page, which cannot link FFTW. A complex transform of the real
// frame: twice the work of a real one, and the same powers as FFTW's to about 0.01 dB.
#pragma once

#include <memory>

#include "analysis/real_transform.h"

std::unique_ptr<RealTransform> MakeEngineTransform(int size);
