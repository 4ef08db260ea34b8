// Star positions as astronomy tools write them: FITS pixel coordinates (1-based, the first
// stored pixel at 1,1, as source extractors write them) and, when the FITS header carries a
// celestial world coordinate system, right ascension and declination (wcslib).
#pragma once

#include <memory>

#include "files/image_files.h"

struct wcsprm;

class StarPositions {
public:
    // For an image of `height` rows read with `details`; the sky is known only for FITS
    // files whose header describes a celestial WCS.
    StarPositions(const ImageFileDetails &details, int32_t height);
    ~StarPositions();
    StarPositions(const StarPositions &) = delete;
    StarPositions &operator=(const StarPositions &) = delete;

    // Document coordinates (pixel centres at whole numbers, top row 0) to FITS pixel
    // coordinates: the FITS rows count from the first stored row.
    void ToFitsPixel(double x, double y, double &fitsX, double &fitsY) const;
    bool HasSky() const { return wcs_ != nullptr; }
    // Right ascension and declination in degrees of document coordinates; false where the
    // projection has no sky.
    bool ToSky(double x, double y, double &ra, double &dec) const;

private:
    int32_t height_;
    bool bottomUp_;
    wcsprm *wcs_ = nullptr;  // the first celestial WCS of the header (owned with all of them)
    wcsprm *all_ = nullptr;
    int count_ = 0;
};
