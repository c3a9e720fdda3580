// Complex radix-2 transform pair on separate real and imaginary float arrays, in place.
// Fft: X[k] = sum x[t] e^(-2 pi i k t / n), unscaled. InverseFft: the inverse, scaled by 1/n.
// n is a power of two. Every element is rounded to float when stored; the twiddle and the
// butterfly products are formed in double, so results do not depend on the instruction set.
#pragma once

void Fft(float* re, float* im, int n);
void InverseFft(float* re, float* im, int n);
