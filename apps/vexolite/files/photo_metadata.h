// The photograph's own metadata carried from the file an image was read from into the file
// written for it: EXIF (resolution, Orientation, camera, Artist, Copyright, Description), IPTC
// and XMP, through exiv2. The pixels the writer stored stay as they are.
#pragma once

#include <string>

// Copies the metadata of `source` into `target` (both TIFF, PNG or JPEG files), leaving out
// what describes the source's own storage (sizes, strips, compression, thumbnails), and names
// this program in the Software tag. A source without such metadata leaves `target` as it is.
// False with `reason` when exiv2 cannot read or write them.
bool CopyPhotoMetadata(const std::string &source, const std::string &target, std::string &reason);
