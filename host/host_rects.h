// The filter record's rectangles in whichever form the host uses: the 32-bit forms when the
// host offers large-document data (we always declare that we use it), else the 16-bit forms.
#pragma once

#include "hostkit/filter_abi.h"
#include "image/image.h"

bool UsingBigDocument();
ImageRect FilterRect();
// The whole document (the host's description of it), or the filter rectangle when the host
// gives none.
ImageRect DocumentRect();
void SetInRect(const ImageRect &rect);
void SetOutRect(const ImageRect &rect);
void SetMaskRect(const ImageRect &rect);
ImageRect EmptyRect();
