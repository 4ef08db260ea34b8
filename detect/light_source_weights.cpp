// Finalising the table (measured brightness and colour become effect weights), the Quantity
// threshold over those weights, and the diagnostic listing.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "detect/light_source_table.h"

namespace {

constexpr double kFractionScale = 4294967294.0;
constexpr uint64_t kWeightCeiling = 0xFFFFF6FE;  // leaves room for the +2048 floor
constexpr uint32_t kWeightFloor = 2048;

uint32_t RoundToUint32(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFF;
    return uint32_t(std::llround(value));
}

// The share of a star's effects that its size and brightness earn, as a quantised fraction.
double SizeAndBrightnessWeight(const LightSource &s) {
    double w = std::pow(2.0 * s.radius / 256.0, 1.5) * (double(s.brightness) / 16777215.0);
    w = std::min(w, 1.0);
    return double(RoundToUint32(w * kFractionScale)) / kFractionScale;
}

uint32_t Normalised(uint32_t value, double largest) {
    if (largest == 0.0) return kWeightFloor;
    const uint64_t scaled = RoundToUint32(double(value) / largest * kFractionScale);
    return uint32_t(std::min(scaled, kWeightCeiling)) + kWeightFloor;
}

// The rank the Quantity threshold compares, from an entry's weight (mean of its colour weights)
// and its place among the stars by weight (1 for the strongest; equal weights share a place):
// the smaller of 1/sqrt(place) and the cube root of its weight over the strongest one's. The
// weights span a star field's whole range of light, so a threshold over the weights themselves
// leaves only the few entries within a factor of four of the brightest, and one glare star takes
// every effect. Over the cube roots, the stars within a factor of sixty of the brightest stay
// above the threshold of Default Settings; the place bounds that to about the dozen brightest,
// so a frame of many equally clipped stars gets a handful too. Quantity 30 keeps at most three,
// 60 about thirty, 80 a few hundred; a higher Quantity always adds stars, in order of their
// weight.
uint32_t RankOf(uint32_t weight, uint32_t strongest, int64_t place) {
    if (strongest <= kWeightFloor || weight <= kWeightFloor) return kWeightFloor;
    const double share = double(weight - kWeightFloor) / double(strongest - kWeightFloor);
    const double rank = std::min(std::cbrt(share), 1.0 / std::sqrt(double(place)));
    return kWeightFloor + RoundToUint32(rank * double(kWeightCeiling));
}

// Replaces the brightness (the mean weight) of every entry of kind 1 or 2 by its rank.
void RankByWeight(LightSourceTable *table) {
    LightSource *entries = table->Entries();
    std::vector<int64_t> order;
    uint32_t strongest = 0;
    for (int64_t i = 0; i < table->count; ++i)
        if (entries[i].kind != LIGHTSOURCE_REJECTED) {
            order.push_back(i);
            strongest = std::max(strongest, entries[i].brightness);
        }
    std::stable_sort(order.begin(), order.end(),
                     [&](int64_t a, int64_t b) { return entries[a].brightness > entries[b].brightness; });
    std::vector<uint32_t> ranks(order.size());
    for (size_t k = 0, place = 1; k < order.size(); ++k) {
        if (k > 0 && entries[order[k]].brightness < entries[order[k - 1]].brightness) place = k + 1;
        ranks[k] = RankOf(entries[order[k]].brightness, strongest, int64_t(place));
    }
    for (size_t k = 0; k < order.size(); ++k) entries[order[k]].brightness = ranks[k];
}

}  // namespace

void FinalizeLightSourceTable(LightSourceTable *table) {
    LightSource *entries = table->Entries();
    double largest = 0.0;
    for (int64_t i = 0; i < table->count; ++i) {
        LightSource &s = entries[i];
        const double w = SizeAndBrightnessWeight(s);
        s.red = RoundToUint32(s.red * w);
        s.green = RoundToUint32(s.green * w);
        s.blue = RoundToUint32(s.blue * w);
        if (s.kind != LIGHTSOURCE_REJECTED)
            largest = std::max({largest, double(s.red), double(s.green), double(s.blue)});
    }
    if (largest < double(kWeightCeiling))
        largest = double(RoundToUint32(largest / double(kWeightCeiling) * kFractionScale));

    uint32_t brightMax = 0, brightMin = 0xFFFFFFFE;
    for (int64_t i = 0; i < table->count; ++i) {
        LightSource &s = entries[i];
        if (s.kind != LIGHTSOURCE_REJECTED) {
            s.red = Normalised(s.red, largest);
            s.green = Normalised(s.green, largest);
            s.blue = Normalised(s.blue, largest);
        }
        s.brightness = uint32_t((uint64_t(s.red) + s.green + s.blue) / 3);
    }
    RankByWeight(table);
    for (int64_t i = 0; i < table->count; ++i) {
        const LightSource &s = entries[i];
        if (s.kind == LIGHTSOURCE_REJECTED) continue;
        brightMax = std::max(brightMax, s.brightness);
        brightMin = std::min(brightMin, s.brightness);
    }
    if (brightMin >= brightMax) brightMin = kWeightFloor;
    table->brightMax = brightMax;
    table->brightMin = brightMin;
    table->complete = 1;
}

uint32_t QuantityThreshold(const LightSourceTable &table, int32_t quantity) {
    if (quantity <= 0) return 0xFFFFFFFE;
    if (quantity >= 100) return 0;
    const uint32_t range = table.brightMax - table.brightMin;
    const double share = (101 - quantity) * 0.01;
    const double threshold = std::trunc(double(range) * share * share + table.brightMin) - 1.0;
    return threshold <= 0.0 ? 0 : uint32_t(threshold);
}

bool LightSourceHasEffects(const LightSource &source, uint32_t threshold) {
    return source.kind == LIGHTSOURCE_USER ||
           (source.kind == LIGHTSOURCE_STAR && source.brightness > threshold);
}

bool FormatLightSourceLine(const LightSource &s, int64_t index, char (&line)[256]) {
    const int written = std::snprintf(
        line, sizeof line, "LightSourceTable[%04d] x = %.2f, y = %.2f, Diam = %.2f, Bright = %X%s",
        int(index), s.x, s.y, 2.0 * std::sqrt(s.radiusSquared), s.brightness,
        s.kind == LIGHTSOURCE_REJECTED ? " (D)" : "");
    return written >= 0 && size_t(written) < sizeof line;
}

std::string DumpLightSourceTable(const LightSourceTable &table) {
    char line[256];
    std::snprintf(line, sizeof line, "NumberOfLightSources = %" PRId64 "\n\n", table.count);
    std::string text = line;
    for (int64_t i = 0; i < table.count; ++i) {
        if (!FormatLightSourceLine(table.Entries()[i], i, line)) break;
        text += line;
        text += '\n';
    }
    return text;
}
