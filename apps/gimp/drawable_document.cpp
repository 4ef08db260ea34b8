/*
 * Moves one GIMP drawable into a host kit document and back. ReadDrawable accepts only RGB or gray
 * drawables and finds the area the selection touches. It then reads the image's effective profile
 * and sizes the document from the drawable's native format. Every pixel is copied through a babl
 * format built in the drawable's own space, followed by the selection mask when one exists. The
 * format and area it stores in the DrawableTransfer must be handed unchanged to WriteDrawable, so
 * the bytes return in the encoding they left in and only over that area, through the shadow
 * buffer.
 */
#include "drawable_document.h"

#include <cstring>

namespace {

// Chooses the filter's image mode from the plane count and sample width. Any width other than 1 or
// 2 selects the float modes, which matches the 4 that BytesPerSampleOf returns for everything
// else; for example 3 planes at 2 bytes gives plugInModeRGB48.
int16_t ModeOfLayout(int colorPlanes, int bytesPerSample) {
    const bool gray = colorPlanes == 1;
    switch (bytesPerSample) {
        case 1: return gray ? plugInModeGrayScale : plugInModeRGBColor;
        case 2: return gray ? plugInModeGray16 : plugInModeRGB48;
        default: return gray ? plugInModeGray32 : plugInModeRGB96;
    }
}

// 8- and 16-bit integers stay as they are; every other precision (32-bit integers, half, single
// and double floats) travels as single floats, the filter's float mode.
int BytesPerSampleOf(const Babl *format) {
    const Babl *type = babl_format_get_type(format, 0);
    if (type == babl_type("u8")) return 1;
    if (type == babl_type("u16")) return 2;
    return 4;
}

// The babl encoding whose samples mean what the profile says: linear light for a linear profile,
// the profile's own tone curve otherwise. In the drawable's space this is the drawable's own
// format for every image whose precision agrees with its profile, so the bytes pass unchanged.
std::string EncodingName(int colorPlanes, bool alpha, bool linear, int bytesPerSample) {
    // For example 3 planes with alpha, a non-linear profile and 2 bytes give "R'G'B'A u16"; 1
    // plane, no alpha, a linear profile and 4 bytes give "Y float".
    std::string name = colorPlanes == 1 ? (linear ? "Y" : "Y'") : (linear ? "RGB" : "R'G'B'");
    if (alpha) name += "A";
    return name + (bytesPerSample == 1 ? " u8" : bytesPerSample == 2 ? " u16" : " float");
}

// The ICC bytes are copied into `bytes` before the profile is unreferenced, because the data
// pointer belongs to the profile object. The result is false when there is no profile or its ICC
// data is empty; `linear` is written only once a profile exists.
bool ReadEffectiveProfile(gint32 image, std::vector<uint8_t> &bytes, bool &linear) {
    GimpColorProfile *profile = gimp_image_get_effective_color_profile(image);
    if (!profile) return false;
    gsize length = 0;
    const guint8 *data = gimp_color_profile_get_icc_profile(profile, &length);
    bytes.assign(data, data + length);
    linear = gimp_color_profile_is_linear(profile);
    g_object_unref(profile);
    return !bytes.empty();
}

// Needs document.width and height set first, since they size the mask at one byte per drawable
// pixel. The selection channel lives in image coordinates, so it is read at the drawable's offsets
// to line up with the document's drawable coordinates.
void ReadSelection(gint32 image, gint32 drawable, hostkit::Document &document) {
    gint offsetX = 0, offsetY = 0;
    gimp_drawable_offsets(drawable, &offsetX, &offsetY);
    GeglBuffer *selection = gimp_drawable_get_buffer(gimp_image_get_selection(image));
    document.selection.resize(size_t(document.width) * size_t(document.height));
    // Parts of the drawable outside the canvas read as the abyss: not selected.
    gegl_buffer_get(selection, GEGL_RECTANGLE(offsetX, offsetY, document.width, document.height), 1.0,
                    babl_format("Y u8"), document.selection.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(selection);
}

}  // namespace

DrawableRead ReadDrawable(gint32 drawable, hostkit::Document &document, DrawableTransfer &transfer,
                          std::string &error) {
    const gint32 image = gimp_item_get_image(drawable);
    // 0 planes stands for every other drawable type, such as indexed.
    const int colorPlanes = gimp_drawable_is_rgb(drawable) ? 3 : gimp_drawable_is_gray(drawable) ? 1 : 0;
    if (image < 0 || colorPlanes == 0) {
        error = "the filter works on RGB and grayscale drawables only";
        return DrawableRead::kUnsupported;
    }
    gint x = 0, y = 0, width = 0, height = 0;
    // The intersection is in drawable coordinates; without a selection it covers the whole
    // drawable.
    if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height)) return DrawableRead::kNothingSelected;

    bool linear = false;
    // The profile is checked before the size, layout and pixels are set, so an image without one
    // leaves those fields as they were.
    if (!ReadEffectiveProfile(image, document.iccProfile, linear)) {
        error = "the image has no colour profile GIMP could report";
        return DrawableRead::kUnsupported;
    }
    const Babl *native = gimp_drawable_get_format(drawable);
    document.width = gimp_drawable_width(drawable);
    document.height = gimp_drawable_height(drawable);
    document.colorPlanes = colorPlanes;
    document.hasTransparency = gimp_drawable_has_alpha(drawable);
    document.bytesPerSample = BytesPerSampleOf(native);
    document.imageMode = ModeOfLayout(colorPlanes, document.bytesPerSample);
    // The buffer holds the whole drawable, not just the selected area, because the filter works on
    // the entire image.
    document.pixels.resize(document.rowBytes() * size_t(document.height));

    transfer.drawable = drawable;
    // Building the encoding in the native format's space keeps the drawable's own colour space, so
    // babl does not convert the samples to other primaries on the way out.
    transfer.format = babl_format_with_space(
        EncodingName(colorPlanes, document.hasTransparency, linear, document.bytesPerSample).c_str(), native);
    // The area is top, left, bottom, right with exclusive bottom and right; x 10 with width 5
    // gives left 10 and right 15.
    transfer.area = {y, x, y + height, x + width};

    GeglBuffer *buffer = gimp_drawable_get_buffer(drawable);
    gegl_buffer_get(buffer, GEGL_RECTANGLE(0, 0, document.width, document.height), 1.0, transfer.format,
                    document.pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    // With an empty selection, document.selection is left untouched.
    if (!gimp_selection_is_empty(image)) ReadSelection(image, drawable, document);
    return DrawableRead::kRead;
}

void WriteDrawable(const hostkit::Document &document, const DrawableTransfer &transfer) {
    const HostRect32 &area = transfer.area;
    const size_t pixelBytes = size_t(document.planes()) * size_t(document.bytesPerSample);
    // `first` points at the area's top-left pixel inside the whole-drawable buffer. The stride
    // passed below is a full document row, so only the area's columns of each row are written
    // back.
    const uint8_t *first = document.pixels.data() + size_t(area.top) * document.rowBytes() +
                           size_t(area.left) * pixelBytes;
    GeglBuffer *shadow = gimp_drawable_get_shadow_buffer(transfer.drawable);
    gegl_buffer_set(shadow, GEGL_RECTANGLE(area.left, area.top, area.right - area.left, area.bottom - area.top), 0,
                    transfer.format, first, gint(document.rowBytes()));
    gegl_buffer_flush(shadow);  // the shadow's tiles reach GIMP before it merges them
    g_object_unref(shadow);
    // Merging with undo TRUE makes the change one undo step, and the update redraws only the area
    // that changed.
    gimp_drawable_merge_shadow(transfer.drawable, TRUE);
    gimp_drawable_update(transfer.drawable, area.left, area.top, area.right - area.left, area.bottom - area.top);
}
