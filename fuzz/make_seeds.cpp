// Writes the seed corpora of the fuzz targets into FOLDER/NAME/ with our own writers: small
// images of every layout the readers take, an action file, a host state file, parameter and UI
// settings files, a registry store, profiles, option values and descriptors.
//   fuzz_make_seeds FOLDER
#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "action_file.h"
#include "files/image_files.h"
#include "hostkit/host_session.h"
#include "params/parameter_files.h"
#include "params/ui_settings.h"

namespace fs = std::filesystem;

namespace {

// Root folder of every seed, set from the command line in main before Images and Settings run;
// Seed joins target and file names onto it.
fs::path gRoot;

// Creates FOLDER/target on every call, so a writer can open the returned path straight away; it
// only builds the path and never creates the file itself.
std::string Seed(const std::string &target, const std::string &name) {
    fs::create_directories(gRoot / target);
    return (gRoot / target / name).string();
}

// Writes the text in binary mode, so no newline is translated; the temporary stream closes at the
// end of the statement, which flushes the file.
void Text(const std::string &target, const std::string &name, const std::string &text) {
    std::ofstream(Seed(target, name), std::ios::binary) << text;
}

// Uses the two-call Little CMS pattern: the first call, with no buffer, only reports the size and
// the second fills the buffer. The profile is closed here, so a caller must not use the handle
// after passing it in.
std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Six layouts times four formats give 24 seeds of 12 x 9 pixels, named like png_reader/rgba8.png.
void Images() {
    const struct {
        int16_t mode;
        bool alpha;
        const char *name;
    } layouts[] = {{plugInModeGrayScale, false, "gray8"}, {plugInModeRGBColor, true, "rgba8"}, {plugInModeRGBColor, false, "rgb8"},
                   {plugInModeGray16, false, "gray16"}, {plugInModeRGB48, false, "rgb16"},
                   {plugInModeRGB96, false, "rgbf"}};
    const char *formats[][2] = {{"tiff_reader", ".tif"}, {"png_reader", ".png"}, {"fits_reader", ".fits"},
                                {"jpeg_reader", ".jpg"}};
    for (const auto &layout : layouts) {
        hostkit::Document doc = hostkit::MakeDocument(layout.mode, 12, 9, layout.alpha);
        // Fills the buffer with a varied byte pattern that stays below 251, e.g. byte 7 gets 7 *
        // 37 = 259, and 259 mod 251 = 8.
        for (size_t i = 0; i < doc.pixels.size(); ++i) doc.pixels[i] = uint8_t(i * 37 % 251);
        // For float samples the byte pattern is replaced four bytes at a time, so each sample
        // holds i % 97 / 97, e.g. i = 100 gives 3/97, rather than whatever float the pattern
        // spells.
        if (layout.mode == plugInModeRGB96)
            for (size_t i = 0; i + 4 <= doc.pixels.size(); i += 4) {
                const float value = float(i % 97) / 97.0f;
                std::memcpy(doc.pixels.data() + i, &value, 4);
            }
        // Only the 16-bit RGB layout gets an embedded sRGB profile, so the readers' profile path
        // has seeds too.
        if (layout.mode == plugInModeRGB48) doc.iccProfile = ProfileBytes(cmsCreate_sRGBProfile());
        // The error text is not checked, so a layout that one writer refuses does not stop the
        // other formats or layouts.
        for (const auto &format : formats) {
            std::string error;
            WriteImageFile(Seed(format[0], std::string(layout.name) + format[1]), doc, error);
        }
    }
}

// Every seed that is not an image: action files, host state, option values, parameter and UI
// settings files, registry store, profiles and descriptor items.
void Settings() {
    hostkit::ScriptDescriptor action = {
        {0x496E746E /*Intn*/, hostkit::kDescriptorUnitFloat, 0x23507263 /*#Prc*/, 0, 50},
        {0x6E756D50 /*numP*/, hostkit::kDescriptorInteger, 0, 6, 0},
        {0x52626F77, hostkit::kDescriptorBoolean, 0, 1, 0},
        {0x456E6D20, hostkit::kDescriptorEnumerated, 0x54797065, 2, 0},
        {0x416E676C, hostkit::kDescriptorFloat, 0, 0, 12.5},
    };
    // One item for each of the five descriptor types, plus an empty action file for the no-items
    // case.
    Text("action_file", "action.json", ActionText(action));
    Text("action_file", "empty.json", ActionText({}));

    // A persistent registry entry with eight values, and the action above kept as the last
    // descriptor.
    hostkit::HostState state;
    state.registry["b5c3f1a0-vexolite"].values[0x50426C6B] = {0, 0, 0, 7, 1, 2, 3, 4};
    state.registry["b5c3f1a0-vexolite"].persistent = true;
    state.lastDescriptor = action;
    std::string error;
    state.SaveToFile(Seed("host_state", "state"), error);

    // File names come from std::hash mod 100000, so two texts that collide would share a file. The
    // texts cover a float, a negative exponent, the largest 32-bit integer and rectangles with
    // four and three fields; the cli_values target tries each one both ways.
    for (const char *text : {"intensity=80", "angle=12.5", "numP=6", "x=-1e-3", "10,20,30,40", "0,0,1,1",
                             "1,2,3", "2147483647,0,1,1"})
        Text("cli_values", std::string("v") + std::to_string(std::hash<std::string>{}(text) % 100000), text);

    WriteParameterFile(Seed("parameter_files", "settings.vxs"), kDefaultSettings);
    ParameterSet old = kDefaultSettings;
    old.build = 5;  // an older version, converted on reading
    WriteParameterFile(Seed("parameter_files", "older.vxs"), old);
    // The older.vxs seed differs from settings.vxs only in its build number.
    WriteUISettingsFile(Seed("ui_settings", "UISettings.bin"), kDefaultUISettings);

    // Two sections: an escaped quote and backslash inside a string value, and keys the
    // registry_store target reads.
    Text("registry_store", "user.reg",
         "[Software\\Norvane\\VexolitePro3]\n\"ColorScheme\"=dword:00000001\n\"Probe\"=\"hello\"\n"
         "[Fuzz]\n\"Probe\"=\"a \\\" and \\\\\"\n\"OpenGLOptimizationSetting\"=dword:00000002\n");

    // An RGB, a Lab and a gray profile with a 2.2 gamma curve, each written raw as p0.icc to
    // p2.icc.
    const std::vector<uint8_t> profiles[] = {ProfileBytes(cmsCreate_sRGBProfile()),
                                             ProfileBytes(cmsCreateLab4Profile(nullptr)),
                                             ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), cmsBuildGamma(nullptr, 2.2)))};
    for (size_t i = 0; i < std::size(profiles); ++i)
        std::ofstream(Seed("icc_profile", "p" + std::to_string(i) + ".icc"), std::ios::binary)
            .write(reinterpret_cast<const char *>(profiles[i].data()), std::streamsize(profiles[i].size()));

    // Descriptor items of 21 bytes: key choice, raw key, type choice, unit, integer, number.
    std::string items;
    // Sixteen items of 21 bytes, 336 bytes in all, matching the script_descriptor target's layout.
    // Byte 0 stays below 240, so each item picks a key from the filter's table. Key 7, for
    // example, gives type choice 2, integer 21 and number 10.5.
    for (uint8_t key = 0; key < 16; ++key) {
        uint8_t item[21] = {key, 0, 0, 0, 0, uint8_t(key % 5)};
        const int32_t integer = key * 3;
        const double number = key * 1.5;
        std::memcpy(item + 10, &integer, 4);
        std::memcpy(item + 13, &number, 8);
        items.append(reinterpret_cast<const char *>(item), sizeof item);
    }
    Text("script_descriptor", "all-keys", items);
}

}  // namespace

// Needs exactly one argument and returns 2 otherwise; the folder is created as needed and existing
// seeds are overwritten.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
        return 2;
    }
    gRoot = argv[1];
    Images();
    Settings();
    return 0;
}
