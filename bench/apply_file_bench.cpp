// `vexolite apply` on a 6000 x 4000 16-bit RGB star field, deflate TIFF in and out: the real
// process as a user meets it (wall and CPU time, peak resident memory against the image's pixel
// bytes), the same steps in one process with their breakdown (read, filter, write), and the
// file steps beside libtiff doing the same work on one thread, as the earlier reader and writer
// did (the baseline).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "hostkit/host_session.h"

// The filter's entry point, linked into this benchmark and handed to HostSession::Run so the
// breakdown runs the filter inside this process.
extern "C" void PluginMain(int16_t selector, void *record, intptr_t *data, int16_t *result);
// This process's environment, copied into the child's in BM_ApplyProcess except for the two XDG
// variables it replaces.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// Passed to the star-field generator; kPixelBytes below is derived from the width and height.
constexpr int32_t kWidth = 6000, kHeight = 4000, kStars = 5000;

// A private folder with the generated field; the process's remembered settings live there too,
// so that every run starts from Default Settings.
struct Workspace {
    fs::path folder;
    fs::path field;
    Workspace() {
        // mkdtemp replaces the trailing XXXXXX in place, so the string needs a writable buffer and
        // afterwards holds the created folder's path.
        std::string pattern = (fs::temp_directory_path() / "vexolite-apply-bench-XXXXXX").string();
        // Abort rather than skip, because every benchmark here reads the field from this folder.
        if (!mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        field = folder / "field.tif";
        // Each path is wrapped in single quotes for the shell that std::system runs, so a space in
        // the temporary path stays within one argument.
        const std::string command = std::string("'") + VEXOLITE_STARFIELD_PATH + "' '" + field.string() + "' --width " +
                                    std::to_string(kWidth) + " --height " + std::to_string(kHeight) + " --stars " +
                                    std::to_string(kStars);
        // A nonzero status from the shell or the generator aborts the whole run before any
        // benchmark starts.
        if (std::system(command.c_str()) != 0) std::abort();
    }
    ~Workspace() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing if removal fails at exit.
        fs::remove_all(folder, ignored);
    }
    // Outputs and the child's XDG folders are all placed under the workspace, so the destructor
    // removes them together.
    std::string PathOf(const char *name) const { return (folder / name).string(); }
};

const Workspace &Files() {
    // A function-local static: the field is generated once, by whichever benchmark runs first, and
    // removed at program exit.
    static const Workspace workspace;
    return workspace;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// rusage splits times into seconds and microseconds; for example, 2 s and 500000 µs give 2.5.
double Seconds(const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// CPU time of every thread of this process so far, in milliseconds.
double ProcessCpuMs() {
    rusage usage{};
    // RUSAGE_SELF sums the time of every thread of the process since it started, so callers take
    // differences around a step.
    getrusage(RUSAGE_SELF, &usage);
    return (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) * 1e3;
}

// 6000 × 4000 × 3 samples × 2 bytes = 144,000,000, the denominator for throughput and for the
// memory ratio.
constexpr double kPixelBytes = double(kWidth) * kHeight * 3 * 2;

// Arg 1: Quantity 100 with Length 100; arg 0: Default Settings.
std::vector<std::string> SettingArguments(int64_t arg) {
    if (arg == 0) return {};
    return {"--set", "quantity=100", "--set", "length=100"};
}

// ---- The process ----

void BM_ApplyProcess(benchmark::State &state) {
    const Workspace &files = Files();
    std::vector<std::string> arguments = {VEXOLITE_CLI_PATH, "apply", files.field.string(), "-o",
                                          files.PathOf("process-out.tif"), "-q"};
    // The settings options go after -q, at the end of the command line.
    for (const std::string &setting : SettingArguments(state.range(0))) arguments.push_back(setting);
    std::vector<char *> argv;
    // These pointers point into the strings of `arguments`, so `arguments` must not grow or shrink
    // after this.
    for (std::string &argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Pointing both XDG folders into the workspace keeps the child's remembered settings and data
    // away from the user's own folders.
    std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + files.PathOf("config"),
                                            "XDG_DATA_HOME=" + files.PathOf("data")};
    // Every inherited variable is copied except the two XDG ones, so the child sees only the
    // workspace values; 16 and 14 are the lengths of the prefixes including '='.
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp(*entry, "XDG_DATA_HOME=", 14) != 0)
            environment.emplace_back(*entry);
    std::vector<char *> envp;
    for (std::string &entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // On Linux, wait4 reports ru_maxrss in kilobytes; the largest value over all iterations is
    // kept.
    double peakKiB = 0, cpu = 0;
    for (auto _ : state) {
        pid_t child = 0;
        // posix_spawn, unlike posix_spawnp, does not search PATH, so VEXOLITE_CLI_PATH must name
        // the executable itself.
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
            state.SkipWithError("cannot start vexolite");
            break;
        }
        int status = 0;
        rusage usage{};
        // wait4 returns the child's own usage, so its CPU time and peak memory are measured
        // separately from this process.
        wait4(child, &status, 0, &usage);
        // Exit by a signal or with a nonzero code marks the benchmark as errored.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("vexolite apply failed");
        peakKiB = std::max(peakKiB, double(usage.ru_maxrss));
        cpu += Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    }
    state.counters["cpu_s"] = cpu / double(state.iterations());
    // Converts KiB to MB; for example, 300000 KiB × 1024 / 1e6 ≈ 307 MB.
    state.counters["peak_rss_MB"] = peakKiB * 1024 / 1e6;
    // A value of 1.0 would mean the peak equals one copy of the pixels; for example, 307 MB / 144
    // MB ≈ 2.13.
    state.counters["peak_rss_per_pixel_byte"] = peakKiB * 1024 / kPixelBytes;
}
// One iteration per argument, because each is a full process run, and real time is what a user
// waits.
BENCHMARK(BM_ApplyProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- The same steps in this process, timed one by one ----

hostkit::ScriptDescriptor DescriptorFor(int64_t arg) {
    // An empty descriptor means nothing is set, so the session plays with a fresh host state's
    // Default Settings.
    if (arg == 0) return {};
    // Packs four characters into a key with the first character in the top byte; for example,
    // "ABCD" gives 0x41424344.
    auto code = [](const char (&t)[5]) {
        return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
               uint32_t(uint8_t(t[3]));
    };
    // The rest stays at Default Settings, which a fresh host state restores.
    return {{code("qntY"), hostkit::kDescriptorUnitFloat, code("#Prc"), 0, 100.0},
            {code("Lngt"), hostkit::kDescriptorUnitFloat, code("#Prc"), 0, 100.0}};
}

void BM_ApplyBreakdown(benchmark::State &state) {
    const Workspace &files = Files();
    double readMs = 0, filterMs = 0, writeMs = 0, readCpu = 0, filterCpu = 0, writeCpu = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Process CPU time is sampled before and after each step; the difference includes every
        // thread the step starts.
        double cpu = ProcessCpuMs();
        hostkit::Document doc;
        ImageFileDetails details;
        std::string error;
        // The read fills `details`, which is passed unchanged to WriteImageFile below.
        if (!ReadImageFile(files.field.string(), doc, details, error)) state.SkipWithError(error.c_str());
        readMs += MillisecondsSince(start);
        readCpu += ProcessCpuMs() - cpu;

        start = std::chrono::steady_clock::now();
        cpu = ProcessCpuMs();
        hostkit::HostState host;
        hostkit::HostOptions options;
        // The write step saves `doc` itself, so the session is asked to put its output there.
        options.outputInPlace = true;
        options.descriptor = DescriptorFor(state.range(0));
        options.playInfo = kPlaySilent;
        {
            hostkit::HostSession session(host, doc, options);
            if (session.Run(PluginMain) != 0) state.SkipWithError("filter failed");
        }
        filterMs += MillisecondsSince(start);
        filterCpu += ProcessCpuMs() - cpu;

        start = std::chrono::steady_clock::now();
        cpu = ProcessCpuMs();
        if (!WriteImageFile(files.PathOf("breakdown-out.tif"), doc, details, error)) state.SkipWithError(error.c_str());
        writeMs += MillisecondsSince(start);
        writeCpu += ProcessCpuMs() - cpu;
    }
    // Each counter is a mean per iteration; with Iterations(1), it is the value of that single
    // run.
    const double n = double(state.iterations());
    state.counters["read_ms"] = readMs / n;
    state.counters["filter_ms"] = filterMs / n;
    state.counters["write_ms"] = writeMs / n;
    state.counters["read_cpu_ms"] = readCpu / n;
    state.counters["filter_cpu_ms"] = filterCpu / n;
    state.counters["write_cpu_ms"] = writeCpu / n;
}
BENCHMARK(BM_ApplyBreakdown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- Reading and writing the file, against libtiff alone on one thread ----

const hostkit::Document &FieldDocument() {
    // Read once through a lambda-initialised static, so the write benchmarks time only the
    // writing.
    static const hostkit::Document doc = [] {
        hostkit::Document d;
        std::string error;
        if (!ReadImageFile(Files().field.string(), d, error)) std::abort();
        return d;
    }();
    return doc;
}

void BM_ReadTiff(benchmark::State &state) {
    const std::string path = Files().field.string();
    for (auto _ : state) {
        hostkit::Document doc;
        std::string error;
        if (!ReadImageFile(path, doc, error)) state.SkipWithError(error.c_str());
        // Keeps the read result live so the compiler cannot drop the work.
        benchmark::DoNotOptimize(doc.pixels.data());
    }
    // Throughput counts uncompressed pixel bytes, 144 MB per iteration, not the bytes of the file.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixelBytes));
}
// Process CPU time covers all threads, which puts the threaded reader and libtiff's single thread
// on the same footing.
BENCHMARK(BM_ReadTiff)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// libtiff decoding each strip into a buffer of the whole image, allocated per read.
void BM_ReadTiffWithLibtiff(benchmark::State &state) {
    const std::string path = Files().field.string();
    for (auto _ : state) {
        TIFF *tif = TIFFOpen(path.c_str(), "r");
        if (!tif) {
            state.SkipWithError("cannot open");
            break;
        }
        // The buffer is sized from kPixelBytes, so it assumes the file holds exactly the generated
        // 16-bit RGB field.
        hostkit::PixelBytes pixels(static_cast<size_t>(kPixelBytes));
        const tmsize_t stripSize = TIFFStripSize(tif);
        size_t at = 0;
        for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tif); ++strip) {
            // The size argument is capped at the room left, so the last strip cannot run past the
            // buffer; `at` then advances by the bytes actually decoded.
            const tmsize_t got = TIFFReadEncodedStrip(tif, strip, pixels.data() + at,
                                                      std::min<tmsize_t>(stripSize, tmsize_t(pixels.size() - at)));
            if (got < 0) state.SkipWithError("cannot decode");
            // After a failed decode, the max with 0 leaves `at` where it was.
            at += size_t(std::max<tmsize_t>(got, 0));
        }
        TIFFClose(tif);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixelBytes));
}
BENCHMARK(BM_ReadTiffWithLibtiff)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_WriteTiff(benchmark::State &state) {
    const hostkit::Document &doc = FieldDocument();
    const std::string path = Files().PathOf("write.tif");
    for (auto _ : state) {
        std::string error;
        if (!WriteImageFile(path, doc, error)) state.SkipWithError(error.c_str());
    }
    state.counters["file_MB"] = double(fs::file_size(path)) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixelBytes));
}
BENCHMARK(BM_WriteTiff)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// libtiff compressing 256 KB strips with its own deflate at its default level and the
// horizontal predictor, from a copy of each strip, then flushing the file to disk.
void BM_WriteTiffWithLibtiff(benchmark::State &state) {
    const hostkit::Document &doc = FieldDocument();
    const std::string path = Files().PathOf("write-libtiff.tif");
    const size_t rowBytes = doc.rowBytes();
    // 6000 × 3 × 2 = 36000 bytes per row, so 262144 / 36000 gives 7 rows per strip.
    const uint32_t rowsPerStrip = uint32_t(256 * 1024 / rowBytes);
    for (auto _ : state) {
        TIFF *tif = TIFFOpen(path.c_str(), "w");
        if (!tif) {
            state.SkipWithError("cannot create");
            break;
        }
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(doc.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(doc.height));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        // A single strip buffer is reused for every strip; libtiff may modify the buffer handed to
        // TIFFWriteEncodedStrip when a predictor is set, so the document's pixels are copied
        // rather than passed.
        std::vector<uint8_t> strip(rowsPerStrip * rowBytes);
        tstrip_t index = 0;
        for (uint32_t y = 0; y < uint32_t(doc.height); y += rowsPerStrip, ++index) {
            // 4000 = 571 × 7 + 3, so strip 571 holds only 3 rows, which is 108000 bytes.
            const size_t bytes = std::min<size_t>(rowsPerStrip, uint32_t(doc.height) - y) * rowBytes;
            std::memcpy(strip.data(), doc.pixels.data() + y * rowBytes, bytes);
            if (TIFFWriteEncodedStrip(tif, index, strip.data(), tmsize_t(bytes)) < 0) state.SkipWithError("cannot write");
        }
        TIFFClose(tif);
        // The file is reopened after TIFFClose to fsync it, so the flush to disk is inside the
        // timed write.
        FILE *file = std::fopen(path.c_str(), "rb");
        if (file) {
            fsync(fileno(file));
            std::fclose(file);
        }
    }
    // The size of the last file written, for comparing its compression with BM_WriteTiff's
    // file_MB.
    state.counters["file_MB"] = double(fs::file_size(path)) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixelBytes));
}
BENCHMARK(BM_WriteTiffWithLibtiff)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
