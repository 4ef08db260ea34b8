// The star table as the render thread sees it: a copy taken on the user-interface thread, the
// only thread that writes the table once the analysis is complete. The effect tools and the
// editor change and grow the live table while the render thread may be building geometry, so
// the render thread never reads the live table; it builds from the newest copy, which is shared
// by counting its holders.
#pragma once

#include <atomic>
#include <cstdint>

#include "detect/light_source_table.h"

struct StarTableSnapshot {
    std::atomic<int32_t> holders{1};
    LightSourceTable table;
};

// A copy of the table's entries and header (null when out of memory), held once.
StarTableSnapshot *TakeStarTableSnapshot(const LightSourceTable &table);
StarTableSnapshot *HoldStarTableSnapshot(StarTableSnapshot *snapshot);
// Lets go of one hold; the last frees the copy. Null is ignored.
void ReleaseStarTableSnapshot(StarTableSnapshot *snapshot);
