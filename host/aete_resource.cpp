// The scripting terminology: one suite with the filter's event and its fifteen recordable
// parameters. Words are little-endian, four-character codes stored byte-reversed (as their
// little-endian 32-bit value), strings length-prefixed without padding.
#include "host/plugin_resources.h"
#include "host/resource_builder.h"

namespace {

constexpr size_t kAeteCapacity = 2048;

struct AeteParameter {
    std::string_view name;
    std::string_view key;
    std::string_view type;
    std::string_view description;
};

// The order in which hosts list the parameters.
constexpr AeteParameter kAeteParameters[] = {
    {"output spikes only", "opsO", "bool", "Vexolite output spikes only"},
    {"quantity", "qntY", "doub", "Vexolite quantity"},
    {"intensity", "Intn", "doub", "Vexolite intensity"},
    {"length", "Lngt", "doub", "Vexolite length"},
    {"angle", "Angl", "doub", "Vexolite angle"},
    {"number of points", "numP", "long", "Vexolite number of points"},
    {"spike sharpness", "spsH", "doub", "Vexolite spike sharpness"},
    {"spike spread", "spsP", "doub", "Vexolite spike spread"},
    {"saturation", "Strt", "doub", "Vexolite color saturation"},
    {"hue", "H   ", "doub", "Vexolite color hue"},
    {"rainbow intensity", "rbwI", "doub", "Vexolite rainbow intensity"},
    {"rainbow frequency", "rbwF", "doub", "Vexolite rainbow frequency"},
    {"secondary spike intensity", "sspI", "doub", "Vexolite secondary spike intensity"},
    {"soft flare brightness", "sflB", "doub", "Vexolite soft flare brightness"},
    {"ring flare brightness", "rflB", "doub", "Vexolite ring flare brightness"},
};

constexpr ResourceBuilder<kAeteCapacity> BuildAete() {
    ResourceBuilder<kAeteCapacity> aete;
    aete.Word16(1);  // resource header
    aete.Byte(1);    // version 1.0
    aete.Byte(0);
    aete.Word16(0);  // language
    aete.Word16(0);  // script
    aete.Word16(1);  // suites

    aete.PascalString("Norvane Software");
    aete.PascalString("Norvane Software");
    aete.Code("KXA1");
    aete.Word16(1);  // level
    aete.Word16(1);  // version
    aete.Word16(1);  // events

    aete.PascalString("Vexolite Pro 3");
    aete.PascalString("Vexolite Pro 3 filter plug-in");
    aete.Code("KXA1");  // class
    aete.Code("KXA1");  // id
    aete.Code("null");  // reply type
    aete.PascalString("");
    aete.Word16(0);
    aete.Code("#ImR");  // direct parameter: image reference
    aete.PascalString("");
    aete.Word16(0xB000);
    aete.Word16(uint16_t(std::size(kAeteParameters)));
    for (const AeteParameter &parameter : kAeteParameters) {
        aete.PascalString(parameter.name);
        aete.Code(parameter.key);
        aete.Code(parameter.type);
        aete.PascalString(parameter.description);
        aete.Word16(0);  // flags
    }
    aete.Word16(0);  // classes
    aete.Word16(0);  // comparison operators
    aete.Word16(0);  // enumerations
    return aete;
}

constexpr auto kAeteBuilder = BuildAete();

}  // namespace

extern "C" {
__attribute__((visibility("default"))) extern const std::array<uint8_t, kAeteBuilder.size>
    PluginAETE = TrimResource<kAeteBuilder.size>(kAeteBuilder);
__attribute__((visibility("default"))) extern const uint32_t PluginAETESize = kAeteBuilder.size;
}

std::span<const uint8_t> AeteResource() { return {PluginAETE.data(), PluginAETE.size()}; }
