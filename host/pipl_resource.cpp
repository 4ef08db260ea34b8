// The plug-in property list: what the filter is called, where its entry point is, and which
// image modes it accepts. Each property: vendor, key, id 0, data length, data padded to 4 bytes.
#include "host/plugin_resources.h"
#include "host/resource_builder.h"

namespace {

constexpr size_t kPiplCapacity = 512;

template <typename Fill>
constexpr void Property(ResourceBuilder<kPiplCapacity> &pipl, std::string_view key, Fill fill) {
    pipl.Code("8BIM");
    pipl.Code(key);
    pipl.Word32(0);
    const size_t lengthAt = pipl.size;
    pipl.Word32(0);
    const size_t start = pipl.size;
    fill(pipl);
    const uint32_t length = uint32_t(pipl.size - start);
    for (int i = 0; i < 4; ++i) pipl.bytes[lengthAt + i] = uint8_t(length >> (8 * i));
    while ((pipl.size - start) % 4 != 0) pipl.Byte(0);  // data padded to whole words
}

constexpr ResourceBuilder<kPiplCapacity> BuildPipl() {
    using B = ResourceBuilder<kPiplCapacity>;
    B pipl;
    pipl.Word16(1);   // resource header
    pipl.Word32(0);   // version
    pipl.Word32(11);  // property count
    Property(pipl, "kind", [](B &b) { b.Code("8BFM"); });
    Property(pipl, "name", [](B &b) { b.PascalString("Vexolite Pro 3..."); });
    Property(pipl, "catg", [](B &b) { b.PascalString("Norvane Software"); });
    Property(pipl, "vers", [](B &b) { b.Word32(0x00040000); });
    Property(pipl, "8664", [](B &b) { b.CString("PluginMain"); });
    Property(pipl, "mode", [](B &b) {
        b.Byte(0x50);  // grayscale and RGB
        b.Byte(0x00);
    });
    Property(pipl, "hstm", [](B &b) {
        b.Word32(0);
        b.Code("KXA1");
        b.Code("KXA1");
        b.Word16(uint16_t(kPiplResourceId));
        b.CString(kPluginScope);
    });
    Property(pipl, "enbl", [](B &b) {
        b.CString("in (PSHOP_ImageMode, RGBMode, GrayScaleMode, RGB48Mode, Gray16Mode, RGB96Mode, "
                  "Gray32Mode)");
    });
    Property(pipl, "ms32", [](B &b) {
        b.Word32(32767);
        b.Word32(32767);
    });
    Property(pipl, "flly", [](B &b) {
        b.Byte(0x80);
        b.Byte(0);
        b.Byte(0);
        b.Byte(0);
    });
    Property(pipl, "fici", [](B &b) {
        for (int filterCase = 0; filterCase < 7; ++filterCase) {
            b.Byte(1);     // input: straight data
            b.Byte(1);     // output: straight data
            b.Byte(0x0D);  // don't copy source, filter layer mask, write outside selection
            b.Byte(0);
        }
    });
    return pipl;
}

constexpr auto kPiplBuilder = BuildPipl();

}  // namespace

// Exported under plain names so that hosts find them with dlsym.
extern "C" {
__attribute__((visibility("default"))) extern const std::array<uint8_t, kPiplBuilder.size>
    PluginPIPL = TrimResource<kPiplBuilder.size>(kPiplBuilder);
__attribute__((visibility("default"))) extern const uint32_t PluginPIPLSize = kPiplBuilder.size;
}

std::span<const uint8_t> PiplResource() { return {PluginPIPL.data(), PluginPIPL.size()}; }
