// The capability rules, FBO support, vendor codes, the default drawing setting, pixel-format
// selection and the log's names: pure functions, no context needed.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <vector>

#include "gl/capabilities.h"
#include "gl/drawing_settings.h"
#include "gl/gl_errors.h"
#include "gl/pixel_format.h"

namespace {

// Sets every version flag whose number is at or below highest and leaves the rest false, so
// Versions(2.1) turns on 1.1 through 2.1 and leaves 3.0 and later off; every extension flag stays
// false from the value-initialised state.
GlewContextState Versions(double highest) {
    GlewContextState s{};
    s.version11 = highest >= 1.1;
    // The 1.2 and 1.2.1 flags share one threshold, so a state can never have one without the
    // other.
    s.version12 = s.version121 = highest >= 1.2;
    s.version13 = highest >= 1.3;
    s.version14 = highest >= 1.4;
    s.version15 = highest >= 1.5;
    s.version20 = highest >= 2.0;
    s.version21 = highest >= 2.1;
    s.version30 = highest >= 3.0;
    s.version31 = highest >= 3.1;
    s.version32 = highest >= 3.2;
    s.version33 = highest >= 3.3;
    s.version40 = highest >= 4.0;
    return s;
}

// Takes the state by value, so the state passed in keeps its extension flag off and only the
// returned copy gains non-power-of-two textures.
GlewContextState WithNpot(GlewContextState s) {
    s.arbTextureNonPowerOfTwo = true;
    return s;
}

// Each row gives the inputs and the four expected answers; the shader rule is called with the
// setting and acceleration only, so GL state can never change its answer.
TEST(GLCapabilityRules, PredicatesFollowSettingAccelerationAndVersion) {
    struct Case {
        uint32_t setting;
        bool gpu;
        GlewContextState gl;
        bool shader, vbo, pbo, mipmaps;
    };
    // These states add one extension on top of a version threshold, to show that an extension can
    // turn a feature on below its version: Versions(1.4) expects no VBOs, while gl14vbo expects
    // them.
    GlewContextState gl14vbo = Versions(1.4);
    gl14vbo.arbVertexBufferObject = true;
    GlewContextState gl20pbo = Versions(2.0);
    gl20pbo.arbPixelBufferObject = true;
    GlewContextState gl15fbo = Versions(1.5);
    gl15fbo.arbFramebufferObject = true;
    // Compare neighbouring rows: speed at 2.1 gets no mipmaps, but speed at 1.5 with the
    // framebuffer extension does; quality at 2.0 gets no PBOs until the pixel-buffer extension is
    // added.
    const Case cases[] = {
        {OPTIMIZE_FOR_QUALITY, true, Versions(3.0), true, true, true, true},
        {OPTIMIZE_FOR_SPEED, true, Versions(2.1), true, true, true, false},
        {OPTIMIZE_FOR_COMPATIBILITY, true, Versions(4.0), false, false, false, false},
        {OPTIMIZE_NONE, true, Versions(4.0), false, false, false, false},
        {OPTIMIZE_FOR_QUALITY, false, Versions(4.0), false, false, false, false},
        {OPTIMIZE_FOR_QUALITY, true, Versions(1.4), true, false, false, false},
        {OPTIMIZE_FOR_QUALITY, true, gl14vbo, true, true, false, false},
        {OPTIMIZE_FOR_QUALITY, true, Versions(2.0), true, true, false, false},
        {OPTIMIZE_FOR_QUALITY, true, gl20pbo, true, true, true, false},
        {OPTIMIZE_FOR_SPEED, true, gl15fbo, true, true, false, true},
    };
    // The row index is streamed into each failure, so a mismatch names the row that produced it.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(UseShaderProgramFor(c.setting, c.gpu), c.shader) << i;
        EXPECT_EQ(UseVertexBufferObjectsFor(c.setting, c.gpu, c.gl), c.vbo) << i;
        EXPECT_EQ(UsePixelBufferObjectsFor(c.setting, c.gpu, c.gl), c.pbo) << i;
        EXPECT_EQ(UseMipMappedTexturesFor(c.setting, c.gpu, c.gl), c.mipmaps) << i;
    }
}

// The answer depends on four inputs at once: the vendor, the version, the non-power-of-two
// extension, and the setting and acceleration.
TEST(GLCapabilityRules, PowerOfTwoTexturesByVersionVendorAndExtension) {
    struct Case {
        uint32_t setting;
        bool gpu;
        GlewContextState gl;
        int32_t vendor;
        bool powerOfTwo;
    };
    // With quality and acceleration, ATI at 2.0 needs no power-of-two sizes and NVIDIA at 2.0
    // needs the extension, while ATI at 1.3 needs them even with the extension; compatibility, or
    // no acceleration, forces power-of-two sizes even at 4.0 with the extension.
    const Case cases[] = {
        {OPTIMIZE_FOR_QUALITY, true, Versions(2.0), VENDOR_ATI, false},
        {OPTIMIZE_FOR_QUALITY, true, Versions(2.0), VENDOR_NVIDIA, true},
        {OPTIMIZE_FOR_QUALITY, true, WithNpot(Versions(2.0)), VENDOR_NVIDIA, false},
        {OPTIMIZE_FOR_QUALITY, true, Versions(1.5), VENDOR_INTEL, true},
        {OPTIMIZE_FOR_QUALITY, true, WithNpot(Versions(1.4)), VENDOR_INTEL, false},
        {OPTIMIZE_FOR_QUALITY, true, WithNpot(Versions(1.3)), VENDOR_ATI, true},
        {OPTIMIZE_FOR_COMPATIBILITY, true, WithNpot(Versions(4.0)), VENDOR_ATI, true},
        {OPTIMIZE_FOR_SPEED, false, WithNpot(Versions(4.0)), VENDOR_ATI, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(MustUsePowerOfTwoSizedTexturesFor(c.setting, c.gpu, c.gl, c.vendor), c.powerOfTwo) << i;
    }
}

// reportedSamples stands in for the value the driver would give, so the decision can be tested
// without a context; the expected result is a whole FBOSupportDecision.
TEST(GLCapabilityRules, FramebufferSupportAndMultisampling) {
    struct Case {
        uint32_t setting;
        bool gpu;
        GlewContextState gl;
        int32_t reportedSamples;
        FBOSupportDecision expected;
    };
    // gl31ms and plain 3.1 differ only in the multisample-texture extension, which decides between
    // texture and renderbuffer multisampling at 4 samples.
    GlewContextState gl31ms = Versions(3.1);
    gl31ms.arbTextureMultisample = true;
    GlewContextState gl21fbo = Versions(2.1);
    gl21fbo.arbFramebufferObject = true;
    // A reported count of 1 gives no multisampling and maxSamples 0, and the speed setting drops
    // multisampling even when 8 samples are reported.
    const Case cases[] = {
        {OPTIMIZE_FOR_QUALITY, true, Versions(3.2), 8, {true, MULTISAMPLE_TEXTURE, 8}},
        {OPTIMIZE_FOR_SPEED, true, Versions(3.2), 8, {true, MULTISAMPLE_NONE, 0}},
        {OPTIMIZE_FOR_QUALITY, true, gl31ms, 4, {true, MULTISAMPLE_TEXTURE, 4}},
        {OPTIMIZE_FOR_QUALITY, true, Versions(3.1), 4, {true, MULTISAMPLE_RENDERBUFFER, 4}},
        {OPTIMIZE_FOR_QUALITY, true, Versions(3.0), 1, {true, MULTISAMPLE_NONE, 0}},
        // Without 3.0 or the multisample extension GL_MAX_SAMPLES is not consulted.
        {OPTIMIZE_FOR_QUALITY, true, gl21fbo, 4, {true, MULTISAMPLE_NONE, 0}},
        {OPTIMIZE_FOR_QUALITY, true, Versions(2.1), 4, {false, MULTISAMPLE_NONE, 0}},
        {OPTIMIZE_FOR_COMPATIBILITY, true, Versions(4.0), 8, {false, MULTISAMPLE_NONE, 0}},
        {OPTIMIZE_NONE, true, Versions(4.0), 8, {false, MULTISAMPLE_NONE, 0}},
        {OPTIMIZE_FOR_QUALITY, false, Versions(4.0), 8, {false, MULTISAMPLE_NONE, 0}},
    };
    // The fields are compared one by one, so a failure names the field as well as the row.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const FBOSupportDecision got = DecideFBOSupport(c.setting, c.gpu, c.gl, c.reportedSamples);
        EXPECT_EQ(got.useFrameBufferObjects, c.expected.useFrameBufferObjects) << i;
        EXPECT_EQ(got.multisampleMode, c.expected.multisampleMode) << i;
        EXPECT_EQ(got.maxSamples, c.expected.maxSamples) << i;
    }
}

// The vendor string is upper-cased before the search, so mixed-case names such as "Mesa Project"
// still match; "Mesa/X.org" still falls through to VENDOR_OTHER.
TEST(GLCapabilityRules, VendorCodesSearchTheUpperCasedVendorInOrder) {
    // A null vendor string gives a code of its own rather than being searched.
    EXPECT_EQ(VendorCodeOf(nullptr), VENDOR_UNAVAILABLE);
    EXPECT_EQ(VendorCodeOf("ATI Technologies Inc."), VENDOR_ATI);
    EXPECT_EQ(VendorCodeOf("NVIDIA Corporation"), VENDOR_NVIDIA);
    EXPECT_EQ(VendorCodeOf("Intel Open Source Technology Center"), VENDOR_INTEL);
    EXPECT_EQ(VendorCodeOf("Microsoft Corporation"), VENDOR_MICROSOFT);
    EXPECT_EQ(VendorCodeOf("Mesa Project"), VENDOR_MESA);
    EXPECT_EQ(VendorCodeOf("VMware, Inc."), VENDOR_VMWARE);
    EXPECT_EQ(VendorCodeOf("Asus Graphics"), VENDOR_ASUS);
    EXPECT_EQ(VendorCodeOf("Mesa/X.org"), VENDOR_OTHER);
    // When several names occur in one string, the first in search order wins.
    EXPECT_EQ(VendorCodeOf("Intel via ATI Bridge"), VENDOR_ATI);  // ATI is searched first
}

// The machine fields are given by position; the expected setting can change with the renderer
// string alone, for example GTX 1080 gives quality but 8600 GT gives speed for the same vendor.
TEST(GLCapabilityRules, DefaultDrawingSettingForTheMachine) {
    struct Case {
        MachineOpenGLDescription machine;
        uint32_t expected;
    };
    // The first two rows differ only in their second flag, which alone separates "not configured"
    // from OPTIMIZE_NONE.
    const Case cases[] = {
        {{false, true, nullptr, nullptr, false, false}, OPTIMIZE_NOT_CONFIGURED},
        {{false, false, nullptr, nullptr, false, false}, OPTIMIZE_NONE},
        {{true, false, "NVIDIA Corporation", "GeForce", true, true}, OPTIMIZE_NONE},
        {{true, true, "NVIDIA Corporation", "GeForce GTX 1080/PCIe/SSE2", true, true}, OPTIMIZE_FOR_QUALITY},
        {{true, true, "NVIDIA Corporation", "GeForce 8600 GT/PCI/SSE2", true, true}, OPTIMIZE_FOR_SPEED},
        {{true, true, "ATI Technologies Inc.", "Radeon X1950 Series", true, true}, OPTIMIZE_FOR_COMPATIBILITY},
        {{true, true, "ATI Technologies Inc.", "Radeon HD 5870", true, true}, OPTIMIZE_FOR_QUALITY},
        {{true, true, "Intel", "GMA 950", false, false}, OPTIMIZE_NONE},
        {{true, true, "Intel", "GMA X3100", true, false}, OPTIMIZE_FOR_COMPATIBILITY},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(DefaultDrawingSetting(cases[i].machine), cases[i].expected) << i;
}

// PFD_SUPPORT_OPENGL is always added, so every test format is an OpenGL one; colour and alpha
// depths default to 32 and 8.
PixelFormatDescriptor Format(uint32_t flags, uint8_t colorBits = 32, uint8_t alphaBits = 8) {
    PixelFormatDescriptor format;
    format.flags = flags | PFD_SUPPORT_OPENGL;
    format.colorBits = colorBits;
    format.alphaBits = alphaBits;
    return format;
}

// Flag sets for a double-buffered window format and for the single-buffered software bitmap
// format.
constexpr uint32_t kHardware = PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER;
constexpr uint32_t kSoftware = PFD_GENERIC_FORMAT | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI;

TEST(GLPixelFormatSelection, HardwareWindowFormatWinsUnlessSoftwareIsForced) {
    const std::vector<PixelFormatDescriptor> formats = {
        Format(kSoftware | PFD_DOUBLEBUFFER),  // 1: double-buffered: not the bitmap format
        Format(kSoftware),                     // 2: the software bitmap format
        Format(kHardware, 24, 0),              // 3: no alpha
        Format(kHardware | PFD_NEED_PALETTE),  // 4: palette
        Format(kHardware),                     // 5: the hardware format
        Format(kHardware),                     // 6: a later one
    };
    // ChoosePixelFormat returns a 1-based index into the list, copies the chosen descriptor out,
    // and sets gpu from which kind of format won.
    PixelFormatDescriptor chosen;
    bool gpu = false;
    // Formats 3 and 4 are passed over, and the identical format 6 loses to the earlier format 5.
    EXPECT_EQ(ChoosePixelFormat(formats, false, &chosen, &gpu), 5);
    EXPECT_TRUE(gpu);
    EXPECT_EQ(ChoosePixelFormat(formats, true, &chosen, &gpu), 2);  // drawing setting 4
    EXPECT_FALSE(gpu);
    EXPECT_EQ(chosen.flags, formats[1].flags);
}

// None of these is a hardware window format, so the software bitmap format is the only match.
TEST(GLPixelFormatSelection, GenericOnlyDevicesGetTheBitmapFormat) {
    const std::vector<PixelFormatDescriptor> formats = {
        Format(kHardware | PFD_GENERIC_FORMAT),            // an unaccelerated window format
        Format(kHardware | PFD_GENERIC_ACCELERATED),       // generic accelerated: not hardware
        Format(kSoftware | PFD_GENERIC_ACCELERATED),       // nor software
        Format(kSoftware),
    };
    PixelFormatDescriptor chosen;
    bool gpu = true;
    EXPECT_EQ(ChoosePixelFormat(formats, false, &chosen, &gpu), 4);
    EXPECT_FALSE(gpu);
    // A lone 16-bit window format matches nothing, and 0 means no format was found.
    EXPECT_EQ(ChoosePixelFormat({Format(kHardware, 16)}, false, &chosen, &gpu), 0);
}

// Codes with no name keep their number in the text: the error text has bare hex digits, and the
// data-type name adds 0x.
TEST(GLLogNames, ErrorTextsAndFormatNames) {
    EXPECT_EQ(OpenGLErrorText(0), "Success");
    EXPECT_EQ(OpenGLErrorText(GL_INVALID_VALUE), "An invalid value was specified");
    EXPECT_EQ(OpenGLErrorText(GL_OUT_OF_MEMORY), "OpenGL memory is exhausted");
    EXPECT_EQ(OpenGLErrorText(0x506), "Unrecognized OpenGL Error 506");
    EXPECT_EQ(GLDataTypeName(GL_BYTE), "GL_BYTE");
    EXPECT_EQ(GLDataTypeName(GL_HALF_FLOAT), "GL_HALF_FLOAT");
    EXPECT_EQ(GLDataTypeName(0x140C), "Unrecognized: 0x140C");
    EXPECT_STREQ(GLInternalFormatName(GL_RGBA), "GL_RGBA");
    EXPECT_STREQ(GLInternalFormatName(GL_ALPHA4), "GL_ALPHA4");
    EXPECT_STREQ(GLInternalFormatName(GL_FLOAT_RGBA16_NV), "GL_FLOAT_RGBA16_NV");
    EXPECT_STREQ(GLInternalFormatName(0x1234), "Unrecognized");
    EXPECT_STREQ(DrawingSettingName(OPTIMIZE_NONE), "OPTIMIZE_NONE");
    EXPECT_STREQ(DrawingSettingName(7), "Unrecognized Setting");
}

}  // namespace
