// The scenes' own transcendental functions: Cody-Waite reduction, then Taylor polynomials
// evaluated by Horner's rule, long enough that the truncation is far below double's rounding.
#include "vexSceneMath.h"

#include <cmath>
#include <limits>

namespace {

// pi / 2 in three parts, the first two of 33 significant bits, so that k times either is
// exact for k below 2^20; the third is what is left, rounded.
constexpr double kHalfPi1 = 1.57079632673412561417e+00;
constexpr double kHalfPi2 = 6.07710050630396597660e-11;
constexpr double kHalfPi3 = 2.02226624879595063154e-21;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;

// ln 2 in two parts, the first of 32 significant bits.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kOverLn2 = 1.44269504088896338700e+00;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// sin r and cos r for |r| <= pi / 4 (and a little beyond, where the reduction rounds up): the
// first omitted terms, r^19 / 19! and r^20 / 20!, stay below 1e-19 there.
double SinPoly(double r) {
  const double r2 = r * r;
  double p = 1.0 / 355687428096000.0;   // 1 / 17!
  p = -1.0 / 1307674368000.0 + r2 * p;  // 1 / 15!
  p = 1.0 / 6227020800.0 + r2 * p;      // 1 / 13!
  p = -1.0 / 39916800.0 + r2 * p;       // 1 / 11!
  p = 1.0 / 362880.0 + r2 * p;          // 1 / 9!
  p = -1.0 / 5040.0 + r2 * p;           // 1 / 7!
  p = 1.0 / 120.0 + r2 * p;             // 1 / 5!
  p = -1.0 / 6.0 + r2 * p;              // 1 / 3!
  return r + r * r2 * p;
}

double CosPoly(double r) {
  const double r2 = r * r;
  double p = 1.0 / 6402373705728000.0;   // 1 / 18!
  p = -1.0 / 20922789888000.0 + r2 * p;  // 1 / 16!
  p = 1.0 / 87178291200.0 + r2 * p;      // 1 / 14!
  p = -1.0 / 479001600.0 + r2 * p;       // 1 / 12!
  p = 1.0 / 3628800.0 + r2 * p;          // 1 / 10!
  p = -1.0 / 40320.0 + r2 * p;           // 1 / 8!
  p = 1.0 / 720.0 + r2 * p;              // 1 / 6!
  p = -1.0 / 24.0 + r2 * p;              // 1 / 4!
  p = 0.5 + r2 * p;                      // 1 / 2!
  return 1.0 - r2 * p;
}

// |x| = k pi / 2 + r with |r| about pi / 4 at most; returns r and k mod 4 in *pQuadrant.
double Reduce(double fAbs, int* pQuadrant) {
  const double k = std::floor(fAbs * kTwoOverPi + 0.5);
  *pQuadrant = static_cast<int>(k - 4.0 * std::floor(0.25 * k));
  return ((fAbs - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
}

}  // namespace

double vexSceneMath_Sin(double x) {
  if (!std::isfinite(x)) return kNaN;
  int nQuadrant = 0;
  const double r = Reduce(std::fabs(x), &nQuadrant);
  double s = 0.0;
  switch (nQuadrant) {
    case 0:
      s = SinPoly(r);
      break;
    case 1:
      s = CosPoly(r);
      break;
    case 2:
      s = -SinPoly(r);
      break;
    default:
      s = -CosPoly(r);
      break;
  }
  return std::signbit(x) ? -s : s;
}

double vexSceneMath_Cos(double x) {
  if (!std::isfinite(x)) return kNaN;
  int nQuadrant = 0;
  const double r = Reduce(std::fabs(x), &nQuadrant);
  switch (nQuadrant) {
    case 0:
      return CosPoly(r);
    case 1:
      return -SinPoly(r);
    case 2:
      return -CosPoly(r);
    default:
      return SinPoly(r);
  }
}

double vexSceneMath_Tan(double x) {
  if (!std::isfinite(x)) return kNaN;
  int nQuadrant = 0;
  const double r = Reduce(std::fabs(x), &nQuadrant);
  // tan has period pi: odd quadrants are -cot r.
  const double t = (nQuadrant & 1) == 0 ? SinPoly(r) / CosPoly(r) : -CosPoly(r) / SinPoly(r);
  return std::signbit(x) ? -t : t;
}

double vexSceneMath_Exp(double x) {
  if (std::isnan(x)) return kNaN;
  if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
  if (x < -745.2) return 0.0;
  // x = k ln 2 + r, |r| <= ln 2 / 2, where r^15 / 15! is below 1e-19.
  const double k = std::floor(x * kOverLn2 + 0.5);
  const double r = (x - k * kLn2Hi) - k * kLn2Lo;
  double p = 1.0;
  for (double n = 15.0; n >= 1.0; n -= 1.0) p = 1.0 + r * p / n;  // 1 + r (1 + r/2 (1 + ...))
  return std::ldexp(p, static_cast<int>(k));
}

double vexSceneMath_Log(double x) {
  if (!(x > 0.0) || !std::isfinite(x)) return kNaN;
  int nExponent = 0;
  double m = std::frexp(x, &nExponent);  // x = m 2^e, m in [0.5, 1)
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --nExponent;
  }
  // log m = 2 atanh s, s = (m - 1) / (m + 1), |s| <= 0.1716, where s^25 / 25 is below 1e-20.
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double p = 1.0 / 25.0;
  for (double n = 23.0; n >= 1.0; n -= 2.0) p = 1.0 / n + s2 * p;
  const double e = static_cast<double>(nExponent);
  return e * kLn2Hi + (e * kLn2Lo + 2.0 * s * p);
}

double vexSceneMath_Pow(double x, double y) { return vexSceneMath_Exp(y * vexSceneMath_Log(x)); }
