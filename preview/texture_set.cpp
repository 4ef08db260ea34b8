/*
 * Splits an image rectangle into overlapping OpenGL texture tiles, uploads them from an image
 * buffer or from the current framebuffer, and draws them as textured quads. SubdivideImage lays
 * out tiles that overlap their neighbours by 2 pixels. Each create function then allocates each
 * tile's texture, padded to powers of two when asked, and stores the tile's quad. Shared edges are
 * inset by 1 pixel so that neighbouring quads meet without showing filtered borders.
 * DrawImageTextureSet replays the stored quads. Every call needs a current GL context, and a
 * raised stop flag ends an upload early with a false result.
 */
#include "preview/texture_set.h"

#include <GL/glew.h>

#include <algorithm>

#include "gl/gl_errors.h"
#include "runtime/debug_report.h"

namespace {

bool Stopped(const std::atomic<bool> *stop) { return stop && stop->load(std::memory_order_relaxed); }

// Grows the tile array while keeping existing tiles and their texture names, and zeroes only the
// new slots.
bool EnsureTileCapacity(TextureSet *set, int32_t count) {
    if (count <= set->tileCapacity) return true;
    if (ReallocateBufferPreserveContents(uint64_t(count) * sizeof(TextureTile), &set->tiles) != 0)
        return false;
    for (int32_t i = set->tileCapacity; i < count; ++i) set->Tiles()[i] = TextureTile{};
    set->tileCapacity = count;
    return true;
}

// The tile's quad: 1 pixel inside each edge it shares with a neighbour.
void SetTileQuad(TextureTile *tile, const ImageRect &whole, double originX, double originY,
                 bool flip) {
    // For example, with the whole rectangle spanning 0..1000 and a tile source of 254..508
    // allocated 256 wide, the quad runs from 255 to 507. Its s coordinates then run from 1/256 to
    // 253/256. With flip, t is measured from the bottom, to match framebuffer copies.
    const ImageRect &s = tile->source;
    const double l = s.left + (s.left > whole.left ? 1 : 0);
    const double r = s.right - (s.right < whole.right ? 1 : 0);
    const double t = s.top + (s.top > whole.top ? 1 : 0);
    const double b = s.bottom - (s.bottom < whole.bottom ? 1 : 0);
    const double w = tile->allocatedWidth, h = tile->allocatedHeight;
    auto st = [&](double x, double y, double *out) {
        out[0] = (x - s.left) / w;
        out[1] = flip ? (s.bottom - y) / h : (y - s.top) / h;
    };
    const double corners[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
    for (int k = 0; k < 4; ++k) {
        st(corners[k][0], corners[k][1], tile->quad[k]);
        // Vertex positions are relative to the given origin: the image's top-left for image tiles
        // and 0 for framebuffer tiles.
        tile->quad[k][2] = corners[k][0] - originX;
        tile->quad[k][3] = corners[k][1] - originY;
    }
}

void AllocateTileTexture(TextureTile *tile, const OpenGLTextureFormat &format, bool powerOfTwo,
                         uint32_t externalFormat, uint32_t type) {
    const int32_t w = powerOfTwo ? NextPowerOfTwo(tile->width) : tile->width;
    const int32_t h = powerOfTwo ? NextPowerOfTwo(tile->height) : tile->height;
    if (!tile->texture) glGenTextures(1, &tile->texture);
    glBindTexture(GL_TEXTURE_2D, tile->texture);
    // Texture storage only grows. A reused tile keeps its larger texture, and because texture
    // coordinates divide by the allocated size they still address the right texels.
    if (w > tile->allocatedWidth || h > tile->allocatedHeight) {
        tile->allocatedWidth = std::max(w, tile->allocatedWidth);
        tile->allocatedHeight = std::max(h, tile->allocatedHeight);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format.internalFormat), tile->allocatedWidth,
                     tile->allocatedHeight, 0, externalFormat, type, nullptr);
    }
}

}  // namespace

int32_t NextPowerOfTwo(int32_t value) {
    int32_t p = 1;
    while (p < value && p < (1 << 30)) p <<= 1;
    return p;
}

void InitializeTextureSet(TextureSet *set, int32_t minFilter, int32_t magFilter) {
    *set = TextureSet{};
    set->minFilter = minFilter;
    set->magFilter = magFilter;
    set->wrapS = set->wrapT = GL_CLAMP_TO_EDGE;
}

void DestroyTextureSet(TextureSet *set) {
    for (int32_t i = 0; i < set->tileCapacity; ++i)
        if (set->Tiles()[i].texture) glDeleteTextures(1, &set->Tiles()[i].texture);
    DeallocateBuffer(&set->tiles);
    set->tileCapacity = set->tileCount = 0;
}

int32_t MaximumTileSize(const OpenGLTextureFormat &format, bool powerOfTwo) {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // Probes the proxy target from the GL maximum downwards, halving until the driver accepts a
    // square of this format, and stops at 64.
    for (; size > 64; size /= 2) {
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GLint(format.internalFormat), size, size, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        GLint width = 0;
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        if (width == size) break;
    }
    // A GL error during probing falls back to 64.
    if (REPORT_GL_ERROR(kTitleUnexpected, "Determination of maximum texture size failed.")) size = 64;
    size = std::max<GLint>(size, 64);
    if (powerOfTwo) {
        int32_t p = NextPowerOfTwo(size);
        // Rounds down to a power of two: 3000 becomes 4096, which is too large, and so gives 2048.
        if (p > size) p /= 2;
        size = p;
    }
    return size;
}

bool SubdivideImage(const ImageRect &rect, TextureSet *set, int32_t tileWidth, int32_t tileHeight,
                    bool powerOfTwo) {
    (void)powerOfTwo;
    if (rect.right <= rect.left || rect.bottom <= rect.top || tileWidth < 4 || tileHeight < 4) {
        REPORT_DEBUG(kTitleUnexpected, "Error on entry into SubdivideImage()");
        return false;
    }
    auto count = [](int32_t extent, int32_t tile) {
        // Each tile after the first advances by tile-2, so neighbours share 2 pixels. With an
        // extent of 1000 and a tile of 256, this gives 1 + 997/254 = 4 tiles, starting at 0, 254,
        // 508 and 762, and the last one is clipped to 1000.
        return extent <= tile ? 1 : 1 + (extent - tile + (tile - 2) - 1) / (tile - 2);
    };
    const int32_t columns = count(rect.right - rect.left, tileWidth);
    const int32_t rows = count(rect.bottom - rect.top, tileHeight);
    if (!EnsureTileCapacity(set, columns * rows)) {
        REPORT_DEBUG(kTitleUnexpected, "Subdivision of specified image Failed");
        return false;
    }
    // The tile count can be below the capacity; slots past the count keep their textures for later
    // reuse.
    set->tileCount = columns * rows;
    set->unionRect = rect;
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column) {
            TextureTile &tile = set->Tiles()[row * columns + column];
            const int32_t left = rect.left + column * (tileWidth - 2);
            const int32_t top = rect.top + row * (tileHeight - 2);
            // Edge tiles are clipped to the rectangle, so they can be narrower or shorter than the
            // tile size.
            tile.source = {left, top, std::min(left + tileWidth, rect.right),
                           std::min(top + tileHeight, rect.bottom)};
            tile.width = tile.source.right - tile.source.left;
            tile.height = tile.source.bottom - tile.source.top;
        }
    return true;
}

// Picks the power-of-two tile size with the fewest allocated texels, trying halvings of the
// maximum down to kSmallestPowerOfTwoTile. Only a strictly smaller count wins, so ties keep the
// larger tile.
int32_t PowerOfTwoTileSize(const ImageRect &rect, int32_t maximum) {
    // Texels allocated along one side: whole tiles overlapping by 2, the last one padded too.
    auto padded = [](int32_t extent, int32_t tile) {
        int64_t sum = 0;
        for (int32_t start = 0;; start += tile - 2) {
            // The last span is padded as well. With an extent of 300 and a tile of 256, the spans
            // are 256 and 46, which allocate 256 + 64 = 320 texels.
            const int32_t span = std::min(tile, extent - start);
            sum += NextPowerOfTwo(span);
            if (start + tile >= extent) return sum;
        }
    };
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    int32_t best = maximum;
    int64_t bestTexels = padded(width, maximum) * padded(height, maximum);
    for (int32_t tile = maximum / 2; tile >= kSmallestPowerOfTwoTile; tile /= 2) {
        const int64_t texels = padded(width, tile) * padded(height, tile);
        if (texels < bestTexels) best = tile, bestTexels = texels;
    }
    return best;
}

bool CreateTextureSetFromImage(TextureSet *set, const Image *image, const ImageRect &rect,
                               double scaleX, double scaleY, const OpenGLTextureFormat &format,
                               bool powerOfTwo, const std::atomic<bool> *stop) {
    const int32_t largest = MaximumTileSize(format, powerOfTwo);
    // Without power-of-two padding the largest accepted tile size is used as it is.
    const int32_t tile = powerOfTwo ? PowerOfTwoTileSize(rect, largest) : largest;
    if (!SubdivideImage(rect, set, tile, tile, powerOfTwo)) return false;
    set->imageWidth = int32_t(image->width);
    set->imageHeight = int32_t(image->height);
    set->flip = false;
    set->hasScale = true;
    set->scaleX = scaleX;
    set->scaleY = scaleY;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The row length lets each tile read its sub-rectangle straight from the image buffer through
    // a pixel pointer. It is reset to 0 afterwards so later uploads read tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image->bufferWidth));
    for (int32_t i = 0; i < set->tileCount; ++i) {
        // On a stop, the remaining tiles are left without new content and the function returns
        // false.
        if (Stopped(stop)) break;
        TextureTile &t = set->Tiles()[i];
        AllocateTileTexture(&t, format, powerOfTwo, image->pixelFormat, image->pixelType);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, image->pixelFormat,
                        image->pixelType, PixelAddress(image, t.source.left, t.source.top));
        SetTileQuad(&t, rect, image->imageRect.left, image->imageRect.top, false);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (REPORT_GL_ERROR(kTitleUnexpected, "Creation of Texture Set from image Failed")) return false;
    return !Stopped(stop);
}

bool CreateTextureSetFromFramebuffer(TextureSet *set, const ImageRect &rect, int32_t framebufferHeight,
                                     int32_t maxTile, const OpenGLTextureFormat &format,
                                     bool powerOfTwo, const std::atomic<bool> *stop) {
    if (!SubdivideImage(rect, set, maxTile, maxTile, powerOfTwo)) return false;
    set->imageWidth = rect.right - rect.left;
    set->imageHeight = rect.bottom - rect.top;
    set->flip = true;
    set->hasScale = false;
    for (int32_t i = 0; i < set->tileCount; ++i) {
        if (Stopped(stop)) break;
        TextureTile &t = set->Tiles()[i];
        AllocateTileTexture(&t, format, powerOfTwo, GL_RGBA, GL_UNSIGNED_BYTE);
        // GL framebuffer rows count from the bottom, so the source y is the framebuffer height
        // minus the tile's bottom. In a 600-high framebuffer, a tile spanning 0..256 from the top
        // is read from y 344, which is why these quads are flipped.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.source.left, framebufferHeight - t.source.bottom,
                            t.width, t.height);
        SetTileQuad(&t, rect, 0, 0, true);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    if (REPORT_GL_ERROR(kTitleUnexpected, "Creation of Texture Set from framebuffer Failed")) return false;
    return !Stopped(stop);
}

bool DrawImageTextureSet(const TextureSet &set) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Image sets undo their upload scale. Framebuffer sets replace the matrix with identity and
    // draw in plain pixel coordinates. The push and pop leave the caller's modelview unchanged.
    if (set.hasScale)
        glScaled(1.0 / set.scaleX, 1.0 / set.scaleY, 1.0);
    else
        glLoadIdentity();
    for (int32_t i = 0; i < set.tileCount; ++i) {
        const TextureTile &t = set.Tiles()[i];
        glBindTexture(GL_TEXTURE_2D, t.texture);
        // Filters and wrap modes are per-texture state, so they are set on every tile at each
        // draw.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, set.minFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, set.magFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, set.wrapS);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, set.wrapT);
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; ++k) {
            glTexCoord2d(t.quad[k][0], t.quad[k][1]);
            glVertex2d(t.quad[k][2], t.quad[k][3]);
        }
        glEnd();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopMatrix();
    return !REPORT_GL_ERROR(kTitleUnexpected, "Drawing of Image Texture Set Failed");
}
