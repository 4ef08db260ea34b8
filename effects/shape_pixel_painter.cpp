/*
 * Adds one run of a shape's pixels into a tile for one star, placing each pixel at the run's
 * origin plus its offset. Each pixel's colour is multiplied by the star's colour and its weight by
 * the star's alpha. Pixels outside the clip, or whose largest channel amount is at or below the
 * threshold, are skipped. The return value counts the pixels added. 8- and 16-bit RGB and grey
 * tiles with encoders are changed in place by decoding, adding and re-encoding through gamma
 * tables. Every other tile goes through its own read and write functions and the additive effect
 * blend.
 */
#include "effects/shape_pixel_painter.h"

#include <algorithm>

#include "effects/blend_pixel.h"
#include "effects/effect_painting.h"
#include "effects/fraction_math.h"

namespace {

// Linear sums above this are written as the full channel value without encoding.
constexpr uint32_t kLargestUnclipped = 0xFFFFFE;
constexpr uint64_t kCeiling = 0xFFFFFFFE;

// Right and bottom are exclusive.
bool Inside(const ImageRect &clip, int32_t x, int32_t y) {
    return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
}

// One shape pixel's source for this star: colour fractions and their weight.
struct Contribution {
    uint32_t red, green, blue, weight;
};

// The weight is the star's alpha scaled by the pixel's weight fraction; each colour channel is the
// pixel's fraction scaled by the star's.
Contribution ContributionOf(const ShapePixel &p, const EffectColor &color) {
    return {uint32_t(ApplyFraction(p.c0, color.red)), uint32_t(ApplyFraction(p.c1, color.green)),
            uint32_t(ApplyFraction(p.c2, color.blue)), uint32_t(ApplyFraction(color.alpha, p.weight))};
}

uint64_t PaintThroughPixelFunctions(Image *tile, const ShapePixelRun &run, const ImageRect &clip,
                                const EffectColor &color, uint32_t threshold) {
    uint64_t added = 0;
    for (uint32_t n = run.first; n < run.end; ++n) {
        const ShapePixel &p = run.pixels[n];
        const int32_t tx = run.originX + p.dx, ty = run.originY + p.dy;
        if (!Inside(clip, tx, ty)) continue;
        const Contribution c = ContributionOf(p, color);
        const ImageSample source{c.red, c.green, c.blue, c.weight, 0};
        const uint32_t brightest = std::max({source.red, source.green, source.blue});
        // Rounding a product is monotone in its factor, so testing the brightest channel times
        // alpha is the same test as the direct loops' maximum of the three products.
        if (ApplyFraction(brightest, source.alpha) <= threshold) continue;
        ImageSample pixel;
        tile->InputImage(tile, &pixel, tx, ty);
        BlendPixel(&pixel, &source, BLENDMODE_ADD_EFFECT);
        tile->OutputImage(tile, &pixel, tx, ty);
        ++added;
    }
    return added;
}

// A shape pixel's colour fractions times the star's colour. Flares are white and spikes keep
// one colour over runs of pixels, so the last product is remembered.
struct StarColour {
    uint32_t red, green, blue;
    bool grey;  // all three equal
};
class ColourMemo {
public:
    explicit ColourMemo(const EffectColor &star) : star_(star) {}
    // Recomputes the three products only when the pixel's colour fractions differ from the
    // previous pixel's. valid_ forces the first call to compute even when they are all zero.
    const StarColour &Of(const ShapePixel &p) {
        if (!valid_ || p.c0 != c0_ || p.c1 != c1_ || p.c2 != c2_) {
            c0_ = p.c0, c1_ = p.c1, c2_ = p.c2, valid_ = true;
            product_.red = uint32_t(ApplyFraction(p.c0, star_.red));
            product_.green = uint32_t(ApplyFraction(p.c1, star_.green));
            product_.blue = uint32_t(ApplyFraction(p.c2, star_.blue));
            product_.grey = product_.red == product_.green && product_.green == product_.blue;
        }
        return product_;
    }

private:
    // Held by reference: the memo must not outlive the star colour it was made from.
    const EffectColor &star_;
    uint32_t c0_ = 0, c1_ = 0, c2_ = 0;
    bool valid_ = false;
    StarColour product_{};
};

// The additive effect mode on one linear channel: a sum that would reach the ceiling is dropped.
uint32_t AddChannel(uint32_t destination, uint64_t amount) {
    const uint64_t sum = destination + amount;
    return sum < kCeiling ? uint32_t(sum) : destination;
}

// 8- and 16-bit tiles, four channels a pixel in RGBA order.
template <class Channel>
struct DirectChannels {
    static constexpr bool kWide = sizeof(Channel) == 2;
    // Indexed by the stored 8- or 16-bit sample, giving its linear value.
    const int32_t *decode;
    const ChannelEncoder &encoder;

    explicit DirectChannels(const Image *tile)
        : decode(kWide ? tile->gammaTables.decode16 : tile->gammaTables.decode8),
          encoder(kWide ? tile->encoders->encode16 : tile->encoders->encode8) {}

    Channel Add(Channel stored, uint64_t amount) const {
        // A sum reaching the ceiling leaves the linear value as decoded, so the sample is
        // re-encoded from its own value.
        const uint32_t linear = AddChannel(uint32_t(decode[stored]), amount);
        constexpr uint32_t kFull = kWide ? 65535 : 255;
        return Channel(linear > kLargestUnclipped ? kFull : encoder.Encode(linear));
    }
};

// A grey tile keeps its level in all three colour channels and is read from the first, as its
// pixel functions do; alpha is left as it is (its read and write are an identity on 8- and
// 16-bit samples).
template <class Channel, bool kGray>
uint64_t PaintDirect(Image *tile, const ShapePixelRun &run, const ImageRect &clip, const EffectColor &color,
                 uint32_t threshold) {
    const DirectChannels<Channel> channels(tile);
    ColourMemo colours(color);
    uint64_t added = 0;
    for (uint32_t n = run.first; n < run.end; ++n) {
        const ShapePixel &p = run.pixels[n];
        const int32_t tx = run.originX + p.dx, ty = run.originY + p.dy;
        if (!Inside(clip, tx, ty)) continue;
        const StarColour &c = colours.Of(p);
        // The combined weight is used as a fraction for each channel. A grey product reuses the
        // red amount, since equal colours give equal amounts.
        const uint64_t weight = ApplyFraction(color.alpha, p.weight);
        const uint64_t addRed = ApplyFraction(c.red, weight);
        const uint64_t addGreen = c.grey ? addRed : ApplyFraction(c.green, weight);
        const uint64_t addBlue = c.grey ? addRed : ApplyFraction(c.blue, weight);
        if (std::max({addRed, addGreen, addBlue}) <= threshold) continue;
        auto *sample = reinterpret_cast<Channel *>(PixelAddress(tile, tx, ty));
        if constexpr (kGray) {
            // Writing all three channels from one sum keeps the grey tile's channels equal.
            sample[0] = sample[1] = sample[2] = channels.Add(sample[0], addRed);
        } else {
            sample[0] = channels.Add(sample[0], addRed);
            sample[1] = channels.Add(sample[1], addGreen);
            sample[2] = channels.Add(sample[2], addBlue);
        }
        ++added;
    }
    return added;
}

}  // namespace

uint64_t PaintShapePixels(Image *tile, const ShapePixelRun &run, const ImageRect &clip, const EffectColor &color,
                      uint32_t threshold) {
    // The direct loops index channels in RGBA order, so a BGRA layout, or a tile without encoders,
    // uses the pixel functions instead.
    const bool direct = tile->encoders && tile->pixelFormat != PIXELFORMAT_BGRA;
    if (direct && tile->mode == IMAGEMODE_RGB16)
        return PaintDirect<uint16_t, false>(tile, run, clip, color, threshold);
    else if (direct && tile->mode == IMAGEMODE_GRAY16)
        return PaintDirect<uint16_t, true>(tile, run, clip, color, threshold);
    else if (direct && tile->mode == IMAGEMODE_RGB8)
        return PaintDirect<uint8_t, false>(tile, run, clip, color, threshold);
    else if (direct && tile->mode == IMAGEMODE_GRAY8)
        return PaintDirect<uint8_t, true>(tile, run, clip, color, threshold);
    else
        return PaintThroughPixelFunctions(tile, run, clip, color, threshold);
}
