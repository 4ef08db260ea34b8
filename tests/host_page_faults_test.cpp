// The host kit and the filter fault a large fresh buffer's pages in on another thread while
// their owner goes on: whatever the owner wrote before or meanwhile must survive.
#include <gtest/gtest.h>

#include <cstring>

#include "hostkit/byte_buffer.h"
#include "hostkit/host_document.h"
#include "platform/page_population.h"

namespace {

template <typename Faults>
class PageFaultWorker : public ::testing::Test {};
using BothSides = ::testing::Types<hostkit::BackgroundPageFaults, BackgroundPageFaults>;
TYPED_TEST_SUITE(PageFaultWorker, BothSides);

TYPED_TEST(PageFaultWorker, WritesBeforeAndMeanwhileSurvive) {
    constexpr size_t kBytes = size_t(40) << 20;  // large enough to get a thread
    constexpr size_t kPage = 4096;
    hostkit::PixelBytes buffer;
    buffer.resize(kBytes);
    std::memset(buffer.data(), 0x5A, kBytes / 8);  // the first eighth before the worker starts
    TypeParam faults;
    faults.Start(buffer.data(), buffer.size());
    for (size_t at = kBytes / 8; at < kBytes; at += kPage) buffer[at] = uint8_t(at / kPage) | 1;
    faults.Finish();
    for (size_t at = 0; at < kBytes / 8; at += 997) ASSERT_EQ(buffer[at], 0x5A) << at;
    for (size_t at = kBytes / 8; at < kBytes; at += kPage) ASSERT_EQ(buffer[at], uint8_t(at / kPage) | 1) << at;
}

}  // namespace
