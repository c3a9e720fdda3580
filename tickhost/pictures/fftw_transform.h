// The spectrogram's transform (analysis/real_transform.h) through FFTW's float real transform.
#pragma once

#include <memory>

#include "analysis/real_transform.h"

std::unique_ptr<RealTransform> MakeFftwTransform(int size);
