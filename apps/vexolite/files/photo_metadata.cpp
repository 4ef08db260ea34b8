#include "files/photo_metadata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <iterator>

namespace {

// EXIF tags of the first image directory that describe how a file stores its pixels: the
// writer has made its own, and the source's would describe another file. The ICC profile
// travels with the pixels.
constexpr const char *kStorageTags[] = {
    "NewSubfileType", "SubfileType", "ImageWidth", "ImageLength", "BitsPerSample", "Compression",
    "PhotometricInterpretation", "FillOrder", "StripOffsets", "SamplesPerPixel", "RowsPerStrip",
    "StripByteCounts", "PlanarConfiguration", "Predictor", "TileWidth", "TileLength", "TileOffsets",
    "TileByteCounts", "SubIFDs", "ExtraSamples", "SampleFormat", "SMinSampleValue", "SMaxSampleValue",
    "JPEGTables", "JPEGProc", "JPEGInterchangeFormat", "JPEGInterchangeFormatLength", "YCbCrCoefficients",
    "YCbCrSubSampling", "YCbCrPositioning", "InterColorProfile", "Software", "CFARepeatPatternDim", "CFAPattern"};

bool IsStorageTag(const Exiv2::Exifdatum &datum) {
    const std::string name = datum.tagName();
    return std::any_of(std::begin(kStorageTags), std::end(kStorageTags), [&](const char *tag) { return name == tag; });
}

// The EXIF of the source without its storage tags and thumbnails.
Exiv2::ExifData PortableExif(const Exiv2::ExifData &source) {
    Exiv2::ExifData exif;
    for (const Exiv2::Exifdatum &datum : source) {
        const std::string group = datum.groupName();
        // Thumbnails and further images (SubImage1.., Image2..) show the old pixels.
        if (group == "Thumbnail" || group.rfind("SubImage", 0) == 0 || (group.rfind("Image", 0) == 0 && group != "Image"))
            continue;
        if (group == "Image" && IsStorageTag(datum)) continue;
        exif.add(datum);
    }
    return exif;
}

}  // namespace

bool CopyPhotoMetadata(const std::string &source, const std::string &target, std::string &reason) {
    try {
        Exiv2::Image::AutoPtr from = Exiv2::ImageFactory::open(source);
        from->readMetadata();
        Exiv2::ExifData exif = PortableExif(from->exifData());
        // Nothing to carry: the result stays as the writer made it (exiv2 would rewrite it whole).
        if (exif.empty() && from->iptcData().empty() && from->xmpData().empty()) return true;
        Exiv2::Image::AutoPtr to = Exiv2::ImageFactory::open(target);
        to->readMetadata();  // keeps what the writer stored (its ICC profile among it)
        exif["Exif.Image.Software"] = "vexolite " VEXOLITE_VERSION;
        to->setExifData(exif);
        to->setIptcData(from->iptcData());
        to->setXmpData(from->xmpData());
        if (!from->xmpData().empty()) to->xmpData()["Xmp.xmp.CreatorTool"] = "vexolite " VEXOLITE_VERSION;
        to->writeMetadata();
        return true;
    } catch (const std::exception &failure) {
        reason = std::string("cannot carry the photograph's metadata over (") + failure.what() + ")";
        return false;
    }
}
