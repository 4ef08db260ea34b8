/*
 * Turns document coordinates into FITS pixel coordinates and, through wcslib, into sky
 * coordinates. The constructor packs the FITS cards into a header and parses every WCS in it. It
 * keeps the first, after fixing, with two axes and both celestial axes, and the destructor frees
 * them all.
 */
#include "files/star_positions.h"

#include <wcslib/wcs.h>
#include <wcslib/wcsfix.h>
#include <wcslib/wcshdr.h>

#include <algorithm>
#include <string>

StarPositions::StarPositions(const ImageFileDetails &details, int32_t height)
    : height_(height), bottomUp_(!details.fits.present || details.fits.bottomUp) {
    if (!details.fits.present || details.fits.cards.empty()) return;
    std::string header;
    // Each card is cut or space-padded to exactly 80 characters, the record length wcspih counts
    // in.
    for (const std::string &card : details.fits.cards) header += card.substr(0, 80) + std::string(80 - std::min<size_t>(80, card.size()), ' ');
    int rejected = 0;
    if (wcspih(header.data(), int(header.size() / 80), WCSHDR_all, 0, &rejected, &count_, &all_) != 0) {
        all_ = nullptr;
        count_ = 0;
        return;
    }
    for (int i = 0; i < count_ && !wcs_; ++i) {
        wcsprm *candidate = all_ + i;
        int stat[NWCSFIX];
        wcsfix(7, nullptr, candidate, stat);  // old forms of the cards, as many writers use
        if (wcsset(candidate) == 0 && candidate->naxis >= 2 && candidate->lng >= 0 && candidate->lat >= 0)
            wcs_ = candidate;
    }
}

StarPositions::~StarPositions() {
    if (all_) wcsvfree(&count_, &all_);
}

void StarPositions::ToFitsPixel(double x, double y, double &fitsX, double &fitsY) const {
    fitsX = x + 1.0;
    // With a height of 100, row 0 becomes FITS row 100 when rows are stored bottom-up, and FITS
    // row 1 otherwise.
    fitsY = bottomUp_ ? double(height_) - y : y + 1.0;
}

bool StarPositions::ToSky(double x, double y, double &ra, double &dec) const {
    if (!wcs_) return false;
    double pixel[2] = {0, 0}, intermediate[2], phi = 0, theta = 0, world[2] = {0, 0};
    ToFitsPixel(x, y, pixel[0], pixel[1]);
    int status = 0;
    if (wcsp2s(wcs_, 1, 2, pixel, intermediate, &phi, &theta, world, &status) != 0) return false;
    ra = world[wcs_->lng];
    dec = world[wcs_->lat];
    return true;
}
