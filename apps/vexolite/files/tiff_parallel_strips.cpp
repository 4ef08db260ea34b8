/*
 * Reads and writes a TIFF image's deflate strips in batches, with libtiff moving the raw stored
 * bytes on one thread and a pool of per-worker codecs turning them into document rows, or rows
 * into strips, in parallel. Each batch holds as many strips as fit in about 16 MiB decoded.
 * Reading gathers a batch's stored bytes into one buffer, grows the document to cover the batch,
 * decodes the batch in parallel, then hands every strip that did not decode to the caller's
 * libtiff reader in strip order. Writing encodes a batch in parallel into fixed slots and then
 * writes the slots in strip order.
 */
#include "files/tiff_parallel_strips.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "files/document_layout.h"
#include "files/interrupts.h"
#include "files/parallel_tasks.h"

namespace vexolite_files {

namespace {

// Decoded bytes per batch: enough strips for every processor to take several, while the stored
// bytes of a batch stay a small buffer.
constexpr size_t kBatchBytes = 16 << 20;

// Strip size 0 counts as 1 so the division is defined, and a strip larger than kBatchBytes still
// makes a batch of one: 1 MiB strips give 16 a batch, 32 MiB strips give 1.
uint32_t StripsPerBatch(size_t stripBytes) { return uint32_t(std::max<size_t>(1, kBatchBytes / std::max<size_t>(stripBytes, 1))); }

template <typename Codec>
std::vector<std::unique_ptr<Codec>> MakeCodecs(const StripCoding &coding, int count)
{
    // Each worker gets its own codec, so no codec state or scratch buffer is shared between
    // threads; the first codec whose valid() reports false aborts the whole set with
    // std::bad_alloc.
    std::vector<std::unique_ptr<Codec>> codecs;
    for (int i = 0; i < count; ++i) {
        codecs.push_back(std::make_unique<Codec>(coding));
        if (!codecs.back()->valid()) throw std::bad_alloc();
    }
    return codecs;
}

uint64_t FileSize(TIFF *tif)
{
    struct stat info {};
    // A failed fstat or a non-positive size yields 0, which makes every strip's bounds check in
    // StoredBytesOf fail, so all strips then go to the libtiff reader.
    return fstat(TIFFFileno(tif), &info) == 0 && info.st_size > 0 ? uint64_t(info.st_size) : 0;
}

// The stored bytes of one strip, when they lie inside the file and are few enough to be a
// deflate stream of the strip; 0 otherwise.
uint64_t StoredBytesOf(TIFF *tif, uint32_t strip, uint64_t fileSize, size_t decodedBytes)
{
    int error = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, strip, &error);
    const uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, strip, &error);
    if (error || bytes == 0 || offset > fileSize || bytes > fileSize - offset) return 0;
    // A stored strip larger than twice its decoded size plus 1024 bytes is not taken: for 65536
    // decoded bytes, up to 132096 stored bytes pass.
    return bytes <= 2 * uint64_t(decodedBytes) + 1024 ? bytes : 0;
}

}  // namespace

bool ReadDeflateStrips(TIFF *tif, const StripCoding &coding, uint32_t rowsPerStrip, hostkit::Document &doc,
                       const StripReader &readWithLibrary, std::string &reason)
{
    const uint32_t height = uint32_t(doc.height);
    const size_t rowBytes = coding.RowBytes();
    // Rounds up, so a last short strip counts: 1000 rows at 64 rows a strip give 16 strips, the
    // last holding 40 rows.
    const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const uint64_t fileSize = FileSize(tif);
    uint64_t storedTotal = 0;
    for (uint32_t strip = 0; strip < strips; ++strip)
        storedTotal += StoredBytesOf(tif, strip, fileSize, size_t(rowsPerStrip) * rowBytes);
    // Strips may claim the same bytes of the file: the file's size bounds what they hold.
    if (!ReserveWholeImage(doc, std::min(storedTotal, fileSize), kLargestDeflateRatio, reason)) return false;

    const int workers = AvailableProcessors();
    auto decoders = MakeCodecs<StripDecoder>(coding, workers);
    const uint32_t perBatch = StripsPerBatch(size_t(rowsPerStrip) * rowBytes);
    std::vector<uint8_t> stored;
    // storedAt holds prefix sums of storedBytes, one entry more than the batch, so strip i's bytes
    // lie at storedAt[i] up to storedAt[i + 1] in the shared buffer.
    std::vector<uint64_t> storedAt(perBatch + 1), storedBytes(perBatch);
    std::vector<char> decoded(perBatch);
    for (uint32_t first = 0; first < strips; first += perBatch) {
        const uint32_t count = std::min(perBatch, strips - first);
        const auto rowOf = [&](uint32_t i) { return (first + i) * rowsPerStrip; };
        const auto rowsOf = [&](uint32_t i) { return std::min(rowsPerStrip, height - rowOf(i)); };
        // The stored bytes of the batch, in file order.
        storedAt[0] = 0;
        for (uint32_t i = 0; i < count; ++i) {
            storedBytes[i] = StoredBytesOf(tif, first + i, fileSize, size_t(rowsOf(i)) * rowBytes);
            storedAt[i + 1] = storedAt[i] + storedBytes[i];
        }
        // The buffer only grows, so it is reused across batches without reallocation once it
        // reaches the largest batch.
        if (stored.size() < storedAt[count]) stored.resize(storedAt[count]);
        for (uint32_t i = 0; i < count; ++i) {
            decoded[i] = 0;
            if (storedBytes[i] == 0) continue;
            const tmsize_t got = TIFFReadRawStrip(tif, first + i, stored.data() + storedAt[i], tmsize_t(storedBytes[i]));
            // A short or failed raw read zeroes the size, which skips the parallel decode and
            // sends the strip to readWithLibrary.
            if (got != tmsize_t(storedBytes[i])) storedBytes[i] = 0;
        }
        // The document must reach the batch's last row before any worker writes into doc.pixels
        // for these strips.
        if (!GrowToRows(doc, uint64_t(rowOf(count - 1)) + rowsOf(count - 1), reason)) return false;
        // Strips write disjoint row ranges and each worker uses only its own decoder, so tasks
        // need no locking.
        RunTasks(count, workers, [&](size_t i, int worker) {
            const uint32_t strip = uint32_t(i);
            if (storedBytes[strip] == 0) return;
            decoded[strip] = decoders[size_t(worker)]->Decode(stored.data() + storedAt[strip], storedBytes[strip],
                                                              rowsOf(strip), doc.pixels.data() + rowOf(strip) * doc.rowBytes());
        });
        // Fallback runs after the parallel pass, on this thread, in strip order; the first strip
        // the library cannot read ends the whole read.
        for (uint32_t i = 0; i < count; ++i)
            if (!decoded[i] && !readWithLibrary(rowOf(i), rowsOf(i), doc.pixels.data() + rowOf(i) * doc.rowBytes()))
                return false;
    }
    return true;
}

bool WriteDeflateStrips(TIFF *tif, const StripCoding &coding, uint32_t rowsPerStrip, const hostkit::Document &doc,
                        std::string &reason)
{
    const uint32_t height = uint32_t(doc.height);
    const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const int workers = AvailableProcessors();
    auto encoders = MakeCodecs<StripEncoder>(coding, workers);
    const uint32_t perBatch = StripsPerBatch(size_t(rowsPerStrip) * coding.RowBytes());
    // Bound is taken for a full strip; a shorter last strip needs no more, so every slot fits any
    // strip of the batch.
    const size_t bound = encoders.front()->Bound(rowsPerStrip);
    // One slot of bound bytes per strip of a batch, sized for the smaller of a full batch and the
    // whole image.
    std::vector<uint8_t> coded(size_t(std::min(perBatch, strips)) * bound);
    std::vector<size_t> codedBytes(perBatch);
    for (uint32_t first = 0; first < strips; first += perBatch) {
        // A stop asked for while writing is answered within one batch, not at the end of the file.
        if (InterruptRequested()) {
            reason = "cancelled";
            return false;
        }
        const uint32_t count = std::min(perBatch, strips - first);
        RunTasks(count, workers, [&](size_t i, int worker) {
            const uint32_t row = (first + uint32_t(i)) * rowsPerStrip;
            // Encode returns 0 when the compressed strip does not fit its slot, which the loop
            // below reports as a compression failure.
            codedBytes[i] = encoders[size_t(worker)]->Encode(doc.pixels.data() + row * doc.rowBytes(),
                                                             std::min(rowsPerStrip, height - row), coded.data() + i * bound);
        });
        for (uint32_t i = 0; i < count; ++i) {
            if (codedBytes[i] == 0) {
                reason = "cannot compress the image data";
                return false;
            }
            // Strips are written only after the whole batch is encoded, and in strip order.
            if (TIFFWriteRawStrip(tif, first + i, coded.data() + i * bound, tmsize_t(codedBytes[i])) < 0) {
                reason = "cannot write the image data";
                return false;
            }
        }
    }
    return true;
}

}  // namespace vexolite_files
