// vexSceneMath: the sine, cosine, tangent, exponential and logarithm the scenes and the camera
// build their geometry with. Each is range reduction and a fixed polynomial in double, using
// only + - * / and operations that are exact (floor, frexp, ldexp), so that every build of
// vexhost (glibc, MinGW, i686 with SSE2 math, x86_64) computes the same vertices bit for bit;
// the C libraries' own functions round differently from one another. The files that use them
// are compiled with -ffp-contract=off, so that no fused multiply-add changes a rounding.
#pragma once

// Absolute error below 4e-16 against the exact values for |x| up to 1e6 (the Cody-Waite
// reduction holds to about 8e5 pi); sin(-x) == -sin(x) and cos(-x) == cos(x) exactly.
// Not finite in, NaN out.
double vexSceneMath_Sin(double x);
double vexSceneMath_Cos(double x);
// sin / cos of one reduction: relative error below 1e-15 away from the poles.
double vexSceneMath_Tan(double x);
// Relative error below 1e-15 for results within the normal range of double.
double vexSceneMath_Exp(double x);
// For x > 0: absolute error below 1e-15 for x in [0.5, 2], relative below 1e-15 elsewhere.
// NaN for x <= 0 or not finite.
double vexSceneMath_Log(double x);
// x ** y for x > 0, as exp(y log x).
double vexSceneMath_Pow(double x, double y);

// The float forms the scenes use: computed in double, rounded once.
inline float vexSin(float x) { return static_cast<float>(vexSceneMath_Sin(x)); }
inline float vexCos(float x) { return static_cast<float>(vexSceneMath_Cos(x)); }
inline float vexTan(float x) { return static_cast<float>(vexSceneMath_Tan(x)); }
inline float vexPow(float x, float y) { return static_cast<float>(vexSceneMath_Pow(x, y)); }
