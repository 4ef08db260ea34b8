/*
 * Stores the host image's profile in one module-level handle, read and replaced through these two
 * functions.
 */
#include "color/host_profile.h"

namespace {
cmsHPROFILE hostImageProfile = nullptr;
}

cmsHPROFILE GetHostImageProfile() { return hostImageProfile; }
void SetHostImageProfile(cmsHPROFILE profile) { hostImageProfile = profile; }
