// Templates, exposure-level textures, per-star quads and the drawing of the preview effects.
#include "preview/preview_effects.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "color/display_colors.h"
#include "color/transform_cache.h"
#include "effects/effect_state.h"
#include "effects/effect_tables.h"
#include "effects/flare_shapes.h"
#include "effects/shape_chunks.h"
#include "effects/spike_shape.h"
#include "effects/star_effects.h"
#include "gl/gl_errors.h"
#include "gl/shader_programs.h"
#include "preview/texture_set.h"
#include "runtime/debug_report.h"

namespace {

// Reported as a debug warning when the quad limit is reached or a vertex or index chunk cannot be
// allocated; BuildPreviewShape reports its own longer text to the user.
constexpr const char *kLowMemory = "Low memory.  Check image - some effects may not be rendered.";

// A null stop pointer means the request can never be stopped; the relaxed load is enough because
// it is only polled.
bool Stopped(const PreviewEffectsFrame &frame) { return frame.stop && frame.stop->load(std::memory_order_relaxed); }

bool IsSpikes(int32_t kind) {
    return kind == PREVIEWSHAPE_PRIMARY_SPIKES || kind == PREVIEWSHAPE_SECONDARY_SPIKES;
}

// ---- Geometry.

void ReleaseGeometry(PreviewShape *s) {
    // Every slot up to chunkCapacity is freed, not just the used ones, because GrowChunkArrays
    // zeroes each new slot and AddShapeQuad may have allocated any of them; resetting capacity and
    // quads makes the next build grow the arrays from nothing.
    for (uint32_t c = 0; c < s->chunkCapacity; ++c) DeallocateBuffer(&s->Chunks()[c]);
    DeallocateBuffer(&s->chunks);
    for (int32_t e = 0; e < kPreviewEntries; ++e) {
        for (uint32_t c = 0; c < s->chunkCapacity; ++c) DeallocateBuffer(&s->IndexChunks(e)[c].indices);
        DeallocateBuffer(&s->indexChunks[e]);
    }
    s->chunkCapacity = 0;
    s->quads = 0;
}

bool GrowChunkArrays(PreviewShape *s, uint32_t needed) {
    if (needed <= s->chunkCapacity) return true;
    // Capacity grows by at least as many entries as fit in 4096 bytes, so adding one chunk at a
    // time does not reallocate the arrays on every chunk.
    const uint32_t capacity = std::max(needed, s->chunkCapacity + uint32_t(4096 / sizeof(TrackedBuffer)));
    if (ReallocateBufferPreserveContents(uint64_t(capacity) * sizeof(TrackedBuffer), &s->chunks) != 0)
        return false;
    // New slots are zeroed so AddShapeQuad can tell an unallocated vertex chunk by its null data
    // and an index list by its zero count.
    for (uint32_t c = s->chunkCapacity; c < capacity; ++c) s->Chunks()[c] = TrackedBuffer{};
    for (int32_t e = 0; e < kPreviewEntries; ++e) {
        if (ReallocateBufferPreserveContents(uint64_t(capacity) * sizeof(PreviewIndexChunk),
                                             &s->indexChunks[e]) != 0)
            return false;
        for (uint32_t c = s->chunkCapacity; c < capacity; ++c) s->IndexChunks(e)[c] = PreviewIndexChunk{};
    }
    s->chunkCapacity = capacity;
    return true;
}

// Appends one quad (four corners, texture coordinates in corner order) to the level's entry.
bool AddShapeQuad(PreviewEffects *effects, PreviewShape *s, const QuadColor &color,
                  const float corners[4][2], float s1) {
    // A quadLimit of zero means no limit.
    if (effects->quadLimit && s->quads >= effects->quadLimit) {
        REPORT_DEBUG(kTitleWarning, "%s", kLowMemory);
        return false;
    }
    // Each quad uses four vertices, so quad n starts at vertex 4n, which is split into a chunk
    // number and an offset inside that chunk.
    const uint32_t chunk = uint32_t(4 * s->quads / kChunkVertices);
    const uint32_t v = uint32_t(4 * s->quads % kChunkVertices);
    if (!GrowChunkArrays(s, chunk + 1)) return false;
    // Entry index for an exposure level, the same mapping LoadShapeTexture uses to pick the
    // texture; for example level 1 gives entry 4, level 5 gives entry 5 and level 6 gives entry 9.
    const int32_t entry = (color.level % 4) * 4 + color.level / 4;
    TrackedBuffer &vertices = s->Chunks()[chunk];
    PreviewIndexChunk &indices = s->IndexChunks(entry)[chunk];
    // A chunk's first quad clears the index counts of that chunk for every entry, so each entry's
    // list for the chunk starts empty.
    if (v == 0)
        for (int32_t e = 0; e < kPreviewEntries; ++e) s->IndexChunks(e)[chunk].count = 0;
    // The vertex array of a chunk is allocated once at full size. The entry's index list grows by
    // kChunkVertices two-byte indices whenever four more would not fit.
    if ((!vertices.data &&
         ReallocateBuffer(uint64_t(kChunkVertices) * sizeof(PreviewVertex), &vertices) != 0) ||
        (indices.indices.size < uint64_t(indices.count + 4) * 2 &&
         ReallocateBufferPreserveContents(indices.indices.size + uint64_t(kChunkVertices) * 2,
                                          &indices.indices) != 0)) {
        REPORT_DEBUG(kTitleWarning, "%s", kLowMemory);
        return false;
    }
    // Corners 0 and 3 take s0 and corners 1 and 2 take the passed s1, so a spike quad can end its
    // texture short of the template's right edge.
    const float st[4][2] = {{s->s0, s->t1}, {s1, s->t1}, {s1, s->t0}, {s->s0, s->t0}};
    auto *out = static_cast<PreviewVertex *>(vertices.data) + v;
    auto *index = static_cast<uint16_t *>(indices.indices.data) + indices.count;
    for (int k = 0; k < 4; ++k) {
        out[k] = {{color.rgb[0], color.rgb[1], color.rgb[2], 1.0f},
                  {st[k][0], st[k][1]},
                  {corners[k][0], corners[k][1]}};
        // Indices are 16-bit offsets into this chunk's own vertex array, not into the whole shape.
        index[k] = uint16_t(v + k);
    }
    indices.count += 4;
    ++s->quads;
    return true;
}

// ---- Templates and textures.

void SettingsFor(int32_t kind, const RenderingParameterSet &set, RenderingParameterSet *out) {
    *out = set;
    // Secondary spikes are shorter and softer; for example length 99 becomes 70 and sharpness 50
    // becomes 20.
    if (kind == PREVIEWSHAPE_SECONDARY_SPIKES) {
        out->settings.length = int16_t((set.settings.length + 1) * 70 / 100);
        out->settings.spikeSharpness = int16_t(set.settings.spikeSharpness * 40 / 100);
    }
}

// Builds the template in entry [0][0] of the shape: flares come from their own generators, while
// spikes get one AddSpike from the origin when length is at least 1, and otherwise stay an empty
// entry that is still marked created.
bool GenerateTemplate(const EffectRun &run, PreviewShape *s, uint32_t imageMode) {
    SubShapeEntry *entry = &s->shape.entries[0][0];
    ClearSubShapeEntry(entry);
    const ParameterSet &p = s->parameters.settings;
    if (s->kind == PREVIEWSHAPE_SOFT_FLARE) return CreateSoftFlareSubShape(&s->shape, 0, 0);
    if (s->kind == PREVIEWSHAPE_RING_FLARE) return CreateRingFlareSubShape(&s->shape, 0, 0);
    entry->count = 0;
    entry->left = entry->top = entry->right = entry->bottom = 0;
    bool ok = true;
    if (p.length >= 1) {
        SpikeStyle style;
        style.pixelThreshold = run.PixelThreshold;
        style.maximumExtent = run.MaximumExtent;
        style.spikeSpread = p.spikeSpread;
        style.rainbowIntensity = p.rainbowIntensity;
        style.rainbowFrequency = p.rainbowFrequency;
        style.grayscale = IsGrayscaleMode(imageMode);
        // Sharpness is mapped linearly, so a setting of 40 gives 0.11.
        ok = AddSpike(entry, style, 0, 0, 900, p.spikeSharpness * 0.0025 + 0.01, kSpikeCore, p.length,
                      kFullFraction);
    }
    entry->created = 1;
    return ok;
}

// The template's pixel colours premultiplied by their weights and taken to linear display light.
bool ConvertTemplateForDisplay(PreviewShape *s, const PreviewEffectsFrame &frame) {
    SubShapeEntry *entry = &s->shape.entries[0][0];
    cmsHTRANSFORM transform = nullptr;
    // Without all three of the linear profile, the display profile and the gamma tables, a null
    // transform is passed.
    if (frame.linearProfile && frame.displayProfile && frame.displayGamma)
        transform = GetColorTransform(frame.linearProfile, TYPE_RGB_16, frame.displayProfile, TYPE_RGB_16);
    ShapePixel *pixels = entry->Pixels();
    for (uint32_t i = 0; i < entry->count; ++i) {
        ImageSample c = {pixels[i].c0, pixels[i].c1, pixels[i].c2, pixels[i].weight, 0};
        ConvertColorForDisplay(&c, transform, frame.displayGamma);
        pixels[i].c0 = c.red;
        pixels[i].c1 = c.green;
        pixels[i].c2 = c.blue;
        pixels[i].weight = kFullFraction;
    }
    return true;
}

// Chooses the part of the template that goes into the texture, clamped to what the driver's
// largest texture size allows.
void TextureRectangle(PreviewShape *s, int32_t maxSize) {
    const SubShapeEntry &e = s->shape.entries[0][0];
    ImageRect r = {e.left, e.top, e.right, e.bottom};
    // An empty or inverted template bound is replaced by a single pixel at its left and top.
    if (e.count == 0 || r.right <= r.left || r.bottom <= r.top) r = {e.left, e.top, e.left + 1, e.top + 1};
    const int32_t half = maxSize / 2;
    if (IsSpikes(s->kind)) {
        // Thin spikes are padded to at least eight rows: a height of 1 grows by 4 on each side to
        // 9 rows, and a height of 2 grows by 3 to 8 rows.
        if (r.bottom - r.top < 8) {
            const int32_t grow = (9 - (r.bottom - r.top)) / 2;
            r.top -= grow;
            r.bottom += grow;
        }
        // Spikes run rightward from the origin, so their right edge may reach maxSize while
        // everything else is kept within half of it around the origin.
        r.right = std::min(r.right, maxSize);
        r.left = std::max(r.left, -half);
    } else {
        r.left = std::max(r.left, -half);
        r.right = std::min(r.right, half);
    }
    r.top = std::max(r.top, -half);
    r.bottom = std::min(r.bottom, half);
    s->textureRect = r;
}

bool LoadShapeTexture(PreviewShape *s, int32_t level, const void *pixels, uint32_t internalFormat,
                      uint32_t type) {
    glBindTexture(GL_TEXTURE_2D, s->textures[(level % 4) * 4 + level / 4]);
    // Rows are read tightly packed at the texture width; every texel is RGBA with at least one
    // byte per channel, so each row is a multiple of four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), s->textureWidth, s->textureHeight, 0, GL_RGBA,
                 type, pixels);
    if (s->mipmaps) {
        glGenerateMipmap(GL_TEXTURE_2D);
        REPORT_GL_ERROR(kTitleUnexpected, "LoadShapeTexture() - glGenerateMipmap() failed.");
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // True only when no GL error is pending after the upload.
    return !REPORT_GL_ERROR(kTitleUnexpected, "LoadShapeTexture() - Load of effect texture bitmap into OpenGL failed.");
}

// Renders the template into the textures of every exposure level.
bool BuildTextures(PreviewEffects *effects, PreviewShape *s) {
    TextureRectangle(s, effects->maxTextureSize);
    const ImageRect &r = s->textureRect;
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    // Mipmapped shapes also need power-of-two sizes; a width of 100 then becomes 128, and s1
    // becomes 100/128 = 0.78125 so sampling stops at the template's edge.
    const bool pow2 = effects->powerOfTwo || s->mipmaps;
    s->textureWidth = pow2 ? NextPowerOfTwo(width) : width;
    s->textureHeight = pow2 ? NextPowerOfTwo(height) : height;
    s->s0 = IsSpikes(s->kind) ? 0.5f / float(s->textureWidth) : 0.0f;
    s->t0 = 0.0f;
    s->s1 = float(width) / float(s->textureWidth);
    s->t1 = float(height) / float(s->textureHeight);

    const uint64_t texels = uint64_t(s->textureWidth) * uint64_t(s->textureHeight);
    // Float textures and unclamped light need only one level of 4-byte floats; otherwise there is
    // one 16- or 8-bit texture per exposure level.
    const bool oneLevel = effects->floatTextures || effects->unclampedLight;
    const uint32_t bytes = oneLevel ? 4 : effects->sixteenBitTextures ? 2 : 1;
    TrackedBuffer image;
    if (ReallocateBuffer(texels * 4 * bytes, &image) != 0) {
        s->loaded = false;
        return false;
    }
    const SubShapeEntry &e = s->shape.entries[0][0];
    const int32_t levels = oneLevel ? 1 : kExposureLevels;
    // Per-level, per-column brightness for spikes. If this allocation fails, reach stays null and
    // reachWidth 0, and SpikeExtentFor then falls back to full-length spikes.
    float *reach = nullptr;
    s->reachWidth = 0;
    if (IsSpikes(s->kind) &&
        ReallocateBuffer(uint64_t(levels) * uint64_t(width) * sizeof(float), &s->columnReach) == 0) {
        reach = static_cast<float *>(s->columnReach.data);
        std::fill(reach, reach + uint64_t(levels) * uint64_t(width), 0.0f);
        s->reachWidth = width;
    }
    bool ok = true;
    for (int32_t level = 0; level < levels && ok; ++level) {
        std::memset(image.data, 0, texels * 4 * bytes);
        const double exposure = std::ldexp(1.0, level - 32);  // 2^(i-8) of a fraction, 2^-8 full scale
        for (uint32_t i = 0; i < e.count; ++i) {
            const ShapePixel &p = e.Pixels()[i];
            const int32_t x = p.dx - r.left, y = p.dy - r.top;
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            const uint64_t at = (uint64_t(y) * s->textureWidth + x) * 4;
            const uint32_t channels[3] = {p.c0, p.c1, p.c2};
            float stored = 0.0f;
            for (int k = 0; k < 3; ++k) {
                // Each channel is clamped to 1. stored keeps the largest channel after
                // quantization, so for example 0.001 stored in 8 bits becomes code 0 and adds
                // nothing to the column's reach.
                const double value = std::min(1.0, channels[k] * exposure);
                if (bytes == 4) {
                    static_cast<float *>(image.data)[at + k] = float(value);
                    stored = std::max(stored, float(value));
                } else if (bytes == 2) {
                    const uint16_t code = uint16_t(std::lround(value * 65535.0));
                    static_cast<uint16_t *>(image.data)[at + k] = code;
                    stored = std::max(stored, code / 65535.0f);
                } else {
                    const uint8_t code = uint8_t(std::lround(value * 255.0));
                    static_cast<uint8_t *>(image.data)[at + k] = code;
                    stored = std::max(stored, code / 255.0f);
                }
            }
            if (reach) {
                float &column = reach[uint64_t(level) * uint64_t(width) + uint64_t(x)];
                column = std::max(column, stored);
            }
            // Alpha is full only where a template pixel landed; the memset left every other texel
            // at zero.
            if (bytes == 4) static_cast<float *>(image.data)[at + 3] = 1.0f;
            else if (bytes == 2) static_cast<uint16_t *>(image.data)[at + 3] = 65535;
            else static_cast<uint8_t *>(image.data)[at + 3] = 255;
        }
        if (reach) {
            float *row = reach + uint64_t(level) * uint64_t(width);
            // Running maximum from the right: each column ends up holding the brightest value at
            // or beyond it, for example 0.2 0.5 0.1 0 becomes 0.5 0.5 0.1 0. This makes the row
            // non-increasing, which partition_point in SpikeExtentFor needs.
            for (int32_t x = width - 2; x >= 0; --x) row[x] = std::max(row[x], row[x + 1]);
        }
        const uint32_t type = bytes == 4 ? GL_FLOAT : bytes == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
        ok = LoadShapeTexture(s, level, image.data, effects->internalFormat, type);
    }
    DeallocateBuffer(&image);
    // A failed upload drops the reach data so no quad is shortened from it.
    if (!ok) s->reachWidth = 0;
    s->loaded = ok;
    return ok;
}

// ---- Per-star geometry.

// One spike direction: the quad's half-height across it and its unit vector along it. The
// directions are the same for every star of a build, so their sines are looked up once.
struct SpikeDirection {
    double across[2];  // h * (sin, -cos): from the centre line to corner 3
    double along[2];   // (cos, sin)
};

constexpr int32_t kMaxSpikePoints = 32;       // the largest number of points a setting holds
constexpr int32_t kMaxSecondaryPercent = 64;  // above every percentage of the mini-spike table

// h is half the texture height; the angle is rounded to a whole number before the sine and cosine
// lookups.
SpikeDirection SpikeDirectionAt(double angle, const PreviewShape &s) {
    const double h = (s.textureRect.bottom - s.textureRect.top) / 2.0;
    const int64_t phi = std::llround(angle);
    const double sn = SineOf(phi), c = CosineOf(phi);
    return {{h * sn, -h * c}, {c, sn}};
}

// The quad of a spike of length w from the centre (cx, cy).
void SpikeCorners(double cx, double cy, const SpikeDirection &d, double w, float out[4][2]) {
    // Corners 0 and 3 lie on either side of the centre and corners 1 and 2 lie w further along,
    // matching the texture coordinates AddShapeQuad gives each corner.
    const double ex = w * d.along[0], ey = w * d.along[1];
    const double corners[4][2] = {{cx - d.across[0], cy - d.across[1]},
                                  {cx + ex - d.across[0], cy + ey - d.across[1]},
                                  {cx + ex + d.across[0], cy + ey + d.across[1]},
                                  {cx + d.across[0], cy + d.across[1]}};
    for (int k = 0; k < 4; ++k) out[k][0] = float(corners[k][0]), out[k][1] = float(corners[k][1]);
}

// How much of a spike quad of this colour can change the framebuffer: its length in pixels and
// its texture's right edge, or length 0 when none of it can. A fragment is the quad's colour
// times a texel (bilinear between two columns), so once every column from x on holds texels
// below negligible / colour, fragments past column x + 1/2 change nothing.
struct SpikeExtent {
    double length;
    float s1;
};

SpikeExtent SpikeExtentFor(const PreviewShape &s, const QuadColor &q, float negligible) {
    const double w = s.textureRect.right - s.textureRect.left;
    const SpikeExtent whole = {w, s.s1};
    // The whole quad is kept whenever the reach data cannot be trusted for this quad: negligible
    // is zero, the reach width does not match the texture rectangle, fewer than two columns exist,
    // the level is negative, or the buffer is too small for the level.
    if (!(negligible > 0.0f) || s.reachWidth != int32_t(w) || s.reachWidth < 2 || q.level < 0 ||
        uint64_t(q.level + 1) * uint64_t(s.reachWidth) * sizeof(float) > s.columnReach.size)
        return whole;
    const float strongest = std::max({q.rgb[0], q.rgb[1], q.rgb[2]});
    // A black quad adds nothing, so it gets length 0 and is skipped.
    if (!(strongest > 0.0f)) return {0.0, s.s1};
    const float *reach = static_cast<const float *>(s.columnReach.data) + uint64_t(q.level) * uint64_t(s.reachWidth);
    const float below = negligible / strongest;
    if (reach[0] < below) return {0.0, s.s1};
    // reach[] does not increase: the first column whose rest is negligible.
    const int32_t end = int32_t(std::partition_point(reach, reach + s.reachWidth, [below](float v) { return v >= below; }) - reach);
    if (end + 2 >= s.reachWidth) return whole;
    // Texture coordinates run from half a texel in at the centre to w texels at the far end.
    const double length = end + 2.0;
    // Worked case with w = 100, s1 = 0.78125 (texture width 128) and end = 38: length is 40 and
    // texels is 0.5 + 40 × 99.5 / 100 = 40.3, so s1 becomes 40.3 / 128 ≈ 0.315.
    const double texels = 0.5 + length * (w - 0.5) / w;
    return {length, float(texels / (w / double(s.s1)))};
}

// A flare template of scale k: texel dx centred on the star's pixel centre plus dx * k.
void FlareCorners(double x, double y, double k, const PreviewShape &s, float out[4][2]) {
    const ImageRect &r = s.textureRect;
    // The origin is shifted so texel centres land on the star's pixel centre plus dx·k; for
    // example x = 10, k = 4 and r.left = −3 put the left edge at 8.5 − 12 = −3.5.
    const double ox = x + 0.5 - 0.5 * k, oy = y + 0.5 - 0.5 * k;
    const double corners[4][2] = {{ox + r.left * k, oy + r.top * k},
                                  {ox + r.right * k, oy + r.top * k},
                                  {ox + r.right * k, oy + r.bottom * k},
                                  {ox + r.left * k, oy + r.bottom * k}};
    for (int c = 0; c < 4; ++c) out[c][0] = float(corners[c][0]), out[c][1] = float(corners[c][1]);
}

// The display conversion of the build: one transform for all its quads.
struct DisplayConversion {
    cmsHTRANSFORM transform = nullptr;
    const GammaTables *gamma = nullptr;
    bool scaleShader = false;
    bool unclamped = false;
};

// Built once per BuildGeometry call, so the colour transform is looked up once and not once per
// star.
DisplayConversion DisplayConversionFor(const PreviewEffects &effects, const PreviewEffectsFrame &frame) {
    DisplayConversion d;
    if (frame.linearProfile && frame.displayProfile && frame.displayGamma)
        d.transform = GetColorTransform(frame.linearProfile, TYPE_RGB_16, frame.displayProfile, TYPE_RGB_16);
    d.gamma = frame.displayGamma;
    d.scaleShader = effects.floatTextures;
    d.unclamped = effects.unclampedLight;
    return d;
}

QuadColor StarQuadColor(const StarColor &color, uint32_t alpha, const DisplayConversion &d) {
    ImageSample c = {color.red, color.green, color.blue, alpha, 0};
    ConvertColorForDisplay(&c, d.transform, d.gamma);
    // For the float-texture shader path the converted channels are shifted down by 8 bits before
    // use.
    if (d.scaleShader) c.red >>= 8, c.green >>= 8, c.blue >>= 8;
    // Unclamped light keeps the full range at level 0 and scales by 2^-24 with no splitting.
    if (d.unclamped) return {{float(c.red * 0x1p-24), float(c.green * 0x1p-24), float(c.blue * 0x1p-24)}, 0};
    return SplitQuadColor(c.red, c.green, c.blue);
}

// Rebuilds every quad of one shape from the star table; the old geometry is released first, so a
// failure leaves the shape with only part of its quads.
bool BuildGeometry(PreviewEffects *effects, PreviewShape *s, const PreviewEffectsFrame &frame) {
    ReleaseGeometry(s);
    const ParameterSet &p = frame.set->settings;
    const LightSourceTable &table = *frame.table;
    const uint32_t threshold = QuantityThreshold(table, p.quantity);
    const uint32_t pixelThreshold = effects->run.PixelThreshold;
    ParameterSet alphaSettings = p;
    // StarEffectAlphas is asked for its soft-flare alpha with the spike intensity put in its
    // place, so spikes reuse that slot as their own alpha.
    if (s->kind == PREVIEWSHAPE_PRIMARY_SPIKES) alphaSettings.softFlareIntensity = p.intensity;
    if (s->kind == PREVIEWSHAPE_SECONDARY_SPIKES) alphaSettings.softFlareIntensity = p.secondarySpikeIntensity;
    const bool enabled = p.length >= 1 && (s->kind == PREVIEWSHAPE_PRIMARY_SPIKES ? p.intensity >= 1
                                           : s->kind == PREVIEWSHAPE_SECONDARY_SPIKES ? p.secondarySpikeIntensity >= 1
                                           : s->kind == PREVIEWSHAPE_SOFT_FLARE ? p.softFlareIntensity >= 1
                                                                                : p.ringFlareIntensity >= 1);
    // A disabled shape or an empty table succeeds with no quads.
    if (!enabled || table.count == 0) return true;
    const double k = s->kind == PREVIEWSHAPE_SOFT_FLARE ? 4.0 : 2.0;
    const ImageRect &r = s->textureRect;
    // Flares farther than their scaled template extent plus two pixels from the visible rectangle
    // are culled; spikes are never culled.
    const double reach = std::max({std::abs(r.left), std::abs(r.right), std::abs(r.top), std::abs(r.bottom)}) * k + 2;
    const bool grayscale = IsGrayscaleMode(frame.imageMode);
    const DisplayConversion display = DisplayConversionFor(*effects, frame);

    // The spike directions of this build, in the order their quads are added.
    const int32_t points = std::max<int32_t>(p.numberOfPoints, 1);
    SpikeDirection primary[kMaxSpikePoints];
    SpikeDirection secondary[kSecondarySpikeCount];
    // Directions for up to kMaxSpikePoints points are computed once; any further points are
    // computed per star. With 6 points the offsets are 0, 600, ..., 3000, each shifted by −900.
    if (s->kind == PREVIEWSHAPE_PRIMARY_SPIKES)
        for (int32_t j = 0; j < points && j < kMaxSpikePoints; ++j)
            primary[j] = SpikeDirectionAt(p.angle - 900.0 + j * 3600 / points, *s);
    if (s->kind == PREVIEWSHAPE_SECONDARY_SPIKES)
        for (size_t j = 0; j < SecondarySpikeTable.size(); ++j)
            secondary[j] = SpikeDirectionAt(p.angle - 900.0 + SecondarySpikeTable[j].offset, *s);
    // Mipmapped shapes always draw full-length spikes.
    const float negligible = s->mipmaps ? 0.0f : effects->negligible;
    auto addSpike = [&](double cx, double cy, const SpikeDirection &d, const QuadColor &q) {
        const SpikeExtent extent = SpikeExtentFor(*s, q, negligible);
        if (extent.length <= 0.0) return true;
        float corners[4][2];
        SpikeCorners(cx, cy, d, extent.length, corners);
        return AddShapeQuad(effects, s, q, corners, extent.s1);
    };

    for (int64_t i = 0; i < table.count; ++i) {
        // The stop flag is polled every 256 stars; returning false here lets BuildPreviewShape see
        // the stop and keep its previous parameters.
        if ((i & 255) == 0 && Stopped(frame)) return false;
        const LightSource &star = table.Entries()[i];
        if (!LightSourceHasEffects(star, threshold)) continue;
        const EffectAlphas alphas = StarEffectAlphas(star, threshold, alphaSettings, pixelThreshold);
        const uint32_t alpha = s->kind == PREVIEWSHAPE_RING_FLARE ? alphas.ringFlare : alphas.softFlare;
        if (alpha <= pixelThreshold) continue;
        if (!IsSpikes(s->kind) &&
            (star.x + reach < frame.visible.left || star.x - reach > frame.visible.right ||
             star.y + reach < frame.visible.top || star.y - reach > frame.visible.bottom))
            continue;
        const StarColor color = AdjustStarColor({star.red, star.green, star.blue}, p.colorHue,
                                                p.colorSaturation, grayscale);
        const double cx = star.x + 0.5, cy = star.y + 0.5;
        if (s->kind == PREVIEWSHAPE_PRIMARY_SPIKES) {
            const QuadColor q = StarQuadColor(color, alpha, display);
            for (int32_t j = 0; j < points; ++j) {
                const SpikeDirection d =
                    j < kMaxSpikePoints ? primary[j] : SpikeDirectionAt(p.angle - 900.0 + j * 3600 / points, *s);
                if (!addSpike(cx, cy, d, q)) return false;
            }
        } else if (s->kind == PREVIEWSHAPE_SECONDARY_SPIKES) {
            // The mini-spikes share a few percentages: each one's colour is converted once.
            QuadColor byPercent[kMaxSecondaryPercent + 1];
            bool converted[kMaxSecondaryPercent + 1] = {};
            for (size_t j = 0; j < SecondarySpikeTable.size(); ++j) {
                const int32_t percent = SecondarySpikeTable[j].percent;
                // The alpha is divided by 100 before the percentage is applied, so alpha 12345 at
                // 30 percent gives 123 × 30 = 3690.
                const uint32_t a = uint32_t((alpha / 100) * uint64_t(percent));
                if (a <= pixelThreshold) continue;
                // Percentages outside the cache's range are converted on each use.
                if (percent < 0 || percent > kMaxSecondaryPercent) {
                    if (!addSpike(cx, cy, secondary[j], StarQuadColor(color, a, display))) return false;
                    continue;
                }
                if (!converted[percent]) {
                    byPercent[percent] = StarQuadColor(color, a, display);
                    converted[percent] = true;
                }
                if (!addSpike(cx, cy, secondary[j], byPercent[percent])) return false;
            }
        } else {
            const QuadColor q = StarQuadColor(color, alpha, display);
            float corners[4][2];
            FlareCorners(star.x, star.y, k, *s, corners);
            if (!AddShapeQuad(effects, s, q, corners, s->s1)) return false;
        }
    }
    return true;
}

// One shape's decisions and builds for this request. False when the build failed.
bool BuildPreviewShape(PreviewEffects *effects, PreviewShape *s, const PreviewEffectsFrame &frame,
                       bool *stopped) {
    // The per-kind settings must be stored in s->parameters before GenerateTemplate, because the
    // template reads them from there.
    RenderingParameterSet now;
    SettingsFor(s->kind, *frame.set, &now);
    if (!PreviewShapeNeedsBuild(s->kind, *frame.set, s->previousParameters))
        return !BuildFailed(s->previousParameters);
    s->parameters = now;
    const bool templateChanged = !s->templateMade || PreviewTemplateChanged(s->kind, *frame.set, s->previousParameters);
    // Flare textures are reloaded when the length changed, the last build failed, or the flare's
    // own intensity changed.
    const bool flareLoad = !IsSpikes(s->kind) &&
                           (frame.set->settings.length != s->previousParameters.settings.length ||
                            BuildFailed(s->previousParameters) ||
                            (s->kind == PREVIEWSHAPE_SOFT_FLARE
                                 ? frame.set->settings.softFlareIntensity != s->previousParameters.settings.softFlareIntensity
                                 : frame.set->settings.ringFlareIntensity != s->previousParameters.settings.ringFlareIntensity));
    bool ok = true;
    if (templateChanged) {
        ok = GenerateTemplate(effects->run, s, frame.imageMode) && ConvertTemplateForDisplay(s, frame);
        s->templateMade = ok;
        ++effects->templateBuilds[s->kind];
    }
    // Textures are rebuilt after a new template, a flare reload, or an earlier failed upload.
    if (ok && (templateChanged || flareLoad || !s->loaded)) ok = BuildTextures(effects, s);
    if (ok) {
        ++effects->builds[s->kind];
        ok = BuildGeometry(effects, s, frame);
        if (!ok && Stopped(frame)) {
            ReleaseGeometry(s);
            *stopped = true;
            return false;  // the previous set is kept: the next request builds again
        }
    }
    if (ok) {
        // Success records the full set, marked valid, as the basis for the next comparison.
        s->previousParameters = *frame.set;
        s->previousParameters.valid = 1;
        return true;
    }
    // On failure the geometry is dropped and the set is stored with valid cleared before the user
    // is warned.
    ReleaseGeometry(s);
    s->previousParameters = *frame.set;
    s->previousParameters.valid = 0;
    REPORT_USER(MB_ICONWARNING_FLAG, kTitleWarning,
                "Low memory.  Check image - some effects may not be rendered.  Try lowering the effect settings.");
    return false;
}

void DrawCompositeOpenGLShape(const PreviewShape &s) {
    // Chunk count rounds up, so 4·quads vertices that do not fill the last chunk still draw it.
    const uint32_t chunks = uint32_t((4 * s.quads + kChunkVertices - 1) / kChunkVertices);
    for (uint32_t c = 0; c < chunks; ++c) {
        const auto *base = static_cast<const PreviewVertex *>(s.Chunks()[c].data);
        // Vertex pointers are set once per chunk; each entry then binds its own exposure-level
        // texture and draws only its indices within that chunk.
        glColorPointer(4, GL_FLOAT, sizeof(PreviewVertex), base->color);
        glTexCoordPointer(2, GL_FLOAT, sizeof(PreviewVertex), base->texture);
        glVertexPointer(2, GL_FLOAT, sizeof(PreviewVertex), base->position);
        for (int32_t e = 0; e < kPreviewEntries; ++e) {
            const PreviewIndexChunk &indices = s.IndexChunks(e)[c];
            if (indices.count == 0) continue;
            glBindTexture(GL_TEXTURE_2D, s.textures[e]);
            glDrawElements(GL_QUADS, GLsizei(indices.count), GL_UNSIGNED_SHORT, indices.indices.data);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    REPORT_GL_ERROR(kTitleUnexpected, "DrawCompositeOpenGLShape() - OpenGL function error detected.");
}

}  // namespace

// Splits a colour above full intensity into a colour at most 1 and a level: each level halves the
// colour while the texture of that level was built at twice the exposure, so their product is
// unchanged. For example, a largest channel of 3·2^24 needs two halvings (1.5, then 0.75) and gets
// level 2. The level stops at 8.
QuadColor SplitQuadColor(uint32_t red, uint32_t green, uint32_t blue) {
    const uint32_t largest = std::max({red, green, blue});
    double scale = 1.0;
    int32_t level = 0;
    if (largest > kFullIntensity)
        while (largest * 0x1p-24 * scale > 1.0 && level < 8) scale *= 0.5, ++level;
    return {{float(red * 0x1p-24 * scale), float(green * 0x1p-24 * scale), float(blue * 0x1p-24 * scale)},
            level};
}

bool InitializePreviewEffects(PreviewEffects *effects, bool gpu, bool mipmapsAvailable,
                              bool floatTextures, bool sixteenBitTextures, bool powerOfTwo,
                              uint32_t internalFormat) {
    effects->gpu = gpu;
    effects->floatTextures = floatTextures;
    effects->sixteenBitTextures = sixteenBitTextures;
    effects->powerOfTwo = powerOfTwo;
    effects->internalFormat = internalFormat;
    // 2048 stays if the query does not write the value.
    GLint maxSize = 2048;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    effects->maxTextureSize = maxSize;
    // Spike shapes get no generator, while the two flare kinds use their own.
    const CreateSubShapeProc generators[PREVIEWSHAPE_COUNT] = {nullptr, nullptr, CreateSoftFlareSubShape,
                                                               CreateRingFlareSubShape};
    for (int32_t kind = 0; kind < PREVIEWSHAPE_COUNT; ++kind) {
        PreviewShape &s = effects->shapes[kind];
        s.kind = kind;
        SetUpEffectShape(&s.shape, &effects->run, generators[kind], true, false);
        s.shape.parameters = &s.parameters;
        s.mipmaps = gpu && mipmapsAvailable ? 1 : 0;
        // The previous parameters are filled with all-ones bytes, so they hold no set a real
        // request would have produced.
        std::memset(static_cast<void *>(&s.previousParameters), 0xFF, sizeof s.previousParameters);
        glGenTextures(kPreviewEntries, s.textures);
        // Mipmaps are kept only for spike shapes and only when the GPU supports them; flares
        // always sample linearly without mipmaps.
        const bool mipmapped = s.mipmaps && IsSpikes(kind);
        if (!mipmapped) s.mipmaps = 0;
        for (uint32_t texture : s.textures) {
            glBindTexture(GL_TEXTURE_2D, texture);
            // Linear on both paths: the bitmap path's renderer is the same as the window's here,
            // and nearest sampling would make rotated spikes jagged and the two paths differ.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                            mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return !REPORT_GL_ERROR(kTitleUnexpected, "OpenGL Function Failed");
}

// Fills in the run fields that GenerateTemplate and BuildGeometry read, so it must be called for
// the host image before RenderPreviewEffects.
void BeginPreviewEffects(PreviewEffects *effects, const Image &hostImage) {
    EffectRun &run = effects->run;
    run.FinalRenderFlag = false;
    run.PixelThreshold = FinalPixelThreshold(hostImage);
    run.EffectImageMode = hostImage.mode;
    run.MaximumExtent = MaximumExtentOf(hostImage.imageRect);
}

bool RenderPreviewEffects(PreviewEffects *effects, const PreviewEffectsFrame &frame) {
    // Nothing is built or drawn when the request is already stopped or lacks a parameter set or a
    // star table.
    if (Stopped(frame) || !frame.set || !frame.table) return false;
    bool all = true, stopped = false;
    for (PreviewShape &s : effects->shapes) {
        if (stopped) break;
        // Every shape is still built after another one fails, so each shape gets its own chance,
        // but any failure or stop skips drawing entirely.
        all &= BuildPreviewShape(effects, &s, frame, &stopped);
        if (frame.step) frame.step(frame.stepContext);
    }
    if (!all || stopped) return false;
    // The client vertex array state is saved and restored around drawing, so enabling the three
    // arrays does not leak to other drawing.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    bool shader = false;
    if (effects->floatTextures) {
        shader = MakeShaderProgramActive(*frame.shaders, SHADER_PROGRAM_SCALE);
        if (!shader) REPORT_DEBUG(kTitleUnexpected, "Failed to activate the shape scaling shader.");
    }
    for (const PreviewShape &s : effects->shapes) {
        if (s.loaded && s.quads) DrawCompositeOpenGLShape(s);
        if (frame.step) frame.step(frame.stepContext);
    }
    if (shader && !MakeShaderProgramActive(*frame.shaders, SHADER_PROGRAM_NONE))
        REPORT_DEBUG(kTitleUnexpected, "MakeShaderProgramActive() - Failed to activate shader program %d.", 0);
    glPopClientAttrib();
    // A stop that arrives during drawing still reports failure.
    return !Stopped(frame);
}

// Frees each shape's geometry, reach data, textures and template. The texture names are zeroed so
// none is deleted twice.
void DestroyFilterEffects_OpenGL(PreviewEffects *effects) {
    for (PreviewShape &s : effects->shapes) {
        ReleaseGeometry(&s);
        DeallocateBuffer(&s.columnReach);
        s.reachWidth = 0;
        glDeleteTextures(kPreviewEntries, s.textures);
        std::memset(s.textures, 0, sizeof s.textures);
        ReleaseEffectShape(&s.shape);
    }
    REPORT_GL_ERROR(kTitleUnexpected, "OpenGL Function Failed in DestroyFilterEffects_OpenGL().");
}
