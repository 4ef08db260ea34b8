// A GIMP drawable as the host kit's document and back: pixels at the drawable's own precision in
// the encoding of the image's effective colour profile, alpha as the transparency plane, the
// selection as the document's selection, and the result written through the shadow buffer.
#pragma once

#include <libgimp/gimp.h>

#include <string>

#include "hostkit/filter_abi.h"
#include "hostkit/host_document.h"

// How the pixels of one drawable travel: their format and the area the filter works on (the
// selection's bounds on the drawable, in drawable coordinates).
struct DrawableTransfer {
    gint32 drawable = -1;
    const Babl *format = nullptr;
    HostRect32 area{};
};

enum class DrawableRead { kRead, kNothingSelected, kUnsupported };

// Reads the whole drawable, its part of the selection and the image's effective profile.
// kNothingSelected when the selection does not touch the drawable; kUnsupported (with `error`)
// for a drawable the filter cannot take.
DrawableRead ReadDrawable(gint32 drawable, hostkit::Document &document, DrawableTransfer &transfer,
                          std::string &error);

// Writes the area of the document into the drawable's shadow buffer and merges it: one undo
// step, blended by the selection as GIMP merges.
void WriteDrawable(const hostkit::Document &document, const DrawableTransfer &transfer);
