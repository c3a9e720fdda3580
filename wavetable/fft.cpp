/*
 * Puts the samples in bit-reversed index order, then merges transforms of length 1 into lengths 2,
 * 4 and so on up to n. The inverse runs the same forward transform between two conjugations.
 */
#include "wavetable/fft.h"

#include <utility>

#include "maths/elementary.h"

namespace {

void BitReverse(float* re, float* im, int n) {
  int j = n / 2;
  for (int i = 1; i <= n - 2; ++i) {
    // Swapping only when i < j keeps a pair from being swapped back later.
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
    int k = n / 2;
    // Adds one to j from its top bit down: for n = 8, j runs 4, 2, 6, 1. From j = n − 1, k would
    // reach 0 and the loop never end, so i stops at n − 2.
    while (k <= j) {
      j -= k;
      k /= 2;
    }
    j += k;
  }
}

}  // namespace

void Fft(float* re, float* im, int n) {
  BitReverse(re, im, n);
  for (int span = 2; span <= n; span *= 2) {
    const int half = span / 2;
    // This decimal value of pi, and the step rounded to single precision, are part of the sound.
    const double theta = 3.14159265 / half;
    const SineCosine w = SineAndCosine(theta);
    const double wr = static_cast<float>(w.cosine);
    const double wi = static_cast<float>(-w.sine);
    double ur = 1.0;
    double ui = 0.0;
    for (int j = 0; j < half; ++j) {
      for (int i = j; i < n; i += span) {
        const int ip = i + half;
        const double tr = ur * re[ip] - ui * im[ip];
        const double ti = ur * im[ip] + ui * re[ip];
        re[ip] = static_cast<float>(re[i] - tr);
        im[ip] = static_cast<float>(im[i] - ti);
        re[i] = static_cast<float>(re[i] + tr);
        im[i] = static_cast<float>(im[i] + ti);
      }
      // The next line still needs the old ur.
      const double next = ur * wr - ui * wi;
      ui = ui * wr + ur * wi;
      ur = next;
    }
  }
}

void InverseFft(float* re, float* im, int n) {
  for (int t = 0; t < n; ++t) {
    im[t] = -im[t];
  }
  Fft(re, im, n);
  const float scale = 1.0f / static_cast<float>(n);
  for (int t = 0; t < n; ++t) {
    re[t] = re[t] * scale;
    im[t] = -(im[t] * scale);
  }
}
