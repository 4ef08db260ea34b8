#include "effects/shape_spans.h"

#include <algorithm>
#include <vector>

#include <immintrin.h>

#include "effects/effect_run.h"
#include "effects/effect_shapes.h"
#include "effects/fraction_math.h"

namespace {

using SpanSlot = ShapeSpanSlot;

void ReleaseSlot(SpanSlot *slot) {
    DeallocateBuffer(&slot->spans);
    DeallocateBuffer(&slot->values);
    DeallocateBuffer(&slot->rows);
    *slot = SpanSlot{};
}

// Gaps of up to this many pixels inside a run are filled with zero light: a zero adds nothing,
// and fewer, longer spans paint faster.
constexpr int32_t kGapFill = 3;

// Light in stored units, before it is rounded to a half.
inline float UnitsOfLight(uint32_t colour, uint32_t weight) {
    return float(double(colour) * kInverseFractionOne * (double(weight) * kInverseFractionOne) / kShapeLightUnit);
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

namespace {

// A shape pixel as the spans need it: its column and its light as stored, one half per plane
// (grey variants use the first), and the largest of them.
struct LitPixel {
    int16_t dx;
    uint16_t light[3];
    uint16_t peak;  // halves of non-negative values order as their bits do
};

// Fills a lit pixel; `Half` rounds a float to a half (to nearest, ties to even).
template <uint16_t (*Half)(float)>
[[gnu::always_inline]] inline void Light(const ShapePixel &p, bool grey, LitPixel *out) {
    out->dx = p.dx;
    out->light[0] = out->peak = Half(UnitsOfLight(p.c0, p.weight));
    if (grey) return;
    out->light[1] = Half(UnitsOfLight(p.c1, p.weight));
    out->light[2] = Half(UnitsOfLight(p.c2, p.weight));
    out->peak = std::max({out->light[0], out->light[1], out->light[2]});
}

// The pixels' light by row, in list order within a row (next[dy + 0x8000] is where the next
// pixel of row dy goes, and moves on), with the processor's half conversion where it has one:
// the same rounding as HalfOf.
__attribute__((target("f16c"))) inline uint16_t HalfByProcessor(float value) { return _cvtss_sh(value, 0); }
__attribute__((target("f16c"))) void LightByProcessor(const ShapePixel *pixels, uint32_t count, bool grey,
                                                      uint32_t *next, LitPixel *lit) {
    for (uint32_t n = 0; n < count; ++n)
        Light<HalfByProcessor>(pixels[n], grey, &lit[next[uint32_t(pixels[n].dy + 0x8000)]++]);
}
void LightGeneric(const ShapePixel *pixels, uint32_t count, bool grey, uint32_t *next, LitPixel *lit) {
    for (uint32_t n = 0; n < count; ++n) Light<HalfOf>(pixels[n], grey, &lit[next[uint32_t(pixels[n].dy + 0x8000)]++]);
}

// The spans of a variant before their light is stored: each span with the pixels it takes, in
// column order, as places in the row-ordered pixels.
struct SpanPlan {
    std::vector<ShapeSpan> spans;
    std::vector<uint32_t> pixelEnd;  // span n takes order[pixelEnd[n - 1], pixelEnd[n])
    std::vector<uint32_t> order;
    std::vector<uint32_t> rowStart;
    uint64_t valueCount = 0;
};

// Scratch lists of PlanRow, kept from row to row.
struct RowScratch {
    std::vector<uint32_t> row, layer, rest;
};

// Puts the row's pixels lit[first, end) in column order, pixels of one column in list order:
// a stable sort on the column, by insertion for short rows and by two byte-wide counting passes
// for longer ones.
void SortByColumn(const LitPixel *lit, uint32_t first, uint32_t end, std::vector<uint32_t> &row,
                  std::vector<uint32_t> &scratch) {
    const uint32_t n = end - first;
    row.resize(n);
    auto column = [lit](uint32_t k) { return uint32_t(uint16_t(lit[k].dx + 0x8000)); };
    if (n <= 48) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t k = first + i, key = column(k);
            uint32_t j = i;
            for (; j > 0 && column(row[j - 1]) > key; --j) row[j] = row[j - 1];
            row[j] = k;
        }
        return;
    }
    scratch.resize(n);
    uint32_t low[257] = {}, high[257] = {};
    for (uint32_t k = first; k < end; ++k) {
        ++low[(column(k) & 0xFF) + 1];
        ++high[(column(k) >> 8) + 1];
    }
    for (int b = 0; b < 256; ++b) {
        low[b + 1] += low[b];
        high[b + 1] += high[b];
    }
    for (uint32_t k = first; k < end; ++k) scratch[low[column(k) & 0xFF]++] = k;
    for (uint32_t k : scratch) row[high[column(k) >> 8]++] = k;
}

// Plans the spans of one row, whose pixels are lit[first, end) in list order: in column order,
// split into layers (the first occurrence of every column, then the second, and so on), each
// layer into runs.
void PlanRow(const LitPixel *lit, uint32_t first, uint32_t end, uint32_t planes, SpanPlan *plan, RowScratch &s) {
    SortByColumn(lit, first, end, s.row, s.rest);
    while (!s.row.empty()) {
        s.layer.clear();
        s.rest.clear();
        for (uint32_t n : s.row) {
            if (!s.layer.empty() && lit[s.layer.back()].dx == lit[n].dx)
                s.rest.push_back(n);
            else
                s.layer.push_back(n);
        }
        for (size_t i = 0; i < s.layer.size();) {
            size_t j = i + 1;
            while (j < s.layer.size() && lit[s.layer[j]].dx - lit[s.layer[j - 1]].dx <= kGapFill + 1) ++j;
            const ShapeSpan span{lit[s.layer[i]].dx, uint32_t(lit[s.layer[j - 1]].dx - lit[s.layer[i]].dx + 1),
                                 plan->valueCount, 0.0f};
            plan->valueCount += uint64_t(span.length) * planes;
            plan->spans.push_back(span);
            plan->order.insert(plan->order.end(), s.layer.begin() + ptrdiff_t(i), s.layer.begin() + ptrdiff_t(j));
            plan->pixelEnd.push_back(uint32_t(plan->order.size()));
            i = j;
        }
        s.row.swap(s.rest);
    }
}

// Stores the planned spans' light (gaps stay zero) and each span's peak.
void StoreLight(const LitPixel *lit, uint32_t planes, SpanPlan *plan, uint16_t *values) {
    std::fill_n(values, plan->valueCount, uint16_t(0));
    uint32_t k = 0;
    for (size_t n = 0; n < plan->spans.size(); ++n) {
        ShapeSpan &span = plan->spans[n];
        uint16_t *v = values + span.offset;
        uint16_t peak = 0;
        for (; k < plan->pixelEnd[n]; ++k) {
            const LitPixel &p = lit[plan->order[k]];
            const uint32_t at = uint32_t(p.dx - span.dx);
            for (uint32_t c = 0; c < planes; ++c) v[c * span.length + at] = p.light[c];
            peak = std::max(peak, p.peak);
        }
        span.peak = LightOfStored(peak);
    }
}

}  // namespace

bool BuildShapeSpans(EffectShape *shape, SubShapeEntry *entry) {
    if (!shape->paintingForms) return true;
    SpanSlot *slot = &shape->spanSlots[shape->VariantOf(entry)];
    ReleaseSlot(slot);
    if (!entry->pixels.data || entry->count == 0) return true;
    const ShapePixel *pixels = entry->Pixels();

    // One pass over the list: whether it is grey, and how many pixels each row holds (rows by
    // their 16-bit offset, so the rows' range need not be known first).
    bool grey = true;
    std::vector<uint32_t> next(0x10001, 0);
    for (uint32_t n = 0; n < entry->count; ++n) {
        grey = grey && pixels[n].c0 == pixels[n].c1 && pixels[n].c1 == pixels[n].c2;
        ++next[uint32_t(pixels[n].dy + 0x8000)];
    }
    uint32_t topRow = 0, bottomRow = 0xFFFF;
    while (next[topRow] == 0) ++topRow;
    while (next[bottomRow] == 0) --bottomRow;
    const int32_t top = int32_t(topRow) - 0x8000;
    const uint32_t rowCount = bottomRow - topRow + 1;
    const uint32_t planes = grey ? 1 : 3;
    std::vector<uint32_t> rowFirst(rowCount + 1, 0);
    for (uint32_t r = 0, sum = 0; r <= rowCount; ++r) {
        rowFirst[r] = sum;
        if (r < rowCount) {
            sum += next[topRow + r];
            next[topRow + r] = rowFirst[r];
        }
    }

    // The pixels' light, by row and in list order within a row, read from the list in one more
    // pass: the list is in the order the shape was walked, and reading it row by row would jump
    // through all of it for every row.
    std::vector<LitPixel> lit(entry->count);
    if (shape->run->loops.halfConversions)
        LightByProcessor(pixels, entry->count, grey, next.data(), lit.data());
    else
        LightGeneric(pixels, entry->count, grey, next.data(), lit.data());
    next = {};

    // The spans are planned first and their light stored straight into a buffer of the exact
    // size: a list of a million pixels would otherwise grow, and be copied, step by step.
    SpanPlan plan;
    plan.order.reserve(entry->count);
    plan.rowStart.resize(rowCount + 1);
    RowScratch scratch;
    for (uint32_t r = 0; r < rowCount; ++r) {
        plan.rowStart[r] = uint32_t(plan.spans.size());
        PlanRow(lit.data(), rowFirst[r], rowFirst[r + 1], planes, &plan, scratch);
    }
    plan.rowStart[rowCount] = uint32_t(plan.spans.size());

    if (ReallocateBuffer(std::max<uint64_t>(1, plan.spans.size()) * sizeof(ShapeSpan), &slot->spans) != 0 ||
        ReallocateBuffer(std::max<uint64_t>(1, plan.valueCount) * sizeof(uint16_t), &slot->values) != 0 ||
        ReallocateBuffer(uint64_t(rowCount + 1) * sizeof(uint32_t), &slot->rows) != 0) {
        ReleaseSlot(slot);
        return false;
    }
    StoreLight(lit.data(), planes, &plan, static_cast<uint16_t *>(slot->values.data));
    std::copy(plan.spans.begin(), plan.spans.end(), static_cast<ShapeSpan *>(slot->spans.data));
    std::copy(plan.rowStart.begin(), plan.rowStart.end(), static_cast<uint32_t *>(slot->rows.data));
    slot->rowTop = top;
    slot->rowCount = rowCount;
    slot->grey = grey;
    slot->built = true;
    return true;
}

ShapeSpans ShapeSpansOf(const EffectShape *shape, const SubShapeEntry *entry) {
    const SpanSlot *slot = &shape->spanSlots[shape->VariantOf(entry)];
    if (!slot->built) return {nullptr, nullptr, nullptr, 0, 0, false};
    return {static_cast<const ShapeSpan *>(slot->spans.data), static_cast<const uint16_t *>(slot->values.data),
            static_cast<const uint32_t *>(slot->rows.data), slot->rowTop, slot->rowCount, slot->grey};
}

void ReleaseShapeSpans(EffectShape *shape) {
    for (SpanSlot &slot : shape->spanSlots) ReleaseSlot(&slot);
}
