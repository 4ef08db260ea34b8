// The memory a run would need, estimated from a file's declared size, against what the machine
// has: a file the machine cannot hold is refused with a message before its pixels are read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/memory_budget.h"
#include "temp_environment.h"
#include "test_support.h"

namespace {

using namespace vexolite_files;
constexpr uint64_t kGB = uint64_t(1) << 30;

// Peak resident memory of `vexolite apply` grew by these bytes a pixel from 6 to 12 MP star
// fields (bench/RESULTS.md). The estimate must cover each, without refusing far too much.
TEST(MemoryBudget, EstimateCoversTheMeasuredGrowthOfEveryLayout) {
    struct Case {
        int colorPlanes;
        int bytesPerSample;
        double measuredBytesPerPixel;
    };
    const Case cases[] = {{1, 1, 7.2}, {3, 1, 8.4}, {1, 2, 13.8}, {3, 2, 15.8}, {1, 4, 26.5}, {3, 4, 42.7}};
    constexpr uint64_t kPixels = 24'000'000;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.colorPlanes) + " planes of " + std::to_string(c.bytesPerSample) + " bytes");
        const double perPixel = double(EstimatedFilterBytes(6000, 4000, c.colorPlanes, false, c.bytesPerSample) -
                                       EstimatedFilterBytes(0, 0, c.colorPlanes, false, c.bytesPerSample)) / kPixels;
        EXPECT_GE(perPixel, c.measuredBytesPerPixel);
        EXPECT_LE(perPixel, 1.5 * c.measuredBytesPerPixel);
        // An alpha plane is one more sample a pixel in the document.
        EXPECT_EQ(EstimatedFilterBytes(6000, 4000, c.colorPlanes, true, c.bytesPerSample) -
                      EstimatedFilterBytes(6000, 4000, c.colorPlanes, false, c.bytesPerSample),
                  kPixels * uint64_t(c.bytesPerSample));
    }
}

TEST(MemoryBudget, RefusesWhatDoesNotFitAndSaysBothFigures) {
    const uint64_t side = 32767;
    const uint64_t gray8 = EstimatedFilterBytes(side, side, 1, false, 1);
    struct Case {
        uint64_t width, height;
        int colorPlanes;
        bool transparency;
        int bytesPerSample;
        uint64_t available;
        const char *says;  // null: fits
    };
    const Case cases[] = {
        {side, side, 1, false, 1, 16 * kGB, nullptr},
        {side, side, 1, false, 1, gray8, nullptr},  // just fits
        {side, side, 1, false, 1, gray8 - 1, "32767 x 32767 pixels need about 9.1 GB, and 9.1 GB are available"},
        {side, side, 1, false, 1, 4 * kGB,
         "not enough memory to filter the image: 32767 x 32767 pixels need about 9.1 GB, and 4.0 GB are available"},
        {6000, 4000, 3, true, 4, 1 * kGB, "6000 x 4000 pixels need about 1.2 GB, and 1.0 GB are available"},
        {6000, 4000, 3, true, 4, 2 * kGB, nullptr},
        {1, 1, 1, false, 1, 0, "1 x 1 pixels need about 0.1 GB, and 0.0 GB are available"},
        // Sizes whose product overflows 64 bits are refused, not wrapped round to a small need.
        {uint64_t(1) << 40, uint64_t(1) << 40, 3, true, 4, UINT64_MAX - 1, "need about"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " with " + std::to_string(c.available));
        std::string reason;
        const bool fits =
            FitsMemoryBudget(c.width, c.height, c.colorPlanes, c.transparency, c.bytesPerSample, c.available, reason);
        EXPECT_EQ(fits, c.says == nullptr) << reason;
        if (c.says) {
            EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        }
    }
}

TEST(MemoryBudget, AvailableMemoryIsSomePartOfThePhysicalMemory) {
    const uint64_t physical = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t available = AvailableMemoryBytes();
    EXPECT_GT(available, uint64_t(16) << 20);
    EXPECT_LE(available, physical);
}

// A small float RGBA TIFF declaring 32767 x 32767 pixels (about 51 GB to filter): `vexolite
// apply` refuses it from its header, at once and without taking the memory.
TEST(MemoryBudget, ApplyRefusesAnImageTheMachineCannotHold) {
    if (EstimatedFilterBytes(32767, 32767, 3, true, 4) <= AvailableMemoryBytes())
        GTEST_SKIP() << "this machine could hold the image";
    testing_support::TemporaryFolder folder;
    const std::string input = folder.path() + "/huge.tif", output = folder.path() + "/out.tif";
    TIFF *tif = TIFFOpen(input.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 32767);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 32767);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<uint8_t> row(32767 * 16, 0);
    ASSERT_GT(TIFFWriteRawStrip(tif, 0, row.data(), tmsize_t(row.size())), 0);
    TIFFClose(tif);

    const testing_support::CommandResult run =
        testing_support::RunCommand(std::string(VEXOLITE_CLI_PATH) + " apply " + input + " -o " + output + " 2>&1");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("huge.tif: not enough memory to filter the image: 32767 x 32767 pixels need about"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(output));
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 400 * 1024) << "kilobytes at the peak of the run";
}

}  // namespace
