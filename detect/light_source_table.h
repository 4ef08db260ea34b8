// The table of light sources (stars) found in the host image, and the per-thread lists the
// analysis threads fill before their lists are merged into it. Entries are kept in order of
// their centre row; no two detected stars (kind 1) overlap.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "image/tracked_buffer.h"

enum LightSourceKind : int32_t {
    LIGHTSOURCE_REJECTED = 0,  // bright object that failed the star-profile test
    LIGHTSOURCE_STAR = 1,      // detected star
    LIGHTSOURCE_USER = 2,      // edited, forced on or added by the user
};

inline constexpr uint32_t LIGHTSOURCE_SUPPRESSED = 1;  // flags bit 0

struct LightSource {
    double x;  // centre in host-image pixels, a multiple of 0.25
    double y;
    double radius;
    double radiusSquared;  // all containment tests use it
    uint32_t brightness;   // 24-bit mean level at detection, mean colour weight after finalising
    uint32_t red;          // colour weights, fractions (0xFFFFFFFE = 1.0)
    uint32_t green;
    uint32_t blue;
    uint32_t intensityFactor;
    uint32_t reserved1;
    int32_t kind;
    int32_t savedKind;  // the kind an undone hide or force-on returns to
    uint32_t flags;
};

struct LightSourceList {
    int64_t count = 0;
    TrackedBuffer entries;  // LightSource array; its byte size is the capacity
    double maxRadius = 0.0;
    double minY = 0.0;
    double maxY = 0.0;

    LightSource *Entries() const { return static_cast<LightSource *>(entries.data); }
    int64_t Capacity() const { return int64_t(entries.size / sizeof(LightSource)); }
};

struct LightSourceTable : LightSourceList {
    std::atomic<int32_t> changeCount{0};
    int32_t complete = 0;
    // The brightness range of the entries with effects, recorded when finalising.
    uint32_t brightMax = 0;
    uint32_t brightMin = 0;
};

// Inserts in row order, suppressing smaller overlapped stars. Returns the index, or -1 when the
// entry overlaps an equal or larger star or the list could not grow.
int64_t InsertLightSource(LightSourceList *list, double x, double y, double radius,
                          double radiusSquared, uint32_t brightness, uint32_t red, uint32_t green,
                          uint32_t blue, int32_t kind);

// True when a non-suppressed detected star of the list contains the point.
bool ListContainsPoint(const LightSourceList &list, double x, double y);

// Builds the table anew from the lists (top band first) and the entries already present.
// Stops merging when *terminate becomes true.
void MergeLightSourceLists(LightSourceTable *table, LightSourceList *const *lists,
                           uint64_t listCount, const std::atomic<bool> *terminate);

void CompactLightSources(LightSourceList *list);
void RescaleLightSources(LightSourceList *list, double sx, double sy);
void FinalizeLightSourceTable(LightSourceTable *table);
// The brightness an entry of kind 1 must exceed to receive effects at this quantity.
uint32_t QuantityThreshold(const LightSourceTable &table, int32_t quantity);
bool LightSourceHasEffects(const LightSource &source, uint32_t threshold);

void FreeLightSourceList(LightSourceList *list);
// Frees the entries and resets every field, changeCount included.
void EmptyLightSourceTable(LightSourceTable *table);

// A hash of every measured field of every entry (FNV-1a), to tell whether two analyses found
// exactly the same stars.
uint64_t LightSourceTableHash(const LightSourceTable &table);
// changeCount += 1, atomically.
void AnnounceLightSourceChange(LightSourceTable *table);

// The diagnostic listing: a header line, a blank line, then one line per entry.
std::string DumpLightSourceTable(const LightSourceTable &table);
// Entry i as one line (no newline) in a 256-byte buffer; false when it does not fit.
bool FormatLightSourceLine(const LightSource &source, int64_t index, char (&line)[256]);
