#include "ulm/io/audio/Resampler.h"

#include <cmath>
#include <new>
#include <numeric>

namespace ulm
{

namespace
{

constexpr UInt_32 zeroCrossings = 32;
constexpr double kaiserBeta = 8.6;
constexpr double cutoff = 0.92;
constexpr UInt_64 maxExactPhases = 1024;
constexpr UInt_32 interpolatedPhases = 512;
// A downsampling filter widens with the ratio; this bounds its cost for extreme ratios.
constexpr UInt_32 maxHalfWidth = 1024;

// The modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x)
{
    double sum = 1.0, term = 1.0, q = x * x / 4.0;
    for (int k = 1; k < 200; ++k)
    {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

} // namespace

Resampler::Resampler(UInt_64 fromRate, UInt_64 toRate)
    : fromRate(fromRate), toRate(toRate), stepNum(0), stepDen(1), halfWidth(0), phases(0), table(nullptr)
{
    if (!fromRate || !toRate)
        return;
    UInt_64 g = std::gcd(fromRate, toRate);
    stepNum = fromRate / g;
    stepDen = toRate / g;

    // The pass band ends below the lower of the two Nyquist frequencies, measured in source frames.
    double scale = toRate < fromRate ? static_cast<double>(toRate) / static_cast<double>(fromRate) : 1.0;
    double fc = cutoff * scale;
    double width = std::ceil(zeroCrossings / scale);
    halfWidth = width > maxHalfWidth ? maxHalfWidth : static_cast<UInt_32>(width);
    phases = stepDen <= maxExactPhases ? static_cast<UInt_32>(stepDen) : interpolatedPhases;

    UInt_32 taps = 2 * halfWidth;
    table = new (std::nothrow) float[static_cast<UInt_64>(phases + 1) * taps];
    if (!table)
        return;
    double i0Beta = BesselI0(kaiserBeta);
    for (UInt_32 p = 0; p <= phases; ++p)
    {
        double frac = static_cast<double>(p) / phases;
        float* row = table + static_cast<UInt_64>(p) * taps;
        double sum = 0.0;
        double coeffs[2 * maxHalfWidth];
        for (UInt_32 j = 0; j < taps; ++j)
        {
            // Tap j reads source frame whole - halfWidth + 1 + j, at this distance from the position.
            double x = static_cast<double>(j) - (halfWidth - 1) - frac;
            double r = x / halfWidth;
            double w = r * r < 1.0 ? BesselI0(kaiserBeta * std::sqrt(1.0 - r * r)) / i0Beta : 0.0;
            double a = M_PI * fc * x;
            double sinc = x == 0.0 ? 1.0 : std::sin(a) / a;
            coeffs[j] = fc * sinc * w;
            sum += coeffs[j];
        }
        // Each phase passes a constant signal unchanged.
        for (UInt_32 j = 0; j < taps; ++j)
            row[j] = static_cast<float>(coeffs[j] / sum);
    }
}

Resampler::~Resampler()
{
    delete[] table;
}

UInt_64 Resampler::GetOutputFrames(UInt_64 inFrames) const
{
    if (!table)
        return 0;
    // Output k sits at source position k * stepNum / stepDen; count the positions below inFrames.
    unsigned __int128 scaled = static_cast<unsigned __int128>(inFrames) * stepDen;
    return static_cast<UInt_64>((scaled + stepNum - 1) / stepNum);
}

void Resampler::Interpolate(const float* window, UInt_8 channels, UInt_64 phase, float* out) const
{
    UInt_32 taps = 2 * halfWidth;
    for (UInt_8 c = 0; c < channels; ++c)
        out[c] = 0.0f;
    if (phases == stepDen)
    {
        const float* row = table + phase * taps;
        for (UInt_32 j = 0; j < taps; ++j)
        {
            const float* frame = window + static_cast<UInt_64>(j) * channels;
            for (UInt_8 c = 0; c < channels; ++c)
                out[c] += row[j] * frame[c];
        }
        return;
    }
    double pos = static_cast<double>(phase) * phases / static_cast<double>(stepDen);
    UInt_32 p = static_cast<UInt_32>(pos);
    if (p >= phases)
        p = phases - 1;
    float t = static_cast<float>(pos - p);
    const float* a = table + static_cast<UInt_64>(p) * taps;
    const float* b = a + taps;
    for (UInt_32 j = 0; j < taps; ++j)
    {
        float coeff = a[j] + t * (b[j] - a[j]);
        const float* frame = window + static_cast<UInt_64>(j) * channels;
        for (UInt_8 c = 0; c < channels; ++c)
            out[c] += coeff * frame[c];
    }
}

} // namespace ulm
