// The engine's own sine, cosine, arc tangent, base-2 exponential and base-2 logarithm, in double.
// Built from +, −, ×, ÷ and the square root alone, which IEEE 754 rounds correctly, the same on
// every target (the engine is compiled without fused multiply-adds), so each result is the same
// bits on every platform, whatever its maths library. Each is within a few units in the last
// place of double: rounded once to float, it is the correctly rounded float in all but rare
// near-ties, and the tests check the inputs where the engine relies on that. A NaN gives NaN,
// but in the sine and cosine.
#pragma once

struct SineCosine {
  double sine;
  double cosine;
};

// Accurate for |x| ≤ 2^20; larger angles are first folded into one turn, and stay in −1..1;
// a non-finite x gives sine 0 and cosine 1.
SineCosine SineAndCosine(double x);
double Cosine(double x);

// The angle of the point (x, y) in −π..π, with the signs of zeros as IEEE's atan2 gives them
// (NaN for two infinities).
double ArcTangent2(double y, double x);

// 2^x: infinite above 1024, zero below −1080.
double Exp2(double x);
// 2^x − 1, accurate to the last places also where 2^x is close to 1.
double Exp2Minus1(double x);
// log2 x for x > 0 (−inf for 0, +inf for +inf).
double Log2(double x);
