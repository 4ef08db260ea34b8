// The analysis image's storage: codes with their decode table, or decoded words, chosen after
// the image that fills it, or the source's own codes; and the row copy that fills it without
// going through 32-bit staging pixels.
#include "detect/analysis_storage.h"

#include <algorithm>
#include <cstring>

#include "image/float_decoder.h"
#include "image/gamma_tables.h"
#include "runtime/run_status.h"

namespace {

// The fixed conversion tables, fetched once while the file's statics are set up; KeptMask and
// OpaqueMaskTable read to8 and fraction8 from them, and StoreCodes reads fraction8 or fraction16.
const FixedTables &gFixed = GetFixedTables();

// Gray modes keep one analysis channel, and OrderOf reads red, green and blue all from that single
// channel.
bool IsGrayMode(uint32_t mode) {
    return mode == IMAGEMODE_GRAY8 || mode == IMAGEMODE_GRAY16 || mode == IMAGEMODE_GRAY32F;
}

// Only the 8- and 16-bit modes keep their codes; every other mode, floats among them, is stored as
// decoded 32-bit words, which need no decode table.
AnalysisStorage StorageFor(uint32_t mode) {
    switch (mode) {
        case IMAGEMODE_GRAY8:
        case IMAGEMODE_RGB8: return AnalysisStorage::kCodes8;
        case IMAGEMODE_GRAY16:
        case IMAGEMODE_RGB16: return AnalysisStorage::kCodes16;
        default: return AnalysisStorage::kWords;
    }
}

// Bytes of one stored value, used to size the colour buffer: an RGB16 image 100 by 10 takes 1000 ×
// 3 × 2 = 6000 bytes.
uint64_t BytesPerStoredChannel(AnalysisStorage storage) {
    switch (storage) {
        case AnalysisStorage::kCodes8: return 1;
        case AnalysisStorage::kCodes16: return 2;
        case AnalysisStorage::kWords: break;
    }
    return 4;
}

// The mask byte kept for a pixel: the image's mask fraction as a byte, or nothing where the
// pixel is transparent.
uint8_t KeptMask(uint32_t alpha, uint32_t maskFraction) {
    // maskFraction >> 16 keeps the top 16 bits of the 32-bit fraction as the index into to8; alpha
    // is only tested against zero, so a partly transparent pixel keeps its full mask byte.
    return alpha == 0 ? 0 : gFixed.to8[maskFraction >> 16];
}

// The kept mask byte for every mask byte of an opaque pixel, and for an image without a mask.
struct MaskTable {
    // Indexed by the source's mask byte and valid for opaque pixels only: the callers write 0
    // themselves wherever alpha is 0.
    uint8_t byMask[256];
    uint8_t unmasked;
    bool keepsBytes;  // every byte kept as it is and 255 without a mask: no lookup needed
};

const MaskTable &OpaqueMaskTable() {
    // Built once, on the first call, under C++'s thread-safe initialisation of function-local
    // statics, so rows stored on several threads at once share one table.
    static const MaskTable table = [] {
        MaskTable t{};
        t.keepsBytes = true;
        for (int m = 0; m < 256; ++m) {
            t.byMask[m] = KeptMask(kFullFraction, gFixed.fraction8[m]);
            // keepsBytes stays true only if every one of the 256 entries maps m to m itself.
            t.keepsBytes = t.keepsBytes && t.byMask[m] == m;
        }
        t.unmasked = KeptMask(kFullFraction, kFullFraction);
        // With keepsBytes true, StoreCodes with kChannels 0 can hand its rows to StoreMaskOfCodes,
        // which copies source mask bytes as they are and writes 255 where the image has no mask.
        t.keepsBytes = t.keepsBytes && t.unmasked == 255;
        return t;
    }();
    return table;
}

// Where red, green and blue sit among a pixel's four channels.
struct ChannelOrder {
    int red, green, blue;
};

ChannelOrder OrderOf(const Image &image) {
    // Gray images read all three colours from channel 0, and BGRA keeps blue first and red third;
    // a BGRA pixel thus gives red at 2, and ReadSourcePixels sets step to 1 − 2 = −1.
    if (IsGrayMode(image.mode)) return {0, 0, 0};
    if (image.pixelFormat == PIXELFORMAT_BGRA) return {2, 1, 0};
    return {0, 1, 2};
}

template <class Code>
struct LanesOf;
template <>
struct LanesOf<uint8_t> {
    // A compiler vector extension: sixteen bytes handled as one value, so &, > and ?: act lane by
    // lane.
    typedef uint8_t type __attribute__((vector_size(16)));
};
template <>
struct LanesOf<uint16_t> {
    typedef uint16_t type __attribute__((vector_size(16)));
};

// The largest colour code of a row of four-channel pixels, sixteen bytes at a time with the
// channels that hold no colour (alpha; for gray also the two after gray) masked out.
template <class Code>
Code PeakOfPixels(const Code *p, int64_t pixels, const ChannelOrder &order) {
    using Lanes = typename LanesOf<Code>::type;
    // Lanes number 16 or 8, both multiples of four, so lane i always holds channel i % 4 of some
    // pixel and one fixed colour mask serves every chunk.
    constexpr int64_t kLanes = 16 / sizeof(Code);
    Lanes colour{};
    for (int64_t i = 0; i < kLanes; ++i) {
        const int64_t c = i % 4;
        // For RGBA 8-bit codes lanes 0, 1 and 2 are set and lane 3 (alpha) is cleared, four times
        // over; for gray only lanes 0, 4, 8 and 12 are set.
        colour[i] = c == order.red || c == order.green || c == order.blue ? Code(~0u) : Code(0);
    }
    Lanes largest{};
    const int64_t values = pixels * 4;
    int64_t i = 0;
    // Whole chunks only: with 8-bit codes a row of 5 pixels (20 values) takes one chunk of 16 and
    // leaves its last pixel to the scalar tail.
    for (; i + kLanes <= values; i += kLanes) {
        Lanes v;
        std::memcpy(&v, p + i, sizeof(v));
        v &= colour;
        // Lane-wise maximum by compare and select; masked-out channels hold 0 and never raise it.
        largest = v > largest ? v : largest;
    }
    Code peak = 0;
    for (int64_t k = 0; k < kLanes; ++k) peak = std::max(peak, Code(largest[k]));
    // The tail is always whole pixels, because both values and kLanes are multiples of four.
    for (; i < values; i += 4) peak = std::max({peak, p[i + order.red], p[i + order.green], p[i + order.blue]});
    return peak;
}

// The rows of an analysis image that reads `from`'s own pixels: mask bytes and peaks only.
template <class Code>
void StoreMaskOfCodes(const Image &from, int32_t fromTop, int32_t top, int32_t rows, AnalysisImage *a,
                      const SourceRowVisitor &visit) {
    const ChannelOrder order = OrderOf(from);
    for (int32_t row = 0; row < rows; ++row) {
        if (visit) visit(fromTop + row);
        // The source row is fromTop + row while the analysis row is top + row, so a band can be
        // stored at a different row than the one it is read from.
        const auto *p = reinterpret_cast<const Code *>(PixelAddress(&from, a->rect.left, fromTop + row));
        const uint8_t *sourceMask =
            from.maskPlane.data ? MaskAddress(&from, a->rect.left, fromTop + row) : nullptr;
        uint8_t *mask = static_cast<uint8_t *>(a->mask.data) + a->Index(a->rect.left, top + row);
        // A transparent pixel keeps nothing: alpha codes of 0 are the only ones whose fraction is 0.
        if (sourceMask) {
            // The source's mask bytes are copied unchanged, which matches the table only because
            // OpaqueMaskTable reported keepsBytes.
            for (int64_t x = 0; x < a->width; ++x) mask[x] = p[4 * x + 3] == 0 ? 0 : sourceMask[x];
        } else {
            for (int64_t x = 0; x < a->width; ++x) mask[x] = p[4 * x + 3] == 0 ? 0 : 255;
        }
        // The peak is in stored codes, not decoded levels; FirstValueReaching turns a level into a
        // code so the two can be compared.
        static_cast<uint32_t *>(a->rowPeaks.data)[top + row - a->rect.top] = PeakOfPixels(p, a->width, order);
    }
}

// A row's codes stored (kChannels of them a pixel) or, when the analysis image reads `from`'s
// own pixels (kChannels 0), only looked at; with the row's mask bytes and peak.
template <class Code, int kChannels>
void StoreCodes(const Image &from, int32_t fromTop, int32_t top, int32_t rows, AnalysisImage *a,
                const SourceRowVisitor &visit) {
    if constexpr (kChannels == 0) {
        // When the table would change some byte, the general loop below runs even for an image
        // reading the source in place; out stays null there and only mask bytes and peaks are
        // written.
        if (OpaqueMaskTable().keepsBytes) return StoreMaskOfCodes<Code>(from, fromTop, top, rows, a, visit);
    }
    const ChannelOrder order = OrderOf(from);
    // An alpha code whose fraction is 0 marks a transparent pixel; the table is picked to match
    // the code width.
    const uint32_t *alphaFraction = sizeof(Code) == 1 ? gFixed.fraction8 : gFixed.fraction16;
    const MaskTable &masks = OpaqueMaskTable();
    for (int32_t row = 0; row < rows; ++row) {
        if (visit) visit(fromTop + row);
        const auto *p = reinterpret_cast<const Code *>(PixelAddress(&from, a->rect.left, fromTop + row));
        const uint8_t *sourceMask =
            from.maskPlane.data ? MaskAddress(&from, a->rect.left, fromTop + row) : nullptr;
        const uint64_t first = a->Index(a->rect.left, top + row);
        // Colour rows have no padding, so the pixel index times the channel count gives the offset
        // of the row's first value.
        Code *out = kChannels ? static_cast<Code *>(a->colour.data) + first * kChannels : nullptr;
        uint8_t *mask = static_cast<uint8_t *>(a->mask.data) + first;
        Code peak = 0;
        // This loop reads four values a pixel, with alpha at index 3, whatever kChannels is.
        for (int64_t x = 0; x < a->width; ++x, p += 4) {
            const Code red = p[order.red], green = p[order.green], blue = p[order.blue];
            peak = std::max({peak, red, green, blue});
            if constexpr (kChannels != 0) {
                out[0] = red;
                // Gray keeps only the one channel; green and blue equal red there, since OrderOf
                // maps all three to 0.
                if constexpr (kChannels == 3) {
                    out[1] = green;
                    out[2] = blue;
                }
                out += kChannels;
            }
            const uint8_t kept = sourceMask ? masks.byMask[sourceMask[x]] : masks.unmasked;
            mask[x] = alphaFraction[p[3]] == 0 ? 0 : kept;
        }
        static_cast<uint32_t *>(a->rowPeaks.data)[top + row - a->rect.top] = peak;
    }
}

// Any other mode: the decoded values through the image's accessor.
template <int kChannels>
void StoreWords(const Image &from, int32_t fromTop, int32_t top, int32_t rows, AnalysisImage *a,
                const SourceRowVisitor &visit) {
    for (int32_t row = 0; row < rows; ++row) {
        if (visit) visit(fromTop + row);
        const uint64_t first = a->Index(a->rect.left, top + row);
        uint32_t *out = static_cast<uint32_t *>(a->colour.data) + first * kChannels;
        uint8_t *mask = static_cast<uint8_t *>(a->mask.data) + first;
        uint32_t peak = 0;
        for (int64_t x = 0; x < a->width; ++x, out += kChannels) {
            ImageSample s;
            from.InputImage(&from, &s, a->rect.left + int32_t(x), fromTop + row);
            out[0] = s.red;
            peak = std::max(peak, s.red);
            // For gray (kChannels 1) only red is stored and enters the peak; the accessor's green
            // and blue are not read.
            if constexpr (kChannels == 3) {
                out[1] = s.green;
                out[2] = s.blue;
                peak = std::max({peak, s.green, s.blue});
            }
            // Alpha and mask come from the accessor here, so KeptMask is applied pixel by pixel
            // instead of through the table.
            mask[x] = KeptMask(s.alpha, s.mask);
        }
        static_cast<uint32_t *>(a->rowPeaks.data)[top + row - a->rect.top] = peak;
    }
}

// A float image's rows (gray or RGBA, the image's own channels) decoded through FloatDecoder.
template <int kChannels>
void StoreFloats(const Image &from, int32_t fromTop, int32_t top, int32_t rows, AnalysisImage *a,
                 const SourceRowVisitor &visit) {
    // The decoder is built from the image's gamma value once per call rather than once per row.
    const FloatDecoder decode(from.gammaF);
    const MaskTable &masks = OpaqueMaskTable();
    for (int32_t row = 0; row < rows; ++row) {
        if (visit) visit(fromTop + row);
        const auto *p = reinterpret_cast<const float *>(PixelAddress(&from, a->rect.left, fromTop + row));
        const uint8_t *sourceMask =
            from.maskPlane.data ? MaskAddress(&from, a->rect.left, fromTop + row) : nullptr;
        const uint64_t first = a->Index(a->rect.left, top + row);
        uint32_t *out = static_cast<uint32_t *>(a->colour.data) + first * kChannels;
        uint8_t *mask = static_cast<uint8_t *>(a->mask.data) + first;
        uint32_t peak = 0;
        // Four floats a pixel are read whatever kChannels is; for gray only p[0] is decoded.
        for (int64_t x = 0; x < a->width; ++x, p += 4, out += kChannels) {
            out[0] = decode(p[0]);
            peak = std::max(peak, out[0]);
            if constexpr (kChannels == 3) {
                out[1] = decode(p[1]);
                out[2] = decode(p[2]);
                peak = std::max({peak, out[1], out[2]});
            }
            const uint8_t kept = sourceMask ? masks.byMask[sourceMask[x]] : masks.unmasked;
            mask[x] = p[3] > 0.0f ? kept : 0;  // the alpha fraction is 0 exactly then
        }
        static_cast<uint32_t *>(a->rowPeaks.data)[top + row - a->rect.top] = peak;
    }
}

bool AllocateMaskAndPeaks(AnalysisImage *analysis) {
    // One mask byte per pixel and one 32-bit peak per row; width × height is multiplied in 64
    // bits.
    const uint64_t pixels = uint64_t(analysis->width) * uint64_t(analysis->height);
    return ReallocateBuffer(pixels, &analysis->mask) == 0 &&
           ReallocateBuffer(uint64_t(analysis->height) * sizeof(uint32_t), &analysis->rowPeaks) == 0;
}

// The decode table of the model's codes, copied: the model's tables may be released first.
bool CopyDecodeTable(const Image &model, AnalysisImage *analysis) {
    const bool eight = analysis->storage == AnalysisStorage::kCodes8;
    // A null table fails the copy just as a failed allocation does, and both make the callers
    // record kHostMemFullErr.
    const int32_t *table = eight ? model.gammaTables.decode8 : model.gammaTables.decode16;
    // 8-bit codes need 256 entries and 16-bit codes 65536, each a 32-bit level: 1 KiB or 256 KiB.
    const uint64_t bytes = (eight ? 256 : 65536) * sizeof(uint32_t);
    if (!table || ReallocateBuffer(bytes, &analysis->decode) != 0) return false;
    std::memcpy(analysis->decode.data, table, bytes);
    return true;
}

void Describe(const Image &model, const ImageRect &rect, AnalysisImage *analysis) {
    analysis->rect = rect;
    // A rect with left 10 and right 110 gives a width of 100.
    analysis->width = int64_t(rect.right) - rect.left;
    analysis->height = int64_t(rect.bottom) - rect.top;
    analysis->storage = StorageFor(model.mode);
    analysis->channels = IsGrayMode(model.mode) ? 1 : 3;
    // step 0 for gray makes Color read the same value three times.
    analysis->step = analysis->channels == 3 ? 1 : 0;
    // A 100-pixel RGB row holds 300 values, a gray one 100.
    analysis->rowValues = uint64_t(analysis->width) * analysis->channels;
}

}  // namespace

bool AllocateAnalysisStorage(const Image &model, const ImageRect &rect, AnalysisImage *analysis) {
    Describe(model, rect, analysis);
    const uint64_t pixels = uint64_t(analysis->width) * uint64_t(analysis->height);
    const uint64_t channelBytes = BytesPerStoredChannel(analysis->storage);
    bool allocated = ReallocateBuffer(pixels * analysis->channels * channelBytes, &analysis->colour) == 0 &&
                     AllocateMaskAndPeaks(analysis);
    // A decode table is needed only for code storage; words already hold linear values.
    if (allocated && analysis->storage != AnalysisStorage::kWords) allocated = CopyDecodeTable(model, analysis);
    analysis->pixels = analysis->colour.data;
    if (!allocated) SetResultIfNoError(kHostMemFullErr);
    return allocated;
}

bool CanReadSourcePixels(const Image &source) {
    // Only code modes can be read in place; floats and every other mode must be decoded into
    // words.
    return StorageFor(source.mode) != AnalysisStorage::kWords;
}

bool ReadSourcePixels(const Image &source, const Image &model, AnalysisImage *analysis) {
    const ImageRect &r = source.imageRect;
    // Describe takes rect, size and storage from the model; the lines below then replace its
    // layout with the source's four-channel buffer.
    Describe(model, r, analysis);
    const ChannelOrder order = OrderOf(source);
    analysis->channels = 4;
    // step is the distance from red to green: 1 for RGBA, −1 for BGRA and 0 for gray, where
    // OrderOf maps every colour to 0.
    analysis->step = order.green - order.red;
    // Rows are stepped by the buffer's own width, four values a pixel, rather than by the rect's
    // width.
    analysis->rowValues = source.bufferWidth * 4;
    // pixels points at red rather than at the pixel's start, so p[0], p[step] and p[2 * step] give
    // red, green and blue; for BGRA it sits two channels in and green and blue are read backwards.
    analysis->pixels = PixelAddress(&source, r.left, r.top) + order.red * source.bytesPerChannel;
    // The colour buffer is left untouched; StoreAnalysisRows takes a null colour buffer as the
    // sign to store only mask bytes and peaks.
    const bool allocated = AllocateMaskAndPeaks(analysis) && CopyDecodeTable(model, analysis);
    if (!allocated) SetResultIfNoError(kHostMemFullErr);
    return allocated;
}

void StoreAnalysisRows(const Image &from, int32_t fromTop, int32_t top, int32_t rows,
                       AnalysisImage *analysis, const SourceRowVisitor &visit) {
    // Gray is judged by the analysis image's channel count; an image reading the source in place
    // has 4 channels and takes the code paths, where this flag is not used.
    const bool gray = analysis->channels == 1;
    switch (analysis->storage) {
        case AnalysisStorage::kCodes8:
            // A null colour buffer means the analysis image reads the source in place.
            if (!analysis->colour.data) return StoreCodes<uint8_t, 0>(from, fromTop, top, rows, analysis, visit);
            return gray ? StoreCodes<uint8_t, 1>(from, fromTop, top, rows, analysis, visit)
                        : StoreCodes<uint8_t, 3>(from, fromTop, top, rows, analysis, visit);
        case AnalysisStorage::kCodes16:
            if (!analysis->colour.data) return StoreCodes<uint16_t, 0>(from, fromTop, top, rows, analysis, visit);
            return gray ? StoreCodes<uint16_t, 1>(from, fromTop, top, rows, analysis, visit)
                        : StoreCodes<uint16_t, 3>(from, fromTop, top, rows, analysis, visit);
        case AnalysisStorage::kWords:
            // With referencePaths set the float path is skipped, so every word comes through the
            // accessor that the float path must match.
            if (analysis->referencePaths) break;
            // The float path is taken only when the source's mode and the analysis layout agree on
            // gray; any other pairing falls back to the accessor.
            if (from.mode == IMAGEMODE_GRAY32F && gray)
                return StoreFloats<1>(from, fromTop, top, rows, analysis, visit);
            if (from.mode == IMAGEMODE_RGB32F && !gray)
                return StoreFloats<3>(from, fromTop, top, rows, analysis, visit);
            break;
    }
    return gray ? StoreWords<1>(from, fromTop, top, rows, analysis, visit)
                : StoreWords<3>(from, fromTop, top, rows, analysis, visit);
}

void ReleaseAnalysisStorage(AnalysisImage *analysis) {
    DeallocateBuffer(&analysis->colour);
    DeallocateBuffer(&analysis->mask);
    DeallocateBuffer(&analysis->decode);
    DeallocateBuffer(&analysis->rowPeaks);
    // referencePaths is set by the caller and survives the reset; every other field returns to its
    // default.
    const bool reference = analysis->referencePaths;
    *analysis = AnalysisImage{};
    analysis->referencePaths = reference;
}
