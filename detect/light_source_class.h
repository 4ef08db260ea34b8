// What an entry that failed the star test looks like, kept in bits 4..7 of its `flags`: the
// table lists these objects and never gives them effects.
#pragma once

#include <cstdint>

enum LightSourceClass : uint32_t {
    LIGHTSOURCE_CLASS_NONE = 0,       // a star, or not classified
    LIGHTSOURCE_CLASS_EXTENDED = 1,   // wider and shallower than a star of its level: a galaxy, a
                                      // cluster core, a nebula patch or knot
    LIGHTSOURCE_CLASS_SHARP = 2,      // sharper than the frame's stars: a cosmic ray, a hot pixel
    LIGHTSOURCE_CLASS_IRREGULAR = 3,  // not round, or lumpy: a streak's end, a clump of nebula
};
inline constexpr uint32_t LIGHTSOURCE_CLASS_SHIFT = 4;
inline constexpr uint32_t LIGHTSOURCE_CLASS_MASK = 0xF0;

inline LightSourceClass LightSourceClassOf(uint32_t flags) {
    return LightSourceClass((flags & LIGHTSOURCE_CLASS_MASK) >> LIGHTSOURCE_CLASS_SHIFT);
}
