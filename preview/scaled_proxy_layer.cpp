// One preview frame: host image textures at the zoom, effects, checkerboard, frames, gamma,
// presentation.
#include "preview/scaled_proxy_layer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "color/color_management.h"
#include "color/display_profile.h"
#include "image/gamma_tables.h"
#include "gl/capabilities.h"
#include "gl/drawing_settings.h"
#include "gl/gl_errors.h"
#include "gl/shader_programs.h"
#include "preview/display_curve.h"
#include "preview/effects_coverage.h"
#include "preview/host_proxy_image.h"
#include "preview/preview_effects.h"
#include "preview/rebuild_rules.h"
#include "preview/screen_stretch.h"
#include "preview/splash_image.h"
#include "preview/texture_set.h"
#include "runtime/debug_report.h"

// The theme's proxy background and focus-frame colours (the dialog's colour scheme replaces them).
namespace {
constexpr float kProxyBackground[3] = {0.25f, 0.25f, 0.25f};
constexpr float kFocusColor[3] = {0.0f, 0.0f, 0.0f};
constexpr float kFocusColor2[3] = {1.0f, 1.0f, 1.0f};
constexpr int32_t kProgressSteps = 29;
}  // namespace

struct ScaledProxyLayer {
    ProxyFrameSource source;
    HostProxyImage proxy;
    TextureSet hostSet, effectsSet, compositeSet, splashSet;
    bool splashMade = false;
    uint32_t checkerboard = 0;
    PreviewEffects effects;
    RenderingParameterSet last{};
    bool hasLast = false;
    bool hostStale = true, effectsStale = true, frameChanged = true;
    double displayGamma = kFallbackDisplayGamma;
    float proxyShaderGamma = 1.0f;
    bool gammaChanged = true;
    bool gammaProgram = false;
    bool cpuGamma = false;
    uint8_t gammaTable[256] = {};
    // The merge of host image and effects on the CPU (float framebuffers): a half float of the
    // host image's linear light (clamped to 0..1) to the light of its display code on the
    // display's power law (where the final render screens its effects), a half float of effect
    // light clamped to 0..1 (the final render adds it on that power law as it is), and that
    // light (in 2^20 steps) to the shown code.
    std::vector<float> powerLightOfHalf;
    std::vector<float> effectLightOfHalf;
    float powerLightOfCode[256] = {};  // the same for a display code of the host image
    std::vector<uint8_t> shownCode;
    bool frameGammaDone = false;  // the back buffer already holds display codes
    // The screen-only stretch, folded into the display tables; with it the display codes are
    // made on the CPU.
    bool stretching = false;
    bool statisticsKnown = false;
    ScreenStretch stretch;
    cmsHPROFILE displayProfile = nullptr;
    GammaTables displayGammaTables;
    OpenGLTextureFormat working;
    // The host image's textures: 16-bit linear where the setting asks for 16 bits, else 8-bit
    // sRGB-encoded (decoded to linear light by the GPU), else 8-bit linear.
    OpenGLTextureFormat hostFormat;
    HostProxyEncoding hostEncoding = HOSTPROXY_LINEAR8;
    // The format of the effects and composite framebuffers and their copies: half float where
    // the context renders it, so that light is added and screened without 8-bit steps.
    OpenGLTextureFormat framebufferFormat;
    bool linearLight = false;
    bool unclampedLight = false;  // effects added above full intensity (see the effects)
    bool powerOfTwo = true;
    bool useFBO = false;
    uint32_t effectsFBO = 0, effectsRBO = 0, renderFBO = 0, renderRBO = 0;
    // With the merge program the two framebuffers hold textures, which it samples.
    bool mergeProgram = false;
    // Without it an 8-bit host image keeps its display codes (a plain 8-bit texture) and is
    // composed in the back buffer; the CPU merge reads those codes. No composite framebuffer
    // then, so an 8-bit preview holds no more textures than one without half-float light.
    bool codesComposite = false;
    uint32_t effectsTexture = 0, renderTexture = 0;
    // The read-back merge's display codes go back to the GPU through this texture, a strip of
    // rows at a time: on the software rasteriser a texture upload and a quad cost a fraction of
    // glDrawPixels, and a strip a fraction of a whole frame's texture.
    uint32_t codesTexture = 0;
    int32_t codesSize[2] = {0, 0};
    int32_t effectsSize[2] = {0, 0}, renderSize[2] = {0, 0};
    // The multisampled effects framebuffer (when the drawing setting asks for multisampling):
    // effects are drawn into it and resolved into the effects framebuffer.
    int32_t multisampleMode = MULTISAMPLE_NONE;
    int32_t samples = 0;
    uint32_t multisampleFBO = 0, multisampleRBO = 0, multisampleTexture = 0;
    int32_t multisampleSize[2] = {0, 0};
    int32_t clientWidth = 0, clientHeight = 0;
    int32_t stepsDone = 0;
    TrackedBuffer readBack;  // composite pixels for the CPU gamma of the window path
    EffectsCoverage coverage;  // where the effects set holds anything
    const LightSourceTable *stars = nullptr;  // the current request's copy of the table
    LightSourceTable noStars;
};

namespace {

bool Stopped(ScaledProxyLayer *l) { return l->source.stops->proxyRendering.load(); }

void Advance(ScaledProxyLayer *l, int32_t steps) {
    l->stepsDone = std::min(kProgressSteps, l->stepsDone + steps);
    l->source.poster.Post(ProgressPost{l->stepsDone, kProgressSteps});
}
void AdvanceOne(void *context) { Advance(static_cast<ScaledProxyLayer *>(context), 1); }

// The display code of linear light (0..1): the display gamma, then the stretch when it is on.
double DisplayCode(const ScaledProxyLayer *l, double linear) {
    const double code = EncodeDisplayCurve(linear);
    return l->stretching ? StretchCode(l->stretch, code) : code;
}

constexpr int32_t kShownSteps = 1 << 20;

void BuildGammaTable(ScaledProxyLayer *l) {
    for (int v = 0; v < 256; ++v) l->gammaTable[v] = uint8_t(std::lround(255.0 * DisplayCode(l, v / 255.0)));
    if (!l->linearLight) return;
    l->powerLightOfHalf.resize(65536);
    l->effectLightOfHalf.resize(65536);
    l->shownCode.resize(size_t(kShownSteps));
    for (int v = 0; v < 256; ++v) l->powerLightOfCode[v] = float(std::pow(v / 255.0, l->displayGamma));
    for (int h = 0; h < 65536; ++h) {
        const float linear = HalfToFloat(uint16_t(h));
        const double clamped = linear > 0.0f ? std::min(1.0, double(linear)) : 0.0;  // NaN too
        l->powerLightOfHalf[size_t(h)] = float(std::pow(EncodeDisplayCurve(clamped), l->displayGamma));
        l->effectLightOfHalf[size_t(h)] = float(clamped);
    }
    for (int32_t i = 0; i < kShownSteps; ++i) {
        const double code = std::pow(i / double(kShownSteps - 1), 1.0 / l->displayGamma);
        l->shownCode[size_t(i)] = uint8_t(std::lround(255.0 * (l->stretching ? StretchCode(l->stretch, code) : code)));
    }
}

// The host image's encoding: 16 bits while stretching (a stretch multiplies the faint steps of
// a linear frame many times), else the one the drawing setting asks for.
void ChooseHostEncoding(ScaledProxyLayer *l, bool stretching) {
    OpenGLTextureFormat format = l->working;
    HostProxyEncoding encoding = IsSixteenBitFormat(l->working) ? HOSTPROXY_LINEAR16 : HOSTPROXY_LINEAR8;
    const OpenGLTextureFormat encoded8 = EncodedTextureFormat8();
    if (encoding == HOSTPROXY_LINEAR8 && stretching && l->linearLight) {
        format = l->framebufferFormat;
        encoding = HOSTPROXY_LINEAR16;
    } else if (encoding == HOSTPROXY_LINEAR8 && l->codesComposite) {
        encoding = HOSTPROXY_SRGB8;  // codes in the working 8-bit format, drawn as they are
    } else if (encoding == HOSTPROXY_LINEAR8 && encoded8.internalFormat) {
        format = encoded8;
        encoding = HOSTPROXY_SRGB8;
    }
    if (encoding == l->hostEncoding && format.internalFormat == l->hostFormat.internalFormat) return;
    l->hostFormat = format;
    l->hostEncoding = encoding;
    DestroyHostProxyImage(&l->proxy);
    // Tiles keep their textures while they fit: textures of the other format go.
    DestroyTextureSet(&l->hostSet);
    InitializeTextureSet(&l->hostSet, GL_LINEAR, GL_LINEAR);
    l->hostStale = true;
}

// Whether this frame composes the host image's display codes in the back buffer.
bool ComposesCodes(const ScaledProxyLayer *l) { return l->codesComposite && l->hostEncoding == HOSTPROXY_SRGB8; }

// Turns the screen-only stretch on or off; its statistics are measured once.
void SetScreenStretch(ScaledProxyLayer *l, bool on) {
    if (on == l->stretching) return;
    ChooseHostEncoding(l, on);
    if (on && !l->statisticsKnown) {
        // From the image's own codes at their full depth: a reduced 16-bit linear level loses a
        // linear sky's spread of a few steps and the stretch then clips the sky black. The codes
        // stand for the display's (the same for an sRGB or untagged image on an sRGB monitor).
        const Image *host = l->source.hostImage;
        if (!host) return;
        l->stretch = AutomaticStretch(ImageCodeStatistics(*host));
        l->statisticsKnown = true;
    }
    l->stretching = on;
    BuildGammaTable(l);
}

// The monitor's profile: colours are converted into it, and its codes decoded with the display
// curve (whatever the monitor's own tone curve: the frame encodes them with the same curve).
void UpdateDisplayGamma(ScaledProxyLayer *l, void *monitor) {
    double gamma = kFallbackDisplayGamma;
    l->displayProfile = GetDisplayProfileOfMonitor(MonitorHandle(monitor), &gamma);
    l->displayGamma = gamma > 0.0 ? gamma : kFallbackDisplayGamma;
    l->displayGammaTables = GammaTables{};
    l->displayGammaTables.decode16 = DisplayCurveDecodeToIntensity();
    BuildGammaTable(l);
}

// A framebuffer object with one colour attachment of the working format, grown as needed: a
// texture where `texture` is given (for a program to sample), else a render buffer.
bool PrepareFramebuffer(uint32_t *fbo, uint32_t *rbo, uint32_t *texture, int32_t width, int32_t height,
                        int32_t *allocatedWidth, int32_t *allocatedHeight, uint32_t format) {
    if (!*fbo) glGenFramebuffers(1, fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    if (width > *allocatedWidth || height > *allocatedHeight) {
        *allocatedWidth = std::max(*allocatedWidth, width);
        *allocatedHeight = std::max(*allocatedHeight, height);
        if (texture) {
            if (!*texture) glGenTextures(1, texture);
            glBindTexture(GL_TEXTURE_2D, *texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), *allocatedWidth, *allocatedHeight, 0, GL_RGBA, GL_FLOAT,
                         nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glBindTexture(GL_TEXTURE_2D, 0);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
        } else {
            if (!*rbo) glGenRenderbuffers(1, rbo);
            glBindRenderbuffer(GL_RENDERBUFFER, *rbo);
            glRenderbufferStorage(GL_RENDERBUFFER, format, *allocatedWidth, *allocatedHeight);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, *rbo);
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
        }
    }
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        REPORT_DEBUG(kTitleUnexpected, "Frame Buffer Object was incomplete. Status = 0x%X", status);
        return false;
    }
    return !REPORT_GL_ERROR(kTitleUnexpected, "AttachFBOForRenderingPreparation() - Failed to fully prepare FBO and attachments for output.");
}

bool AttachFBOForRenderingPreparation(ScaledProxyLayer *l, uint32_t *fbo, uint32_t *rbo, uint32_t *texture,
                                      int32_t *size) {
    return PrepareFramebuffer(fbo, rbo, l->mergeProgram ? texture : nullptr, l->clientWidth, l->clientHeight,
                              &size[0], &size[1], l->framebufferFormat.internalFormat);
}

// The multisampled attachment of the effects framebuffer: a multisample texture (mode 2) or
// render buffer (mode 1) of the working format, grown as needed. Left bound.
bool PrepareMultisampleFramebuffer(ScaledProxyLayer *l) {
    if (!l->multisampleFBO) glGenFramebuffers(1, &l->multisampleFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, l->multisampleFBO);
    const int32_t width = l->clientWidth, height = l->clientHeight;
    if (width > l->multisampleSize[0] || height > l->multisampleSize[1]) {
        l->multisampleSize[0] = std::max(l->multisampleSize[0], width);
        l->multisampleSize[1] = std::max(l->multisampleSize[1], height);
        if (l->multisampleMode == MULTISAMPLE_TEXTURE) {
            if (!l->multisampleTexture) glGenTextures(1, &l->multisampleTexture);
            glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, l->multisampleTexture);
            glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, l->samples, l->framebufferFormat.internalFormat,
                                    l->multisampleSize[0], l->multisampleSize[1], GL_TRUE);
            glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
            if (REPORT_GL_ERROR(kTitleUnexpected, "Failed to reallocate storage for the multisampling texture."))
                return false;
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE,
                                   l->multisampleTexture, 0);
        } else {
            if (!l->multisampleRBO) glGenRenderbuffers(1, &l->multisampleRBO);
            glBindRenderbuffer(GL_RENDERBUFFER, l->multisampleRBO);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, l->samples, l->framebufferFormat.internalFormat,
                                             l->multisampleSize[0], l->multisampleSize[1]);
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
            if (REPORT_GL_ERROR(kTitleUnexpected, "Failed to allocate storage for the multisampling render buffer."))
                return false;
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, l->multisampleRBO);
        }
    }
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        REPORT_DEBUG(kTitleUnexpected,
                     l->multisampleMode == MULTISAMPLE_TEXTURE
                         ? "Frame Buffer Object after texture attachment was incomplete. Status = 0x%X"
                         : "Frame Buffer Object after render buffer attachment was incomplete. Status = 0x%X",
                     status);
        return false;
    }
    return !REPORT_GL_ERROR(kTitleUnexpected, "AttachFBOForRenderingPreparation() - Failed to fully prepare FBO and attachments for output.");
}

// Resolves the multisampled effects into the effects framebuffer and leaves that bound.
bool ResolveMultisampledEffects(ScaledProxyLayer *l) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, l->multisampleFBO);
    if (REPORT_GL_ERROR(kTitleUnexpected, "Failed during binding of multisampling FBO to GL_READ_FRAMEBUFFER using glBindFramebuffer()."))
        return false;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, l->effectsFBO);
    if (REPORT_GL_ERROR(kTitleUnexpected, "Failed during binding of main FBO to GL_DRAW_FRAMEBUFFER using glBindFramebuffer()."))
        return false;
    glBlitFramebuffer(0, 0, l->clientWidth, l->clientHeight, 0, 0, l->clientWidth, l->clientHeight,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (REPORT_GL_ERROR(kTitleUnexpected, "Failed during resolution of multisampled texture using glBlitFramebuffer()."))
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, l->effectsFBO);
    if (REPORT_GL_ERROR(kTitleUnexpected, "Failed during binding of main FBO to GL_FRAMEBUFFER using glBindFramebuffer()."))
        return false;
    glBindRenderbuffer(GL_RENDERBUFFER, l->effectsRBO);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return !REPORT_GL_ERROR(kTitleUnexpected, "Failed during binding of main RBO to GL_RENDERBUFFER using glBindRenderbuffer().");
}

void BindBackBuffer(ScaledProxyLayer *l) { BindContextFramebuffer(*l->source.context); }

// Whether vertex and fragment colours are clamped to 0..1 (GL_FIXED_ONLY: in fixed-point
// buffers only, the default for fragments).
void ClampColors(GLenum vertex, GLenum fragment) {
    if (glClampColor) {
        glClampColor(GL_CLAMP_VERTEX_COLOR, vertex);
        glClampColor(GL_CLAMP_FRAGMENT_COLOR, fragment);
    } else if (glClampColorARB) {
        glClampColorARB(GL_CLAMP_VERTEX_COLOR_ARB, vertex);
        glClampColorARB(GL_CLAMP_FRAGMENT_COLOR_ARB, fragment);
    }
}

// Image coordinates: the displayed area's corner minus the scroll, scaled by the zoom.
void LoadScaledCoordinates(const ImageRect &area, const RenderingParameterSet &set) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(area.left - set.scrollPosition[0], area.top - set.scrollPosition[1], 0.0);
    glScaled(set.zoom / 100.0, set.zoom / 100.0, 1.0);
}

ImageRect VisibleImageRect(const ImageRect &area, const RenderingParameterSet &set, int64_t w, int64_t h) {
    const double z = set.zoom / 100.0;
    ImageRect r = {int32_t(std::floor(set.scrollPosition[0] / z)), int32_t(std::floor(set.scrollPosition[1] / z)),
                   int32_t(std::ceil((set.scrollPosition[0] + area.right - area.left) / z)),
                   int32_t(std::ceil((set.scrollPosition[1] + area.bottom - area.top) / z))};
    r.left = std::max(0, r.left);
    r.top = std::max(0, r.top);
    r.right = int32_t(std::min<int64_t>(r.right, w));
    r.bottom = int32_t(std::min<int64_t>(r.bottom, h));
    return r;
}

bool CreateHostImageTextureSet(ScaledProxyLayer *l, const RenderingParameterSet &set, const ImageRect &area) {
    const Image *host = l->source.hostImage;
    if (!CreateHostProxyImage(&l->proxy, host, l->displayProfile, l->hostEncoding, &l->source.stops->imageScaling))
        return false;
    const double z = set.zoom / 100.0;
    double sx = z, sy = z;
    Image level;
    if (!GetHostProxyImageInfo(&l->proxy, &level, &sx, &sy)) return false;
    // A level drawn one texel to one pixel (100 %, or a reduction at its own zoom) is sampled at
    // texel centres, where filtering changes nothing; unfiltered sampling is cheaper.
    const bool oneToOne = std::abs(z / sx - 1.0) < 1e-9 && std::abs(z / sy - 1.0) < 1e-9;
    l->hostSet.magFilter = z >= 1.95 || oneToOne ? GL_NEAREST : GL_LINEAR;
    l->hostSet.minFilter = oneToOne ? GL_NEAREST : GL_LINEAR;
    const ImageRect visible = VisibleImageRect(area, set, host->width, host->height);
    ImageRect r = {level.imageRect.left + int32_t(std::floor(visible.left * sx)) - 2,
                   level.imageRect.top + int32_t(std::floor(visible.top * sy)) - 2,
                   level.imageRect.left + int32_t(std::ceil(visible.right * sx)) + 2,
                   level.imageRect.top + int32_t(std::ceil(visible.bottom * sy)) + 2};
    r.left = std::max(r.left, level.imageRect.left);
    r.top = std::max(r.top, level.imageRect.top);
    r.right = std::min(r.right, level.imageRect.right);
    r.bottom = std::min(r.bottom, level.imageRect.bottom);
    if (r.right <= r.left || r.bottom <= r.top) return true;
    return CreateTextureSetFromImage(&l->hostSet, &level, r, sx, sy, l->hostFormat, l->powerOfTwo,
                                     &l->source.stops->textureUpload);
}

bool RenderEffects(ScaledProxyLayer *l, const RenderingParameterSet &set, const ImageRect &area) {
    if (l->useFBO) {
        if (!AttachFBOForRenderingPreparation(l, &l->effectsFBO, &l->effectsRBO, &l->effectsTexture, l->effectsSize)) return false;
        if (l->samples && !PrepareMultisampleFramebuffer(l)) return false;
    } else {
        BindBackBuffer(l);
    }
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    LoadScaledCoordinates(area, set);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, l->unclampedLight ? GL_ONE : GL_ONE_MINUS_SRC_COLOR);
    if (l->unclampedLight) ClampColors(GL_FALSE, GL_FALSE);
    glEnable(GL_TEXTURE_2D);
    PreviewEffectsFrame frame;
    frame.set = &set;
    frame.table = l->stars ? l->stars : &l->noStars;
    frame.imageMode = l->source.imageMode;
    frame.visible = VisibleImageRect(area, set, l->source.hostImage->width, l->source.hostImage->height);
    frame.linearProfile = GetLinearWorkingProfile();
    frame.displayProfile = l->displayProfile;
    frame.displayGamma = &l->displayGammaTables;
    frame.stop = &l->source.stops->effectDrawing;
    frame.step = AdvanceOne;
    frame.stepContext = l;
    frame.shaders = l->source.shaders;
    l->coverage.everywhere = true;
    const bool drawn = RenderPreviewEffects(&l->effects, frame);
    if (l->unclampedLight) ClampColors(GL_TRUE, GL_FIXED_ONLY);
    if (!drawn) {
        if (!Stopped(l)) REPORT_DEBUG(kTitleUnexpected, "Failed during rendering of Effects.");
        BindBackBuffer(l);
        return false;
    }
    if (l->useFBO && l->samples && !ResolveMultisampledEffects(l)) {
        BindBackBuffer(l);
        return false;
    }
    MarkEffectsCoverage(&l->coverage, l->effects, l->clientWidth, l->clientHeight,
                        area.left - set.scrollPosition[0], area.top - set.scrollPosition[1], set.zoom / 100.0);
    // With half-float framebuffers the merge reads the effects framebuffer itself: no copy.
    const bool ok = l->linearLight ||
                    CreateTextureSetFromFramebuffer(&l->effectsSet, area, l->clientHeight,
                                                    MaximumTileSize(l->framebufferFormat, l->powerOfTwo),
                                                    l->framebufferFormat, l->powerOfTwo, &l->source.stops->textureUpload);
    if (!ok) REPORT_DEBUG(kTitleUnexpected, "Failed during creation of Effects texture.");
    BindBackBuffer(l);
    return ok && !REPORT_GL_ERROR(kTitleUnexpected, "Generation of Effects texture failed.");
}

void DrawCheckerboard(ScaledProxyLayer *l, const RenderingParameterSet &set) {
    const Image *host = l->source.hostImage;
    const double z = set.zoom / 100.0;
    const double w = double(host->width), h = double(host->height);
    glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
    glBindTexture(GL_TEXTURE_2D, l->checkerboard);
    glBegin(GL_QUADS);
    glTexCoord2d(0, 0), glVertex2d(0, 0);
    glTexCoord2d(w * z / 16, 0), glVertex2d(w, 0);
    glTexCoord2d(w * z / 16, h * z / 16), glVertex2d(w, h);
    glTexCoord2d(0, h * z / 16), glVertex2d(0, h);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    REPORT_GL_ERROR(kTitleUnexpected, "Failed to create checkerboard texture in Proxy Window");
}

void DrawCompositeImage(ScaledProxyLayer *l, const RenderingParameterSet &set, const ImageRect &area,
                        bool withEffects) {
    LoadScaledCoordinates(area, set);
    const bool effectsOnly = set.settings.outputSpikesOnly && set.preview;
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    if (effectsOnly) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glBlendFunc(GL_ONE, GL_ZERO);
    DrawImageTextureSet(l->hostSet);
    Advance(l, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    if (set.preview && withEffects) {
        // Screened: d + s (1 - d), with the added effects clamped to full intensity first.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        if (l->unclampedLight) ClampColors(GL_TRUE, GL_TRUE);
        if (l->coverage.everywhere) {
            DrawImageTextureSet(l->effectsSet);
        } else {
            // Only where the effects reach: elsewhere their texels are zero and change nothing.
            ForEachCoveredRun(l->coverage, area, [l](const ImageRect &r) {
                glScissor(r.left, l->clientHeight - r.bottom, r.right - r.left, r.bottom - r.top);
                DrawImageTextureSet(l->effectsSet);
            });
            glScissor(area.left, l->clientHeight - area.bottom, area.right - area.left, area.bottom - area.top);
        }
        if (l->unclampedLight) ClampColors(GL_TRUE, GL_FIXED_ONLY);
        LoadScaledCoordinates(area, set);
    }
    Advance(l, 1);
    // The checkerboard shows only where the image is transparent: over an opaque image (whose
    // tiles are not padded) it would leave every pixel as it is.
    if (!(l->proxy.opaque && !l->powerOfTwo)) DrawCheckerboard(l, set);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    REPORT_GL_ERROR(kTitleUnexpected, "Failed to draw composite image.");
}

void FillBackground(ScaledProxyLayer *l) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor3fv(kProxyBackground);
    glRecti(0, 0, l->clientWidth, l->clientHeight);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
}

void Outline(double l, double t, double r, double b) {
    glBegin(GL_LINE_LOOP);
    glVertex2d(l, t), glVertex2d(r, t), glVertex2d(r, b), glVertex2d(l, b);
    glEnd();
}

void DrawFrames(ScaledProxyLayer *l, const RenderingParameterSet &set, const ImageRect &area) {
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_ONE, GL_ZERO);
    const int32_t *d = set.dragRect;
    if (d[2] > d[0] && d[3] > d[1] && d[0] < area.right && d[2] > area.left && d[1] < area.bottom && d[3] > area.top) {
        glColor3f(0, 0, 0);
        Outline(d[0] + 0.5, d[3] - 0.5, d[2] - 0.5, d[1] + 0.5);
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(4, 0xAAAA);
        glColor3f(1, 1, 1);
        Outline(d[0] + 0.5, d[3] - 0.5, d[2] - 0.5, d[1] + 0.5);
        glDisable(GL_LINE_STIPPLE);
        REPORT_GL_ERROR(kTitleUnexpected, "Failed to display selection rectangle.");
    }
    glColor3fv(kFocusColor);
    Outline(0.5, l->clientHeight, l->clientWidth - 0.5, 0.625);
    if (set.focus) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0xAAAA);
        glColor3fv(kFocusColor2);
        Outline(0.5, l->clientHeight, l->clientWidth - 0.5, 0.625);
        glDisable(GL_LINE_STIPPLE);
    }
    REPORT_GL_ERROR(kTitleUnexpected, "Failed to display keyboard focus rectangle.");
    glEnable(GL_TEXTURE_2D);
}

// Window path without the gamma program: the composite goes through memory for the gamma.
bool ApplyCPUGammaToComposite(ScaledProxyLayer *l, const ImageRect &area) {
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    if (ReallocateBuffer(uint64_t(w) * h * 4, &l->readBack) != 0) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(area.left, l->clientHeight - area.bottom, w, h, GL_RGBA, GL_UNSIGNED_BYTE, l->readBack.data);
    auto *p = static_cast<uint8_t *>(l->readBack.data);
    for (uint64_t i = 0; i < uint64_t(w) * h; ++i, p += 4)
        p[0] = l->gammaTable[p[0]], p[1] = l->gammaTable[p[1]], p[2] = l->gammaTable[p[2]];
    glWindowPos2i(area.left, l->clientHeight - area.bottom);
    glDisable(GL_BLEND);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, l->readBack.data);
    glEnable(GL_BLEND);
    return !REPORT_GL_ERROR(kTitleUnexpected, "RenderScaledProxyDisplay() - OpenGL function failure in gamma correction.");
}

// Draws the bound texture's rectangle (s0, t0)-(s1, t1) over `area` of the back buffer, in
// window pixels whose rows count from the bottom, without blending.
void DrawAreaQuad(ScaledProxyLayer *l, const ImageRect &area, double s0, double t0, double s1, double t1) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, l->clientWidth, 0, l->clientHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    const double x0 = area.left, x1 = area.right;
    const double y0 = l->clientHeight - area.bottom, y1 = l->clientHeight - area.top;
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2d(s0, t0), glVertex2d(x0, y0);
    glTexCoord2d(s1, t0), glVertex2d(x1, y0);
    glTexCoord2d(s1, t1), glVertex2d(x1, y1);
    glTexCoord2d(s0, t1), glVertex2d(x0, y1);
    glEnd();
    glEnable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// The frame's display codes (w x h, rows from the bottom) drawn over `area`, kCodeStripRows
// rows at a time through one strip texture.
constexpr int32_t kCodeStripRows = 64;

void DrawCodes(ScaledProxyLayer *l, const ImageRect &area, int32_t w, int32_t h, const uint8_t *codes) {
    if (!l->codesTexture) glGenTextures(1, &l->codesTexture);
    glBindTexture(GL_TEXTURE_2D, l->codesTexture);
    const int32_t stripRows = std::min(h, kCodeStripRows);
    if (w > l->codesSize[0] || stripRows > l->codesSize[1]) {
        l->codesSize[0] = std::max(l->codesSize[0], w);
        l->codesSize[1] = std::max(l->codesSize[1], stripRows);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, l->codesSize[0], l->codesSize[1], 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (int32_t first = 0; first < h; first += stripRows) {
        const int32_t rows = std::min(stripRows, h - first);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, codes + size_t(first) * w * 4);
        // Rows count from the bottom: this strip's top edge in the window is `rows` above its bottom.
        const ImageRect strip = {area.left, area.bottom - first - rows, area.right, area.bottom - first};
        DrawAreaQuad(l, strip, 0.0, 0.0, double(w) / l->codesSize[0], double(rows) / l->codesSize[1]);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The host image (in the bound composite framebuffer) and the effects (in theirs, clamped to
// full intensity as they are read) are read back and merged on the CPU as the final render
// merges them: screened on the display's power law, d + s (1 - d), then shown as 8-bit codes
// (stretched when the screen-only stretch is on).
bool DrawCompositeWithCPUGamma(ScaledProxyLayer *l, const RenderingParameterSet &set, const ImageRect &area) {
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    const uint64_t pixels = uint64_t(w) * uint64_t(h);
    if (l->shownCode.empty() || ReallocateBuffer(pixels * 20, &l->readBack) != 0) return false;
    // Half floats come back as they are stored: no conversion in the driver.
    auto *host = static_cast<uint16_t *>(l->readBack.data);
    uint16_t *effects = host + pixels * 4;
    auto *codes = reinterpret_cast<uint8_t *>(effects + pixels * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(area.left, l->clientHeight - area.bottom, w, h, GL_RGBA, GL_HALF_FLOAT, host);
    const bool withEffects = set.preview && l->effectsFBO;
    if (withEffects) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, l->effectsFBO);
        glReadPixels(area.left, l->clientHeight - area.bottom, w, h, GL_RGBA, GL_HALF_FLOAT, effects);
    }
    const float *power = l->powerLightOfHalf.data(), *effectLight = l->effectLightOfHalf.data();
    const uint8_t *shown = l->shownCode.data();
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint16_t *d = host + 4 * i, *s = effects + 4 * i;
        uint8_t *out = codes + 4 * i;
        for (int c = 0; c < 3; ++c) {
            const float light = power[d[c]];
            const float sum = withEffects ? light + effectLight[s[c]] * (1.0f - light) : light;
            out[c] = shown[std::min(int32_t(sum * float(kShownSteps - 1) + 0.5f), kShownSteps - 1)];
        }
        out[3] = d[3] == 0x3C00 ? 255 : uint8_t(std::lround(255.0f * std::clamp(HalfToFloat(d[3]), 0.0f, 1.0f)));
    }
    BindBackBuffer(l);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (l->source.gpuAcceleration) FillBackground(l);
    DrawCodes(l, area, w, h, codes);
    l->frameGammaDone = true;
    return !REPORT_GL_ERROR(kTitleUnexpected, "DrawCompositeWithCPUGamma() - OpenGL function failure in gamma correction.");
}

// The 8-bit host image's display codes, composed in the back buffer, merged with the effects
// (read from their framebuffer, clamped to full intensity) on the CPU in the same way, the
// codes written back over `area`. Without effects the back buffer already shows the frame.
bool MergeEffectsIntoCodes(ScaledProxyLayer *l, const RenderingParameterSet &set, const ImageRect &area) {
    l->frameGammaDone = true;
    if (!(set.preview && l->effectsFBO)) return true;
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    const uint64_t pixels = uint64_t(w) * uint64_t(h);
    if (l->shownCode.empty() || ReallocateBuffer(pixels * 12, &l->readBack) != 0) return false;
    auto *codes = static_cast<uint8_t *>(l->readBack.data);
    auto *effects = reinterpret_cast<uint16_t *>(codes + pixels * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(area.left, l->clientHeight - area.bottom, w, h, GL_RGBA, GL_UNSIGNED_BYTE, codes);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, l->effectsFBO);
    glReadPixels(area.left, l->clientHeight - area.bottom, w, h, GL_RGBA, GL_HALF_FLOAT, effects);
    BindBackBuffer(l);
    const float *power = l->powerLightOfCode, *effectLight = l->effectLightOfHalf.data();
    const uint8_t *shown = l->shownCode.data();
    for (uint64_t i = 0; i < pixels; ++i) {
        uint8_t *d = codes + 4 * i;
        const uint16_t *s = effects + 4 * i;
        for (int c = 0; c < 3; ++c) {
            const float light = power[d[c]];
            const float sum = light + effectLight[s[c]] * (1.0f - light);
            d[c] = shown[std::min(int32_t(sum * float(kShownSteps - 1) + 0.5f), kShownSteps - 1)];
        }
    }
    DrawCodes(l, area, w, h, codes);
    return !REPORT_GL_ERROR(kTitleUnexpected, "MergeEffectsIntoCodes() - OpenGL function failure in gamma correction.");
}

// The same merge on the GPU: the merge program samples the host image's framebuffer and the
// effects' and draws display codes into the back buffer.
bool DrawCompositeWithMergeProgram(ScaledProxyLayer *l, const RenderingParameterSet &set, const ImageRect &area) {
    const bool withEffects = set.preview && l->effectsTexture && l->effectsSize[0] > 0 && l->effectsSize[1] > 0;
    BindBackBuffer(l);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (l->source.gpuAcceleration) FillBackground(l);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, withEffects ? l->effectsTexture : l->renderTexture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, l->renderTexture);
    bool ok = MakeShaderProgramActive(*l->source.shaders, SHADER_PROGRAM_MERGE);
    if (ok) {
        const float scaleS = withEffects ? float(l->renderSize[0]) / float(l->effectsSize[0]) : 1.0f;
        const float scaleT = withEffects ? float(l->renderSize[1]) / float(l->effectsSize[1]) : 1.0f;
        ok = SetMergeShaderInputs(*l->source.shaders, float(l->displayGamma), withEffects, scaleS, scaleT);
    }
    if (ok) {
        const double w = l->renderSize[0], h = l->renderSize[1];
        DrawAreaQuad(l, area, area.left / w, (l->clientHeight - area.bottom) / h, area.right / w,
                     (l->clientHeight - area.top) / h);
    }
    MakeShaderProgramActive(*l->source.shaders, SHADER_PROGRAM_NONE);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    l->frameGammaDone = ok;
    return !REPORT_GL_ERROR(kTitleUnexpected, "DrawCompositeWithMergeProgram() - OpenGL function failure.") && ok;
}

bool RenderScaledProxyDisplay(ScaledProxyLayer *l, const RenderingParameterSet &set) {
    const Image *host = l->source.hostImage;
    const ImageRect area = DisplayedArea(l->clientWidth, l->clientHeight, host->width, host->height, set.zoom);
    if (Stopped(l)) return false;
    l->stepsDone = 0;
    l->source.poster.Post(ProgressPost{0, kProgressSteps});
    Advance(l, 1);
    if (l->gammaChanged && l->gammaProgram) {
        MakeShaderProgramActive(*l->source.shaders, SHADER_PROGRAM_GAMMA);
        l->source.shaders->proxyShaderGamma = l->proxyShaderGamma;
        SetProxyShaderGamma(*l->source.shaders);
        MakeShaderProgramActive(*l->source.shaders, SHADER_PROGRAM_NONE);
        l->gammaChanged = false;
    }
    bool ok = true;
    if (l->hostStale) {
        ok = CreateHostImageTextureSet(l, set, area);
        if (ok) l->hostStale = false;
        Advance(l, 1);
    } else {
        Advance(l, 17);
    }
    if (ok && l->effectsStale && set.preview) {
        ok = RenderEffects(l, set, area);
        if (ok) l->effectsStale = false;
        Advance(l, 1);
    } else {
        Advance(l, 9);
    }
    l->frameGammaDone = false;
    if (ok && !Stopped(l)) {
        const bool codes = ComposesCodes(l);
        const bool viaRenderFBO = !codes && l->useFBO && (l->gammaProgram || l->linearLight) &&
                                  AttachFBOForRenderingPreparation(l, &l->renderFBO, &l->renderRBO, &l->renderTexture, l->renderSize);
        if (!viaRenderFBO) BindBackBuffer(l);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (l->source.gpuAcceleration && !viaRenderFBO) FillBackground(l);
        glEnable(GL_SCISSOR_TEST);
        glScissor(area.left, l->clientHeight - area.bottom, area.right - area.left, area.bottom - area.top);
        // The image's area starts black, as in a framebuffer of its own ("Effects Only" draws
        // no colour of the image there).
        if (codes && l->source.gpuAcceleration) glClear(GL_COLOR_BUFFER_BIT);
        DrawCompositeImage(l, set, area, !(codes || (viaRenderFBO && l->linearLight)));
        glDisable(GL_SCISSOR_TEST);
        if (codes) {
            ok = MergeEffectsIntoCodes(l, set, area);
        } else if (viaRenderFBO && l->linearLight && l->mergeProgram && !l->stretching) {
            ok = DrawCompositeWithMergeProgram(l, set, area);
        } else if (viaRenderFBO && l->linearLight) {
            ok = DrawCompositeWithCPUGamma(l, set, area);
        } else if (viaRenderFBO) {
            ok = CreateTextureSetFromFramebuffer(&l->compositeSet, area, l->clientHeight,
                                                 MaximumTileSize(l->framebufferFormat, l->powerOfTwo),
                                                 l->framebufferFormat, l->powerOfTwo, &l->source.stops->textureUpload);
            BindBackBuffer(l);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            if (l->source.gpuAcceleration) FillBackground(l);
            glBlendFunc(GL_ONE, GL_ZERO);
            glColor4f(1, 1, 1, 1);
            MakeShaderProgramActive(*l->source.shaders, SHADER_PROGRAM_GAMMA);
            DrawImageTextureSet(l->compositeSet);
            MakeShaderProgramActive(*l->source.shaders, SHADER_PROGRAM_NONE);
            l->frameGammaDone = true;
        } else if ((l->cpuGamma || l->stretching) && l->source.gpuAcceleration) {
            ok = ApplyCPUGammaToComposite(l, area);
        }
        if (l->source.gpuAcceleration) DrawFrames(l, set, area);
    }
    l->source.poster.Post(ProgressPost{});
    return ok && !Stopped(l);
}

bool PresentBitmapFrame(ScaledProxyLayer *l) {
    OpenGLContext &context = *l->source.context;
    glFinish();
    if (!PresentOpenGLFrame(context)) return false;
    if (!l->frameGammaDone && (l->cpuGamma || !l->gammaProgram || l->stretching)) {
        auto *p = static_cast<uint8_t *>(context.bitmapBits);
        const uint64_t pixels = uint64_t(context.width) * context.height;
        for (uint64_t i = 0; i < pixels; ++i, p += 4)
            p[0] = l->gammaTable[p[0]], p[1] = l->gammaTable[p[1]], p[2] = l->gammaTable[p[2]];
    }
    const bool published = PublishScreenBitmap(l->source.screen);
    AttachBackgroundBitmap(l->source.screen, &context, l->clientWidth, l->clientHeight);
    return published;
}

bool Present(ScaledProxyLayer *l) {
    const ProxyFrameSource &source = l->source;
    if (!source.gpuAcceleration) return PresentBitmapFrame(l);
    bool ok = true;
    platform::WaitableHandle objects[2] = {platform::AsWaitable(source.resizeLock),
                                           platform::AsWaitable(source.terminate)};
    if (platform::WaitForMultipleObjects(2, objects, false, platform::kInfinite) != platform::WAIT_OBJECT_0)
        return false;
    if (!Stopped(l) && !source.sizeMoveInProgress->load()) {
        ok = PresentOpenGLFrame(*source.context);
        if (!ok) REPORT_DEBUG(kTitleUnexpected, "Buffer swappage was unsuccessful.");
        l->frameChanged = false;
    }
    platform::ReleaseMutex(source.resizeLock);
    return ok;
}

bool ResizeTo(ScaledProxyLayer *l, int32_t width, int32_t height) {
    const ProxyFrameSource &source = l->source;
    if (width == l->clientWidth && height == l->clientHeight) return true;
    l->clientWidth = width;
    l->clientHeight = height;
    if (!source.gpuAcceleration) {
        if (!AttachBackgroundBitmap(source.screen, source.context, width, height) ||
            !ResizeBitmapContext(source.context, source.screen->back))
            return false;
    }
    BindBackBuffer(l);
    return SetGLSize({0, 0, width, height});
}

}  // namespace

PreviewEffects *LayerPreviewEffects(ScaledProxyLayer *layer) { return layer ? &layer->effects : nullptr; }

ScaledProxyLayer *InitializeScaledProxyLayer(const ProxyFrameSource &source) {
    auto *l = new (std::nothrow) ScaledProxyLayer;
    if (!l) return nullptr;
    l->source = source;
    l->clientWidth = source.viewport.Width();
    l->clientHeight = source.viewport.Height();
    const OpenGLCapabilities &caps = *source.capabilities;
    ShaderState &shaders = *source.shaders;
    const uint32_t setting = caps.setting;
    const bool gpu = source.gpuAcceleration;
    const GlewContextState &gl = CurrentGlewState();

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);  // quads are wound either way once rotated
    glEnable(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (GLenum off : {GL_ALPHA_TEST, GL_DEPTH_TEST, GL_DITHER, GL_FOG, GL_LIGHTING, GL_COLOR_LOGIC_OP, GL_STENCIL_TEST})
        glDisable(off);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (REPORT_GL_ERROR(kTitleUnexpected, "OpenGL Function Failed in InitializeScaledProxyLayer(). Failed to initialize OpenGL states.")) {
        delete l;
        return nullptr;
    }

    l->working = WorkingTextureFormat(caps);
    l->powerOfTwo = caps.MustUsePowerOfTwoSizedTextures;
    // Light is composed in half float whenever the context can, whatever the drawing setting:
    // framebuffer objects need no power-of-two sizes, and only their copies are padded.
    const OpenGLTextureFormat light = LinearLightFramebufferFormat();
    l->linearLight = light.internalFormat != 0;
    l->framebufferFormat = l->linearLight ? light : l->working;
    l->useFBO = (caps.UseFrameBufferObjects && !l->powerOfTwo) || l->linearLight;
    l->hostEncoding = HOSTPROXY_LINEAR8;
    if (l->useFBO && caps.multisampleMode != MULTISAMPLE_NONE) {
        l->multisampleMode = caps.multisampleMode;
        l->samples = std::min(caps.maxSamples, 4);
        if (l->samples < 2) l->samples = 0;
        if (l->samples) glEnable(GL_MULTISAMPLE);
    }
    // The display's colours: the profile of the monitor the proxy window is on.
    InitializeDisplayColorConversion(source.proxyWindow);
    UpdateDisplayGamma(l, reinterpret_cast<void *>(MonitorOfProxyWindow(source.proxyWindow)));

    bool scaleProgram = false;
    if (DetermineShaderSupport(shaders, caps)) {
        int32_t count = 0;
        const ShaderProgramDescriptor *gamma = GammaShaderPrograms(&count);
        AddShaderProgram(shaders, gamma, count);
        const ShaderProgramDescriptor *scale = ScaleShaderPrograms(&count);
        AddShaderProgram(shaders, scale, count);
        if (l->linearLight) {
            const ShaderProgramDescriptor *merge = MergeShaderPrograms(&count);
            AddShaderProgram(shaders, merge, count);
            l->mergeProgram = CreateShaderProgram(shaders, SHADER_PROGRAM_MERGE);
        }
        if (CreateShaderProgram(shaders, SHADER_PROGRAM_GAMMA)) {
            shaders.proxyShaderGamma = l->proxyShaderGamma;
            if (!MakeShaderProgramActive(shaders, SHADER_PROGRAM_GAMMA) || !SetProxyShaderGamma(shaders)) {
                MakeShaderProgramActive(shaders, SHADER_PROGRAM_NONE);
                DestroyAllShaderPrograms(shaders);
                delete l;
                return nullptr;
            }
            MakeShaderProgramActive(shaders, SHADER_PROGRAM_NONE);
            l->gammaProgram = true;
            l->gammaChanged = false;
        }
        if (gpu && (setting == OPTIMIZE_FOR_QUALITY || setting == OPTIMIZE_FOR_SPEED) &&
            caps.textureFormat16.internalFormat != caps.textureFormat8.internalFormat &&
            (gl.version30 || gl.arbTextureFloat)) {
            scaleProgram = CreateShaderProgram(shaders, SHADER_PROGRAM_SCALE);
            if (!scaleProgram) REPORT_DEBUG(kTitleUnexpected, "Failed to compile and/or link the shape scaling shader.");
        }
    }
    // Without the gamma program the frame's gamma is applied on the CPU.
    l->cpuGamma = !l->gammaProgram;
    l->codesComposite = l->linearLight && !l->mergeProgram;
    ChooseHostEncoding(l, false);

    InitializeTextureSet(&l->hostSet, GL_LINEAR, GL_LINEAR);
    InitializeTextureSet(&l->effectsSet, GL_LINEAR, GL_LINEAR);
    InitializeTextureSet(&l->compositeSet, GL_NEAREST, GL_NEAREST);
    InitializeTextureSet(&l->splashSet, GL_NEAREST, GL_NEAREST);

    const uint8_t checker[16] = {255, 255, 255, 255, 148, 148, 148, 255, 148, 148, 148, 255, 255, 255, 255, 255};
    glGenTextures(1, &l->checkerboard);
    glBindTexture(GL_TEXTURE_2D, l->checkerboard);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, checker);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (REPORT_GL_ERROR(kTitleUnexpected, "OpenGL Function Failed in InitializeScaledProxyLayer().")) {
        DestroyScaledProxyLayer(l);
        return nullptr;
    }

    const bool sixteen = gpu && (setting == OPTIMIZE_FOR_QUALITY || setting == OPTIMIZE_FOR_SPEED) &&
                         caps.textureFormat16.internalFormat != caps.textureFormat8.internalFormat;
    // In a float framebuffer the effects are added as the final render adds them: colours above
    // full intensity, unclamped, and clamped only where they are screened onto the image.
    l->unclampedLight = l->linearLight && (gl.version30 || GLEW_ARB_color_buffer_float);
    const bool scale = scaleProgram && !l->unclampedLight;
    const uint32_t effectFormat = l->unclampedLight ? l->framebufferFormat.internalFormat
                                  : scale           ? GL_RGBA32F
                                  : sixteen         ? caps.textureFormat16.internalFormat
                                                    : caps.textureFormat8.internalFormat;
    if (!InitializePreviewEffects(&l->effects, gpu, UseMipMappedTextures(caps), scale, sixteen && !scale, l->powerOfTwo,
                                  effectFormat)) {
        DestroyScaledProxyLayer(l);
        return nullptr;
    }
    l->effects.unclampedLight = l->unclampedLight;
    // Effects land in a framebuffer of the working format, or in the 8-bit back buffer; for the
    // two fixed-point depths the part of a spike too faint to change a value is left out.
    // Float framebuffers, and the scaling shader's texels, keep every quad whole.
    const uint32_t effectsFormat = l->useFBO ? l->framebufferFormat.internalFormat : uint32_t(GL_RGBA8);
    if (!scaleProgram && (effectsFormat == GL_RGBA8 || effectsFormat == GL_RGBA16))
        l->effects.negligible = 0.49f / (effectsFormat == GL_RGBA8 ? 255.0f : 65535.0f);
    // Added light below what the display curve shows as a fifth of a code over black changes no
    // pixel of the frame, even where a few such rests overlap.
    if (l->unclampedLight) l->effects.negligible = float(DecodeDisplayCurve(0.2 / 255.0));
    if (!gpu) AttachBackgroundBitmap(source.screen, source.context, l->clientWidth, l->clientHeight);
    return l;
}

void DestroyScaledProxyLayer(ScaledProxyLayer *l) {
    if (!l) return;
    DestroyFilterEffects_OpenGL(&l->effects);
    if (l->checkerboard) glDeleteTextures(1, &l->checkerboard);
    DestroyTextureSet(&l->hostSet);
    DestroyTextureSet(&l->effectsSet);
    DestroyTextureSet(&l->compositeSet);
    DestroyTextureSet(&l->splashSet);
    if (l->effectsFBO) glDeleteFramebuffers(1, &l->effectsFBO);
    if (l->renderFBO) glDeleteFramebuffers(1, &l->renderFBO);
    if (l->effectsRBO) glDeleteRenderbuffers(1, &l->effectsRBO);
    if (l->renderRBO) glDeleteRenderbuffers(1, &l->renderRBO);
    if (l->effectsTexture) glDeleteTextures(1, &l->effectsTexture);
    if (l->renderTexture) glDeleteTextures(1, &l->renderTexture);
    if (l->codesTexture) glDeleteTextures(1, &l->codesTexture);
    if (l->multisampleFBO) glDeleteFramebuffers(1, &l->multisampleFBO);
    if (l->multisampleRBO) glDeleteRenderbuffers(1, &l->multisampleRBO);
    if (l->multisampleTexture) glDeleteTextures(1, &l->multisampleTexture);
    DestroyAllShaderPrograms(*l->source.shaders);
    DestroyHostProxyImage(&l->proxy);
    DeallocateBuffer(&l->readBack);
    DeallocateBuffer(&l->coverage.cells);
    REPORT_GL_ERROR(kTitleUnexpected, "OpenGL Function Failed in DestroyScaledProxyLayer().");
    delete l;
}

bool RenderParameterSet(ScaledProxyLayer *l, const RenderingParameterSet &request, const LightSourceTable *stars) {
    const ProxyFrameSource &source = l->source;
    // A request that names no monitor is for the one the proxy window is on now: moving the
    // window to another monitor changes the display colours.
    RenderingParameterSet set = request;
    if (!set.monitor)
        set.monitor = reinterpret_cast<void *>(MonitorOfProxyWindow(source.proxyWindow));
    l->stars = stars;
    int32_t width = set.proxyRect[2] - set.proxyRect[0], height = set.proxyRect[3] - set.proxyRect[1];
    if (width <= 0 || height <= 0) width = source.viewport.Width(), height = source.viewport.Height();
    if (!ResizeTo(l, width, height)) return false;
    if (!(set.zoom > 0.0)) return false;

    const RequestChanges changes = l->hasLast ? CompareRenderingRequests(set, l->last) : RequestChanges{true, true, true, true};
    if (changes.monitor || !l->hasLast) {
        UpdateDisplayGamma(l, set.monitor);
        // The host image's levels are in the display's colours.
        if (l->hasLast) DestroyHostProxyImage(&l->proxy), l->statisticsKnown = false, l->stretching = false;
    }
    l->hostStale |= changes.view;
    l->effectsStale |= changes.effects || changes.view;
    l->frameChanged |= changes.any;
    SetScreenStretch(l, set.screenStretch != 0);
    l->last = set;
    l->hasLast = true;

    const bool rendered = RenderScaledProxyDisplay(l, set);
    l->stars = nullptr;
    if (!rendered) return false;
    bool ok = Present(l);
    const bool sizeMove = source.sizeMoveInProgress->load();
    if (!source.gpuAcceleration && ok && !sizeMove) source.poster.Post(InvalidatePost{kInvalidateFramePublished, nullptr});
    if (ok && sizeMove && changes.any) source.poster.Post(RepaintAreaPost{});
    return ok;
}

void DrawSplashScreen(ScaledProxyLayer *l) {
    l->frameGammaDone = false;
    if (!l->splashMade) {
        l->splashMade = true;
        Image splash;
        if (MakeSplashImage(&splash))
            CreateTextureSetFromImage(&l->splashSet, &splash, splash.imageRect, 1.0, 1.0, l->working, l->powerOfTwo,
                                      nullptr);
        DestroyImage(&splash);
    }
    BindBackBuffer(l);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(kProxyBackground[0], kProxyBackground[1], kProxyBackground[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    if (l->splashSet.tileCount > 0) {
        // Centred in the client area, one texel to one pixel.
        glTranslated(std::floor((l->clientWidth - kSplashWidth) / 2.0), std::floor((l->clientHeight - kSplashHeight) / 2.0), 0.0);
        glColor4f(1, 1, 1, 1);
        glBlendFunc(GL_ONE, GL_ZERO);
        const bool gamma = l->gammaProgram && MakeShaderProgramActive(*l->source.shaders, SHADER_PROGRAM_GAMMA);
        DrawImageTextureSet(l->splashSet);
        if (gamma) MakeShaderProgramActive(*l->source.shaders, SHADER_PROGRAM_NONE);
        glLoadIdentity();
    }
    if (REPORT_GL_ERROR(kTitleUnexpected, "Failed to draw splash screen to GL_BACK framebuffer.")) return;
    if (l->source.gpuAcceleration) PresentOpenGLFrame(*l->source.context);
    else PresentBitmapFrame(l);
}
