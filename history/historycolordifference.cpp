/*
 * Turns two 8-bit colours into one number for how far apart they look. Each colour is made linear,
 * taken to XYZ and then to Lab, and the two Lab values are compared by lightness, chroma and hue,
 * each difference divided by a weight that depends on where the pair lies. The functions keep no
 * state, and swapping the two colours gives the same result. Hues are held in degrees and turned
 * to radians only for the sines and cosines.
 */
#include "history/historycolordifference.h"

#include <cmath>
#include <numbers>

namespace HistoryColorDifference {

namespace {

constexpr double Pi = std::numbers::pi;

double linear(std::uint8_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double labCurve(double t)
{
    // Both branches meet at t = Delta cubed, where each gives 6/29, so the curve has no jump.
    constexpr double Delta = 6.0 / 29.0;
    return t > Delta * Delta * Delta ? std::cbrt(t) : t / (3 * Delta * Delta) + 4.0 / 29.0;
}

double degrees(double radians)
{
    return radians * 180 / Pi;
}

double radians(double degrees)
{
    return degrees * Pi / 180;
}

// The hue angle in degrees, 0 to 360; 0 for a grey.
double hue(double a, double b)
{
    if (a == 0 && b == 0)
        return 0;
    const double h = degrees(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
}

} // namespace

Lab toLab(SeriesColor color)
{
    const double r = linear(color.red);
    const double g = linear(color.green);
    const double b = linear(color.blue);
    // sRGB primaries to XYZ, relative to the D65 white.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    // White gives x, y and z of about 1, hence an l near 100 with a and b near 0.
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    const double fx = labCurve(x);
    const double fy = labCurve(y);
    const double fz = labCurve(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double deltaE2000(const Lab &first, const Lab &second)
{
    const double c1 = std::hypot(first.a, first.b);
    const double c2 = std::hypot(second.a, second.b);
    const double meanC7 = std::pow((c1 + c2) / 2, 7);
    // Near 0.5 for dull pairs and near 0 for vivid ones: a is stretched only close to grey.
    const double g = 0.5 * (1 - std::sqrt(meanC7 / (meanC7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * first.a;
    const double a2 = (1 + g) * second.a;
    const double c1p = std::hypot(a1, first.b);
    const double c2p = std::hypot(a2, second.b);
    const double h1 = hue(a1, first.b);
    const double h2 = hue(a2, second.b);

    const double dL = second.l - first.l;
    const double dC = c2p - c1p;
    double dh = 0;
    // The short way round the circle: from 350 to 30 is -320, which becomes 40. A grey has no hue
    // to differ in.
    if (c1p * c2p != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2 * std::sqrt(c1p * c2p) * std::sin(radians(dh / 2));

    const double meanL = (first.l + second.l) / 2;
    const double meanC = (c1p + c2p) / 2;
    // With a grey, whose hue is 0, the sum is already the other colour's hue. Otherwise the mean
    // lies on the shorter arc: 350 and 30 give (380 - 360) / 2 = 10, not 190.
    double meanH = h1 + h2;
    if (c1p * c2p != 0) {
        if (std::abs(h1 - h2) <= 180)
            meanH /= 2;
        else
            meanH = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(radians(meanH - 30)) +
                     0.24 * std::cos(radians(2 * meanH)) + 0.32 * std::cos(radians(3 * meanH + 6)) -
                     0.20 * std::cos(radians(4 * meanH - 63));
    const double dTheta = 30 * std::exp(-std::pow((meanH - 275) / 25, 2));
    const double meanC7p = std::pow(meanC, 7);
    const double rc = 2 * std::sqrt(meanC7p / (meanC7p + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(meanL - 50, 2) / std::sqrt(20 + std::pow(meanL - 50, 2));
    const double sc = 1 + 0.045 * meanC;
    const double sh = 1 + 0.015 * meanC * t;
    const double rt = -std::sin(radians(2 * dTheta)) * rc;
    const double l = dL / sl;
    const double c = dC / sc;
    const double h = dH / sh;
    return std::sqrt(l * l + c * c + h * h + rt * c * h);
}

double deltaE2000(SeriesColor first, SeriesColor second)
{
    return deltaE2000(toLab(first), toLab(second));
}

} // namespace HistoryColorDifference
