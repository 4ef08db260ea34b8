#include "effects/shape_spans.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <immintrin.h>

#include "effects/effect_shapes.h"
#include "effects/fraction_math.h"

namespace {

struct SpanSlot {
    TrackedBuffer spans, values, rows;
    int32_t rowTop = 0;
    uint32_t rowCount = 0;
    bool grey = false;
    bool built = false;
};
SpanSlot gSpanSlots[3][4][4];
std::atomic<uint64_t> gSpanBytes{0};

SpanSlot *SlotOf(const Shape *shape, const SubShapeEntry *entry) {
    const Shape *const shapes[3] = {&gSpikeShape, &gSoftFlareShape, &gRingFlareShape};
    for (int s = 0; s < 3; ++s) {
        if (shape != shapes[s]) continue;
        const ptrdiff_t index = entry - &shape->entries[0][0];
        if (index < 0 || index >= 16) return nullptr;
        return &gSpanSlots[s][index / 4][index % 4];
    }
    return nullptr;
}

void ReleaseSlot(SpanSlot *slot) {
    gSpanBytes -= slot->spans.size + slot->values.size + slot->rows.size;
    DeallocateBuffer(&slot->spans);
    DeallocateBuffer(&slot->values);
    DeallocateBuffer(&slot->rows);
    *slot = SpanSlot{};
}

// Gaps of up to this many pixels inside a run are filled with zero light: a zero adds nothing,
// and fewer, longer spans paint faster.
constexpr int32_t kGapFill = 3;

// The processor's conversion where it has one: the same rounding (to nearest, ties to even).
__attribute__((target("f16c"))) uint16_t HalfByProcessor(float value) { return _cvtss_sh(value, 0); }

uint16_t StoredHalf(float value) {
    static const bool hasF16C = __builtin_cpu_supports("f16c");
    return hasF16C ? HalfByProcessor(value) : HalfOf(value);
}

// Light as stored, and the light it stands for.
uint16_t StoredLightOf(uint32_t colour, uint32_t weight) {
    return StoredHalf(float(double(colour) * kInverseFractionOne * (double(weight) * kInverseFractionOne) / kShapeLightUnit));
}
float LightOfStored(uint16_t stored) { return FloatOfHalf(stored) * kShapeLightUnit; }

}  // namespace

uint16_t HalfOf(float value) {
    uint32_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    const uint32_t exponent = (bits >> 23) & 0xFF;
    uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent < 102) return 0;  // below half the smallest half
    uint32_t half, rest, halfway;
    if (exponent < 113) {  // a subnormal half
        mantissa |= 0x800000;
        const uint32_t shift = 126 - exponent;
        half = mantissa >> shift;
        rest = mantissa & ((1u << shift) - 1);
        halfway = 1u << (shift - 1);
    } else {
        half = ((exponent - 112) << 10) | (mantissa >> 13);
        rest = mantissa & 0x1FFF;
        halfway = 0x1000;
    }
    if (rest > halfway || (rest == halfway && (half & 1))) ++half;  // a carry moves to the next exponent
    return uint16_t(half);
}

bool BuildShapeSpans(const Shape *shape, SubShapeEntry *entry) {
    SpanSlot *slot = SlotOf(shape, entry);
    if (!slot) return true;
    ReleaseSlot(slot);
    if (!entry->pixels.data || entry->count == 0) return true;
    const ShapePixel *pixels = entry->Pixels();

    bool grey = true;
    int32_t top = pixels[0].dy, bottom = pixels[0].dy;
    for (uint32_t n = 0; n < entry->count; ++n) {
        grey = grey && pixels[n].c0 == pixels[n].c1 && pixels[n].c1 == pixels[n].c2;
        top = std::min<int32_t>(top, pixels[n].dy);
        bottom = std::max<int32_t>(bottom, pixels[n].dy);
    }
    const uint32_t rowCount = uint32_t(bottom - top + 1);
    const uint32_t planes = grey ? 1 : 3;

    // Pixels by row, in list order within a row.
    std::vector<uint32_t> rowFirst(rowCount + 1, 0);
    for (uint32_t n = 0; n < entry->count; ++n) ++rowFirst[pixels[n].dy - top + 1];
    for (uint32_t r = 0; r < rowCount; ++r) rowFirst[r + 1] += rowFirst[r];
    std::vector<uint32_t> byRow(entry->count);
    {
        std::vector<uint32_t> next(rowFirst.begin(), rowFirst.end() - 1);
        for (uint32_t n = 0; n < entry->count; ++n) byRow[next[pixels[n].dy - top]++] = n;
    }

    std::vector<ShapeSpan> spans;
    std::vector<uint16_t> values;
    std::vector<uint32_t> rowStart(rowCount + 1, 0);
    std::vector<uint32_t> row, layer, rest;
    std::vector<uint64_t> keys;
    for (uint32_t r = 0; r < rowCount; ++r) {
        rowStart[r] = uint32_t(spans.size());
        // Columns in order, pixels of one column in list order: sorting (column, place in the
        // list) keys needs no stable sort.
        keys.clear();
        for (uint32_t k = rowFirst[r]; k < rowFirst[r + 1]; ++k)
            keys.push_back(uint64_t(uint32_t(pixels[byRow[k]].dx + 0x8000)) << 32 | byRow[k]);
        std::sort(keys.begin(), keys.end());
        row.clear();
        for (uint64_t key : keys) row.push_back(uint32_t(key));
        // Layers: the first occurrence of every column, then the second, and so on.
        while (!row.empty()) {
            layer.clear();
            rest.clear();
            for (uint32_t n : row) {
                if (!layer.empty() && pixels[layer.back()].dx == pixels[n].dx)
                    rest.push_back(n);
                else
                    layer.push_back(n);
            }
            for (size_t i = 0; i < layer.size();) {
                size_t j = i + 1;
                while (j < layer.size() && pixels[layer[j]].dx - pixels[layer[j - 1]].dx <= kGapFill + 1) ++j;
                ShapeSpan span{pixels[layer[i]].dx, uint32_t(pixels[layer[j - 1]].dx - pixels[layer[i]].dx + 1),
                               values.size(), 0.0f};
                values.resize(values.size() + uint64_t(span.length) * planes, 0);
                uint16_t *v = values.data() + span.offset;
                for (size_t k = i; k < j; ++k) {
                    const ShapePixel &p = pixels[layer[k]];
                    const uint32_t at = uint32_t(p.dx - span.dx);
                    v[at] = StoredLightOf(p.c0, p.weight);
                    span.peak = std::max(span.peak, LightOfStored(v[at]));
                    if (!grey) {
                        v[span.length + at] = StoredLightOf(p.c1, p.weight);
                        v[2 * span.length + at] = StoredLightOf(p.c2, p.weight);
                        span.peak = std::max({span.peak, LightOfStored(v[span.length + at]),
                                              LightOfStored(v[2 * span.length + at])});
                    }
                }
                spans.push_back(span);
                i = j;
            }
            row.swap(rest);
        }
    }
    rowStart[rowCount] = uint32_t(spans.size());

    if (ReallocateBuffer(std::max<uint64_t>(1, spans.size()) * sizeof(ShapeSpan), &slot->spans) != 0 ||
        ReallocateBuffer(std::max<uint64_t>(1, values.size()) * sizeof(uint16_t), &slot->values) != 0 ||
        ReallocateBuffer(uint64_t(rowCount + 1) * sizeof(uint32_t), &slot->rows) != 0) {
        ReleaseSlot(slot);
        return false;
    }
    std::copy(spans.begin(), spans.end(), static_cast<ShapeSpan *>(slot->spans.data));
    std::copy(values.begin(), values.end(), static_cast<uint16_t *>(slot->values.data));
    std::copy(rowStart.begin(), rowStart.end(), static_cast<uint32_t *>(slot->rows.data));
    slot->rowTop = top;
    slot->rowCount = rowCount;
    slot->grey = grey;
    slot->built = true;
    gSpanBytes += slot->spans.size + slot->values.size + slot->rows.size;
    return true;
}

ShapeSpans ShapeSpansOf(const Shape *shape, const SubShapeEntry *entry) {
    const SpanSlot *slot = SlotOf(shape, entry);
    if (!slot || !slot->built) return {nullptr, nullptr, nullptr, 0, 0, false};
    return {static_cast<const ShapeSpan *>(slot->spans.data), static_cast<const uint16_t *>(slot->values.data),
            static_cast<const uint32_t *>(slot->rows.data), slot->rowTop, slot->rowCount, slot->grey};
}

void ReleaseShapeSpans(const Shape *shape) {
    for (int xq = 0; xq < 4; ++xq)
        for (int yq = 0; yq < 4; ++yq)
            if (SpanSlot *slot = SlotOf(shape, &shape->entries[xq][yq])) ReleaseSlot(slot);
}

uint64_t ShapeSpanBytes() { return gSpanBytes.load(); }
