// The host kit's reading of a module's terminology: the module's own AETE gives the event and
// its fifteen parameters, and every cut-short copy is refused rather than read past its end.
#include <gtest/gtest.h>

#include "host/plugin_resources.h"
#include "hostkit/script_descriptor.h"
#include "hostkit/script_terminology.h"

namespace {

TEST(ScriptTerminologyTest, ReadsTheEventAndRefusesEveryTruncation) {
    const std::vector<uint8_t> aete(AeteResource().begin(), AeteResource().end());
    hostkit::ScriptTerminology terminology;
    ASSERT_TRUE(hostkit::ParseAete(aete, terminology));
    EXPECT_EQ(terminology.suiteName, "Norvane Software");
    ASSERT_EQ(terminology.events.size(), 1u);
    const hostkit::TerminologyEvent &event = terminology.events[0];
    EXPECT_EQ(event.name, "Vexolite Pro 3");
    EXPECT_EQ(hostkit::FourCharText(event.id), "KXA1");
    ASSERT_EQ(event.parameters.size(), 15u);
    EXPECT_EQ(event.parameters[5].name, "number of points");
    EXPECT_EQ(hostkit::FourCharText(event.parameters[5].key), "numP");
    EXPECT_EQ(hostkit::FourCharText(event.parameters[5].type), "long");
    EXPECT_EQ(event.parameters[14].description, "Vexolite ring flare brightness");

    // The last six bytes are the three empty lists after the event, which the reader skips.
    for (size_t size = 0; size + 6 < aete.size(); ++size)
        EXPECT_FALSE(hostkit::ParseAete({aete.begin(), aete.begin() + long(size)}, terminology)) << size;
}

}  // namespace
