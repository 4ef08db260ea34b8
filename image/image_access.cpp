// The per-mode pixel access functions. One template pair is instantiated per channel encoding,
// channel order and clamping variant. Reads are table look-ups. Writes of 8-bit, 16-bit and
// float colour follow the power formula (the encode tables, indexed by linear >> 8, would lose
// dark values that must survive being read and written back unchanged); 8- and 16-bit writes
// find its result through the image's exact channel encoders.
#include <cmath>
#include <cstring>

#include "image/image.h"
#include "runtime/debug_report.h"

namespace {

const FixedTables &gFixed = kFixedTables;

constexpr uint32_t kLargestUnclipped = 0xFFFFFE;  // 16,777,214; above it a channel is full

// Linear light (0xFFFFFF scale, at most 16,777,214) as an encoded fraction 0..1.
float EncodedFraction(const Image *image, uint32_t linear) {
    // Scales the 24-bit linear value to 0..1 by dividing by 2^24. For example, with inverseGammaF
    // 0.5, linear 4,194,304 gives 0.25 and then 0.5. An exponent of exactly 1 skips the pow call.
    float fraction = float(linear) * (1.0f / 16777216.0f);
    return image->inverseGammaF == 1.0f ? fraction : std::pow(fraction, image->inverseGammaF);
}

// ---- Channel encodings: colour to and from linear light, alpha to and from a fraction.

struct Encoding8 {
    using Channel = uint8_t;
    static uint32_t Decode(const Image *image, Channel v) {
        return uint32_t(image->gammaTables.decode8[v]);
    }
    static Channel Encode(const Image *image, uint32_t linear) {
        // Every value above the unclipped limit, 0xFFFFFF included, writes full 255 directly and
        // bypasses both the encoders and the power formula.
        if (linear > kLargestUnclipped) return 255;
        // Exact channel encoders take priority when the image has them. Without them the power
        // formula rounds to nearest, so fraction 0.5 gives 127.5 + 0.5 and truncates to 128.
        if (image->encoders) return Channel(image->encoders->encode8.Encode(linear));
        return Channel(255.0f * EncodedFraction(image, linear) + 0.5f);
    }
    static uint32_t DecodeAlpha(Channel v) { return gFixed.fraction8[v]; }
    // Only the top 16 bits of the alpha fraction index the to8 table.
    static Channel EncodeAlpha(uint32_t fraction) { return gFixed.to8[fraction >> 16]; }
};

struct Encoding16 {
    using Channel = uint16_t;
    static uint32_t Decode(const Image *image, Channel v) {
        return uint32_t(image->gammaTables.decode16[v]);
    }
    static Channel Encode(const Image *image, uint32_t linear) {
        if (linear > kLargestUnclipped) return 65535;
        if (image->encoders) return Channel(image->encoders->encode16.Encode(linear));
        return Channel(65535.0f * EncodedFraction(image, linear) + 0.5f);
    }
    static uint32_t DecodeAlpha(Channel v) { return gFixed.fraction16[v]; }
    // 16-bit alpha is the upper half of the 32-bit fraction, so 0x80000000 stores 0x8000.
    static Channel EncodeAlpha(uint32_t fraction) { return Channel(fraction >> 16); }
};

struct EncodingFloat {
    using Channel = float;
    static uint32_t Decode(const Image *image, Channel v) {
        // The negated comparison sends zero, negative values and NaN to 0 before pow can see them.
        if (!(v > 0.0f)) return 0;
        float linear = std::pow(v, image->gammaF) * 16777215.0f;
        // Products at or above the threshold saturate to kFullFraction, because converting a float
        // beyond the uint32_t range to an integer is undefined.
        return linear >= 4294967040.0f ? kFullFraction : uint32_t(linear);
    }
    static Channel Encode(const Image *image, uint32_t linear) {
        if (linear > kLargestUnclipped) return 1.0f;
        return EncodedFraction(image, linear);
    }
    static uint32_t DecodeAlpha(Channel v) { return FloatToFraction(v); }
    // 0x1p-32 is a double literal, so the fraction is scaled in double and then narrowed to float.
    static Channel EncodeAlpha(uint32_t fraction) { return float(fraction * 0x1p-32); }
};

struct EncodingHalf {
    using Channel = uint16_t;
    static uint32_t Decode(const Image *image, Channel v) {
        float value = HalfToFloat(v);
        uint32_t index = 0;
        // Half values are clamped to 0..1 and rounded to a 16-bit index into decode16. NaN and
        // negatives fall through to index 0, and 0.5 gives 32768.
        if (value >= 1.0f)
            index = 65535;
        else if (value > 0.0f)
            index = uint32_t(value * 65535.0f + 0.5f);
        return uint32_t(image->gammaTables.decode16[index]);
    }
    static Channel Encode(const Image *image, uint32_t linear) {
        if (linear > kLargestUnclipped) return image->gammaTables.encodeHalf[65535];
        // Dropping the low 8 bits maps 24-bit linear onto the 65,536-entry table, so 0x123456
        // reads entry 0x1234.
        return image->gammaTables.encodeHalf[linear >> 8];
    }
    static uint32_t DecodeAlpha(Channel v) { return FloatToFraction(HalfToFloat(v)); }
    static Channel EncodeAlpha(uint32_t fraction) { return gFixed.toHalf[fraction >> 16]; }
};

struct EncodingWord {
    using Channel = uint32_t;
    // Word pixels already hold linear light and alpha fractions, so both directions pass values
    // through unchanged.
    static uint32_t Decode(const Image *, Channel v) { return v; }
    static Channel Encode(const Image *, uint32_t linear) { return linear; }
    static uint32_t DecodeAlpha(Channel v) { return v; }
    static Channel EncodeAlpha(uint32_t fraction) { return fraction; }
};

// ---- Channel orders. Grayscale reads channel 0 and writes red to channels 0, 1 and 2.

struct OrderGray {
    // Gray defines only kRed. The green and blue accesses compile only because they sit in
    // discarded if constexpr branches.
    static constexpr bool kGray = true;
    static constexpr int kRed = 0;
};
struct OrderRGBA {
    static constexpr bool kGray = false;
    static constexpr int kRed = 0, kGreen = 1, kBlue = 2;
};
struct OrderBGRA {
    static constexpr bool kGray = false;
    static constexpr int kRed = 2, kGreen = 1, kBlue = 0;
};

// The buffer rectangle is half-open: right and bottom lie one past the last pixel.
bool InsideBuffer(const Image *image, int32_t x, int32_t y) {
    const ImageRect &r = image->bufferRect;
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

int32_t ClampTo(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

template <class Encoding, class Order, bool Clamped>
void ReadPixel(const Image *image, ImageSample *sample, int32_t x, int32_t y) {
    bool outside = false;
    if constexpr (Clamped) {
        if (!InsideBuffer(image, x, y)) {
            outside = true;
            const ImageRect &r = image->bufferRect;
            // Clamping reads the nearest edge pixel's colour, so samples outside the buffer still
            // carry edge colour.
            x = ClampTo(x, r.left, r.right - 1);
            y = ClampTo(y, r.top, r.bottom - 1);
        }
    }
    const auto *p = reinterpret_cast<const typename Encoding::Channel *>(PixelAddress(image, x, y));
    sample->red = Encoding::Decode(image, p[Order::kRed]);
    if constexpr (Order::kGray) {
        sample->green = sample->blue = sample->red;
    } else {
        sample->green = Encoding::Decode(image, p[Order::kGreen]);
        sample->blue = Encoding::Decode(image, p[Order::kBlue]);
    }
    if (outside) {
        // Outside the buffer, alpha and mask are zeroed, so such samples count as fully
        // transparent and unselected.
        sample->alpha = 0;
        sample->mask = 0;
        return;
    }
    // Alpha is channel 3 in every channel order, RGBA, BGRA and gray alike.
    sample->alpha = Encoding::DecodeAlpha(p[3]);
    sample->mask =
        image->maskPlane.data ? gFixed.fraction8[*MaskAddress(image, x, y)] : kFullFraction;
}

template <class Encoding, class Order, bool Clamped>
void WritePixel(Image *image, const ImageSample *sample, int32_t x, int32_t y) {
    if constexpr (Clamped) {
        // Only the clamped variant drops writes outside the buffer. The unclamped one writes
        // without a check, so its callers must keep x and y inside bufferRect.
        if (!InsideBuffer(image, x, y)) return;
    }
    auto *p = reinterpret_cast<typename Encoding::Channel *>(PixelAddress(image, x, y));
    if constexpr (Order::kGray) {
        // Components equal to kUnchanged are skipped, leaving the stored channel as it was. Gray
        // copies the encoded red into all three colour channels.
        if (sample->red != kUnchanged) p[0] = p[1] = p[2] = Encoding::Encode(image, sample->red);
    } else {
        if (sample->red != kUnchanged) p[Order::kRed] = Encoding::Encode(image, sample->red);
        if (sample->green != kUnchanged) p[Order::kGreen] = Encoding::Encode(image, sample->green);
        if (sample->blue != kUnchanged) p[Order::kBlue] = Encoding::Encode(image, sample->blue);
    }
    if (sample->alpha != kUnchanged) p[3] = Encoding::EncodeAlpha(sample->alpha);
    // Mask writes need both a given value and a mask plane, and use the fraction's top 16 bits as
    // the to8 index.
    if (sample->mask != kUnchanged && image->maskPlane.data)
        *MaskAddress(image, x, y) = gFixed.to8[sample->mask >> 16];
}

// ---- Modes without access: report and do nothing.

void ReadUnsupportedMode(const Image *, ImageSample *, int32_t, int32_t) {
    REPORT_DEBUG(kTitleUnexpected, "InputImage mode not implemented.");
}
void WriteUnsupportedMode(Image *, const ImageSample *, int32_t, int32_t) {
    REPORT_DEBUG(kTitleUnexpected, "InputImage mode not yet implemented.");
}
void ReadInvalidMode(const Image *, ImageSample *, int32_t, int32_t) {
    REPORT_DEBUG(kTitleUnexpected, "Invalid InputImage mode.");
}
void WriteInvalidMode(Image *, const ImageSample *, int32_t, int32_t) {
    REPORT_DEBUG(kTitleUnexpected, "Unrecognized image mode.");
}

template <class Encoding, class Order>
void Select(Image *image) {
    // The chosen pointers are stored on the image, so a later change to edgeClamped or mode takes
    // effect only after this runs again.
    if (image->edgeClamped) {
        image->InputImage = ReadPixel<Encoding, Order, true>;
        image->OutputImage = WritePixel<Encoding, Order, true>;
    } else {
        image->InputImage = ReadPixel<Encoding, Order, false>;
        image->OutputImage = WritePixel<Encoding, Order, false>;
    }
}

}  // namespace

void SelectImageAccessFunctions(Image *image) {
    switch (image->mode) {
        case IMAGEMODE_GRAY8:
            Select<Encoding8, OrderGray>(image);
            return;
        case IMAGEMODE_RGB8:
            // Only 8-bit RGB honours BGRA. Every other colour mode is read and written in RGBA
            // order.
            if (image->pixelFormat == PIXELFORMAT_BGRA)
                Select<Encoding8, OrderBGRA>(image);
            else
                Select<Encoding8, OrderRGBA>(image);
            return;
        case IMAGEMODE_GRAY16:
            Select<Encoding16, OrderGray>(image);
            return;
        case IMAGEMODE_RGB16:
            Select<Encoding16, OrderRGBA>(image);
            return;
        case IMAGEMODE_RGB32F:
            Select<EncodingFloat, OrderRGBA>(image);
            return;
        case IMAGEMODE_GRAY32F:
            Select<EncodingFloat, OrderGray>(image);
            return;
        case IMAGEMODE_LINEAR_RGBA32:
            Select<EncodingWord, OrderRGBA>(image);
            return;
        case IMAGEMODE_RGBA_HALF:
            Select<EncodingHalf, OrderRGBA>(image);
            return;
        default:
            break;
    }
    // Modes not handled above but at or below 15 get the unsupported pair, and higher modes get
    // the invalid pair. Both pairs only report and leave the sample and pixels untouched.
    if (image->mode <= 15) {
        image->InputImage = ReadUnsupportedMode;
        image->OutputImage = WriteUnsupportedMode;
    } else {
        image->InputImage = ReadInvalidMode;
        image->OutputImage = WriteInvalidMode;
    }
}
