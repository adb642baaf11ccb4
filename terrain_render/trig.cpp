// trig.cpp - sine and cosine from a three-part reduction by pi/2 and two
// Taylor kernels on [-pi/4, pi/4].
#include "terrain_render/trig.h"

#include <cmath>

namespace {

// pi/2 split so that k * PIO2_1 and k * PIO2_2 are exact for |k| < 2^20:
// each part has 33 significant bits, the last one the rest of the value.
constexpr double PIO2_1 = 0x1.921fb544p+0;
constexpr double PIO2_2 = 0x1.0b4611a6p-34;
constexpr double PIO2_3 = 0x1.3198a2e037073p-69;
constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;
constexpr double TWO_PI = 0x1.921fb54442d18p+2;
constexpr double REDUCTION_LIMIT = 0x1p20 * PIO2_1;

// On |r| <= pi/4 + a little, the series' first omitted terms are below 2^-60
// of the result.  Horner in r^2.
double kernel_sin(double r)
{
    const double z = r * r;
    double p = 1.0 / 355687428096000.0;  // 1/17!
    p = p * z - 1.0 / 1307674368000.0;   // 1/15!
    p = p * z + 1.0 / 6227020800.0;      // 1/13!
    p = p * z - 1.0 / 39916800.0;        // 1/11!
    p = p * z + 1.0 / 362880.0;          // 1/9!
    p = p * z - 1.0 / 5040.0;            // 1/7!
    p = p * z + 1.0 / 120.0;             // 1/5!
    p = p * z - 1.0 / 6.0;               // 1/3!
    return r + r * z * p;
}

double kernel_cos(double r)
{
    const double z = r * r;
    double q = -1.0 / 6402373705728000.0;  // 1/18!
    q = q * z + 1.0 / 20922789888000.0;    // 1/16!
    q = q * z - 1.0 / 87178291200.0;       // 1/14!
    q = q * z + 1.0 / 479001600.0;         // 1/12!
    q = q * z - 1.0 / 3628800.0;           // 1/10!
    q = q * z + 1.0 / 40320.0;             // 1/8!
    q = q * z - 1.0 / 720.0;               // 1/6!
    q = q * z + 1.0 / 24.0;                // 1/4!
    // 1 - z/2 + z^2 q: the large term last, so that its rounding comes once.
    return 1.0 - (0.5 * z - z * z * q);
}

// x = k pi/2 + r: r in about [-pi/4, pi/4] and the quadrant k mod 4.
double reduce(double x, int* quadrant)
{
    // Beyond the exact range the products below would leave a remainder
    // far outside [-pi/4, pi/4]: first a remainder by the double nearest
    // 2 pi (fmod is exact), which keeps such arguments bounded.
    if (std::fabs(x) > REDUCTION_LIMIT) x = std::fmod(x, TWO_PI);
    const double k = std::nearbyint(x * TWO_OVER_PI);
    const double r = ((x - k * PIO2_1) - k * PIO2_2) - k * PIO2_3;
    *quadrant = (int)(std::fmod(k, 4.0) + (k < 0 ? 4.0 : 0.0)) & 3;
    return r;
}

}  // namespace

double trig_sin(double x)
{
    if (!std::isfinite(x)) return x - x;  // NaN
    // x - x^3/6 rounds to x; and -0 stays -0.
    if (std::fabs(x) < 0x1p-27) return x;
    int quadrant;
    const double r = reduce(x, &quadrant);
    switch (quadrant) {
    case 0: return kernel_sin(r);
    case 1: return kernel_cos(r);
    case 2: return -kernel_sin(r);
    default: return -kernel_cos(r);
    }
}

double trig_cos(double x)
{
    if (!std::isfinite(x)) return x - x;
    int quadrant;
    const double r = reduce(x, &quadrant);
    switch (quadrant) {
    case 0: return kernel_cos(r);
    case 1: return -kernel_sin(r);
    case 2: return -kernel_cos(r);
    default: return kernel_sin(r);
    }
}

float trig_sinf(float x) { return (float)trig_sin(x); }
float trig_cosf(float x) { return (float)trig_cos(x); }
