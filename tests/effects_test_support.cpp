/*
 * Builds the inputs the effect tests feed the filter and reads back what it produced. Settings
 * become a recorded descriptor inside host options that play it silently. A star field comes from
 * the external generator through a temporary TIFF. The filter runs as PluginMain inside a host
 * session on a copy of the document, and the result is measured sample by sample. A test typically
 * makes a field, picks settings, plays them through RunFilter and then compares levels of the
 * input and the output.
 */
#include "effects_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "files/image_files.h"

extern "C" void PluginMain(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace effects_testing {

namespace {

// Packs four characters big-endian, the first in the top byte: "ABCD" gives 0x41424344. The array
// size 5 accepts only a four-character literal with its terminator.
uint32_t Code(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

}  // namespace

hostkit::ScriptDescriptor DescriptorFor(const ParameterSet &s) {
    using hostkit::DescriptorItem;
    // Each percent setting becomes a float item in the percent unit, its value carried as a
    // double.
    auto percent = [](const char (&key)[5], int16_t value) {
        return DescriptorItem{Code(key), hostkit::kDescriptorUnitFloat, Code("#Prc"), 0, double(value)};
    };
    // The boolean travels in the integer slot as 1 or 0; the angle, held in tenths of a degree, is
    // written in degrees, e.g. 150 becomes 15.0.
    return {
        {Code("opsO"), hostkit::kDescriptorBoolean, 0, s.outputSpikesOnly ? 1 : 0, 0},
        percent("qntY", s.quantity),
        percent("Intn", s.intensity),
        percent("Lngt", s.length),
        {Code("Angl"), hostkit::kDescriptorUnitFloat, Code("#Ang"), 0, s.angle / 10.0},
        {Code("numP"), hostkit::kDescriptorInteger, 0, s.numberOfPoints, 0},
        percent("spsH", s.spikeSharpness),
        percent("Strt", s.colorSaturation),
        percent("H   ", s.colorHue),
        percent("rbwI", s.rainbowIntensity),
        percent("rbwF", s.rainbowFrequency),
        percent("sspI", s.secondarySpikeIntensity),
        percent("sflB", s.softFlareIntensity),
        percent("rflB", s.ringFlareIntensity),
        percent("spsP", s.spikeSpread),
    };
}

hostkit::HostOptions PlayingSettings(const ParameterSet &settings) {
    hostkit::HostOptions options;
    options.descriptor = DescriptorFor(settings);
    options.playInfo = kPlaySilent;
    return options;
}

ParameterSet SpikesOnly(int16_t points, int16_t angle, int16_t length) {
    // Starting from the defaults keeps quantity, intensity and the colour settings at their
    // default values; only the four other effects are zeroed.
    ParameterSet s = kDefaultSettings;
    s.numberOfPoints = points;
    s.angle = angle;
    s.length = length;
    s.secondarySpikeIntensity = 0;
    s.softFlareIntensity = 0;
    s.ringFlareIntensity = 0;
    s.rainbowIntensity = 0;
    return s;
}

hostkit::Document MakeStarfield(int32_t width, int32_t height, int32_t stars, uint32_t seed, int depth) {
    namespace fs = std::filesystem;
    // The process id and the seed in the name keep concurrent test processes and different fields
    // from sharing one file.
    const fs::path path = fs::temp_directory_path() /
                          ("vexolite-effects-" + std::to_string(getpid()) + "-" + std::to_string(seed) + ".tif");
    // Both paths are wrapped in single quotes for the shell, and the generator's error output is
    // discarded.
    const std::string command = std::string("'") + VEXOLITE_STARFIELD_PATH + "' '" + path.string() +
                                "' --width " + std::to_string(width) + " --height " + std::to_string(height) +
                                " --stars " + std::to_string(stars) + " --seed " + std::to_string(seed) +
                                " --depth " + std::to_string(depth) + " 2>/dev/null";
    hostkit::Document doc;
    // EXPECT rather than ASSERT: a failed generator or read records a failure and the function
    // still returns doc.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string error;
    EXPECT_TRUE(ReadImageFile(path.string(), doc, error)) << error;
    // The file is removed once read, whether or not reading worked.
    fs::remove(path);
    return doc;
}

hostkit::Document RunFilter(const hostkit::Document &doc, const hostkit::HostOptions &options,
                            int16_t *result) {
    // The filter writes into this copy, so the caller's document stays as it was and can be
    // compared with the result.
    hostkit::Document copy = doc;
    // A fresh host state for each call, so one run's state does not reach the next.
    hostkit::HostState state;
    hostkit::HostSession session(state, copy, options);
    *result = session.Run(PluginMain);
    return copy;
}

uint32_t SampleAt(const hostkit::Document &doc, int32_t x, int32_t y, int plane) {
    // Samples are interleaved pixel by pixel: with width 320 and three planes, plane 1 of (2, 1)
    // is sample (320 + 2) * 3 + 1 = 967, at byte 1934 in a 16-bit document.
    const size_t index = (size_t(y) * doc.width + x) * doc.planes() + plane;
    if (doc.bytesPerSample == 2) {
        uint16_t value;
        // The two bytes are copied out in host order instead of reading the byte buffer through a
        // 16-bit pointer.
        std::memcpy(&value, doc.pixels.data() + index * 2, 2);
        return value;
    }
    return doc.pixels[index];
}

uint32_t LevelAt(const hostkit::Document &doc, int32_t x, int32_t y) {
    uint32_t sum = 0;
    // Only the first colorPlanes planes are summed, so planes counted by planes() beyond them
    // don't count; three 16-bit planes sum to at most 196605.
    for (int plane = 0; plane < doc.colorPlanes; ++plane) sum += SampleAt(doc, x, y, plane);
    return sum;
}

}  // namespace effects_testing
