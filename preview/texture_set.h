// Texture sets: a picture layer of the preview split into tiles that fit the driver's texture
// limits (power-of-two sized when the driver needs it), overlapping by 2 pixels so that linear
// filtering leaves no seam, each tile drawn as one quad.
#pragma once

#include <atomic>
#include <cstdint>

#include "gl/capabilities.h"
#include "image/image.h"
#include "image/tracked_buffer.h"

struct TextureTile {
    uint32_t texture = 0;
    int32_t allocatedWidth = 0, allocatedHeight = 0;
    ImageRect source{};  // in the layer's picture
    int32_t width = 0, height = 0;
    double quad[4][4] = {};  // per corner: s, t, x, y
};

struct TextureSet {
    TrackedBuffer tiles;  // TextureTile array
    int32_t tileCapacity = 0;
    int32_t tileCount = 0;
    int32_t imageWidth = 0, imageHeight = 0;
    ImageRect unionRect{};
    bool flip = false;  // bottom-up rows: made from the framebuffer
    int32_t minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
    bool hasScale = false;
    double scaleX = 1.0, scaleY = 1.0;

    TextureTile *Tiles() const { return static_cast<TextureTile *>(tiles.data); }
};

void InitializeTextureSet(TextureSet *set, int32_t minFilter, int32_t magFilter);
void DestroyTextureSet(TextureSet *set);

// The largest square tile of the format the driver accepts (not below 64), a power of two
// when required.
int32_t MaximumTileSize(const OpenGLTextureFormat &format, bool powerOfTwo);

// With power-of-two textures, the tile size (the maximum, or a smaller power of two not below
// kSmallestPowerOfTwoTile) whose padded tiles cover rect with the fewest texels: one padded tile
// can hold almost four times the picture's pixels, smaller ones pad only the last row and column.
constexpr int32_t kSmallestPowerOfTwoTile = 256;
int32_t PowerOfTwoTileSize(const ImageRect &rect, int32_t maximum);

// Lays tiles of tileWidth x tileHeight over rect, each starting 2 pixels before the previous
// one ended; textures grow only when a tile needs more room.
bool SubdivideImage(const ImageRect &rect, TextureSet *set, int32_t tileWidth, int32_t tileHeight,
                    bool powerOfTwo);
// Uploads rect of the image (image coordinates) into the set; its quads are in the image's
// pixels relative to its top-left corner, drawn at 1/scale. False when stopped or on a GL error.
bool CreateTextureSetFromImage(TextureSet *set, const Image *image, const ImageRect &rect,
                               double scaleX, double scaleY, const OpenGLTextureFormat &format,
                               bool powerOfTwo, const std::atomic<bool> *stop);
// Copies rect of the bound framebuffer (window coordinates, y down, of a framebuffer
// framebufferHeight tall) into the set; quads in window coordinates.
bool CreateTextureSetFromFramebuffer(TextureSet *set, const ImageRect &rect, int32_t framebufferHeight,
                                     int32_t maxTile, const OpenGLTextureFormat &format,
                                     bool powerOfTwo, const std::atomic<bool> *stop);
// Draws every tile; a set with a scale is drawn in the caller's coordinates, one without in
// window coordinates (identity model-view).
bool DrawImageTextureSet(const TextureSet &set);

int32_t NextPowerOfTwo(int32_t value);
