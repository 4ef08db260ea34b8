// The effects of the preview drawn on the GPU: each of the four preview shapes (primary spikes,
// secondary spikes, soft flare, ring flare) is generated once as a small template, rendered into
// textures at nine exposure levels, and every star becomes textured, coloured quads in vertex
// chunks of at most 65532 vertices. Only the render thread touches any of it.
#pragma once

#include <atomic>
#include <cstdint>

#include <lcms2.h>

#include "image/gamma_tables.h"
#include "detect/light_source_table.h"
#include "effects/rendering_parameters.h"
#include "detect/shape.h"
#include "image/image.h"
#include "image/tracked_buffer.h"
#include "preview/rebuild_rules.h"

struct ShaderState;

inline constexpr uint32_t kChunkVertices = 65532;
inline constexpr int32_t kExposureLevels = 9;
inline constexpr int32_t kPreviewEntries = 16;

struct PreviewVertex {
    float color[4];
    float texture[2];
    float position[2];
};
static_assert(sizeof(PreviewVertex) == 32, "a preview vertex is 32 bytes");

struct PreviewIndexChunk {
    TrackedBuffer indices;  // uint16
    uint32_t count = 0;
};

struct PreviewShape {
    int32_t kind = PREVIEWSHAPE_PRIMARY_SPIKES;
    Shape shape;  // the template is entry [0][0]
    RenderingParameterSet parameters;
    RenderingParameterSet previousParameters;
    bool templateMade = false;
    bool loaded = false;  // type 1: textures hold the template
    uint8_t mipmaps = 0;
    uint32_t textures[kPreviewEntries] = {};
    int32_t textureWidth = 0, textureHeight = 0;
    ImageRect textureRect{};  // the template's box around the star pixel, as uploaded
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
    // Spikes: for each exposure level, the largest texel value (0..1, as stored) of every column
    // from that column to the spike's end; tells how far a faint spike can change a pixel.
    TrackedBuffer columnReach;  // float, levels x template width
    int32_t reachWidth = 0;
    TrackedBuffer chunks;  // PreviewVertex arrays, one TrackedBuffer per chunk
    uint32_t chunkCapacity = 0;
    TrackedBuffer indexChunks[kPreviewEntries];  // PreviewIndexChunk per chunk
    uint64_t quads = 0;

    TrackedBuffer *Chunks() const { return static_cast<TrackedBuffer *>(chunks.data); }
    PreviewIndexChunk *IndexChunks(int32_t entry) const {
        return static_cast<PreviewIndexChunk *>(indexChunks[entry].data);
    }
};

// What one drawing of the effects needs besides the shapes.
struct PreviewEffectsFrame {
    const RenderingParameterSet *set = nullptr;
    const LightSourceTable *table = nullptr;
    uint32_t imageMode = 0;
    ImageRect visible{};  // the visible part of the image, image coordinates
    cmsHPROFILE linearProfile = nullptr;
    cmsHPROFILE displayProfile = nullptr;
    const GammaTables *displayGamma = nullptr;
    const std::atomic<bool> *stop = nullptr;
    void (*step)(void *context) = nullptr;  // one progress step
    void *stepContext = nullptr;
    ShaderState *shaders = nullptr;  // the context's programs (the scaling program)
};

struct PreviewEffects {
    PreviewShape shapes[PREVIEWSHAPE_COUNT];
    bool gpu = false;
    bool floatTextures = false;  // float textures and the shape scaling shader
    bool sixteenBitTextures = false;
    // Float textures of one exposure level and quad colours above full intensity, added without
    // clamping into a float framebuffer (as the final render adds its effects): no exposure
    // level clips a bright core.
    bool unclampedLight = false;
    bool powerOfTwo = true;
    uint32_t internalFormat = 0;
    int32_t maxTextureSize = 2048;
    // Quads a build may hold before it counts as out of memory (0: no limit). Lets tests make
    // a build fail the way a machine short of memory would.
    uint64_t quadLimit = 0;
    // The largest fragment colour that leaves every value of the effects framebuffer unchanged
    // under screen blending (just under half a step of its channels); spike quads end where
    // what is left of them stays below it. 0 draws every quad whole.
    float negligible = 0.0f;
    uint32_t builds[PREVIEWSHAPE_COUNT] = {};  // geometry builds so far, per shape
    uint32_t templateBuilds[PREVIEWSHAPE_COUNT] = {};
};

struct OpenGLTextureFormat;
bool InitializePreviewEffects(PreviewEffects *effects, bool gpu, bool mipmapsAvailable,
                              bool floatTextures, bool sixteenBitTextures, bool powerOfTwo,
                              uint32_t internalFormat);
// Builds what changed and draws all four shapes into the bound framebuffer (blending and
// projection set by the caller). False when stopped or a build failed.
bool RenderPreviewEffects(PreviewEffects *effects, const PreviewEffectsFrame &frame);
void DestroyFilterEffects_OpenGL(PreviewEffects *effects);

// The exposure level and float colour of a display-converted colour (linear, fractions of
// 2^32 = 256 x full intensity): the level is how often the colour was halved to fit 1.0.
struct QuadColor {
    float rgb[3];
    int32_t level;
};
QuadColor SplitQuadColor(uint32_t red, uint32_t green, uint32_t blue);
