/*
 * Tests light-source lists and tables: row-ordered insertion that refuses or suppresses
 * overlapping stars, compaction, rescaling, merging per-band lists into a table, finalising
 * brightness with quantity thresholds, the text dump, and the preview tools' visibility edits. The
 * fixture's Add helper fills in the radius squared and fixed colour values, and is used on both
 * the lists and the table. TearDown frees both lists and empties the table after each test.
 */
#include "detect/light_source_table.h"

#include <gtest/gtest.h>

#include <atomic>

#include "detect/effect_visibility.h"
#include "host/plugin_globals.h"

namespace {

class LightSourceTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseModuleResultCell();
        InitializeBufferUsage();
    }
    void TearDown() override {
        FreeLightSourceList(&list_);
        FreeLightSourceList(&other_);
        EmptyLightSourceTable(&table_);
    }
    // Returns the index of the new entry, or -1 when the insertion is refused; radiusSquared is
    // passed as radius × radius.
    int64_t Add(LightSourceList *list, double x, double y, double radius, int32_t kind = 1,
                uint32_t brightness = 0x800000) {
        return InsertLightSource(list, x, y, radius, radius * radius, brightness, 0xFFFFFFFE,
                                 0xFFFFFFFE, 0xFFFFFFFE, kind);
    }
    LightSourceList list_, other_;
    LightSourceTable table_;
};

TEST_F(LightSourceTableTest, InsertKeepsRowOrderAndBounds) {
    // Entries are ordered by y, so (50,5) goes ahead of (10,20), and (90,20) goes in at index 1,
    // before the row-20 entry already there.
    EXPECT_EQ(Add(&list_, 10, 20, 2), 0);
    EXPECT_EQ(Add(&list_, 50, 5, 3), 0);
    EXPECT_EQ(Add(&list_, 90, 20, 1), 1);  // before the equal row
    EXPECT_EQ(list_.count, 3);
    EXPECT_EQ(list_.Entries()[1].x, 90);
    EXPECT_EQ(list_.maxRadius, 3);
    EXPECT_EQ(list_.minY, 5);
    EXPECT_EQ(list_.maxY, 20);
    const LightSource &s = list_.Entries()[0];
    EXPECT_EQ(s.intensityFactor, 0xFFFFFFFEu);
    // Insertion sets reserved1 to 0xFFFFFFFF and copies the kind into savedKind.
    EXPECT_EQ(s.reserved1, 0xFFFFFFFFu);
    EXPECT_EQ(s.savedKind, 1);
    EXPECT_EQ(s.flags, 0u);
}

TEST_F(LightSourceTableTest, SuppressionAndCompaction) {
    Add(&list_, 100, 100, 2);
    Add(&list_, 103, 101, 2);
    // A star of equal or smaller radius inside an existing one is refused with -1.
    EXPECT_EQ(Add(&list_, 101, 100.5, 2), -1) << "equal radius inside an existing star";
    EXPECT_EQ(Add(&list_, 102, 100, 1.5), -1);
    // The radius-6 star covers both earlier stars. It is accepted and flags them suppressed rather
    // than removing them, so the count stays 3.
    const int64_t big = Add(&list_, 101.5, 100.25, 6);
    ASSERT_GE(big, 0);
    EXPECT_EQ(list_.count, 3);
    int suppressed = 0;
    for (int64_t i = 0; i < list_.count; ++i)
        suppressed += (list_.Entries()[i].flags & LIGHTSOURCE_SUPPRESSED) ? 1 : 0;
    EXPECT_EQ(suppressed, 2);
    // Compaction drops the suppressed entries and recomputes maxRadius from what remains.
    CompactLightSources(&list_);
    ASSERT_EQ(list_.count, 1);
    EXPECT_EQ(list_.Entries()[0].radius, 6);
    EXPECT_EQ(list_.maxRadius, 6);
}

TEST_F(LightSourceTableTest, KindZeroNeverSuppressesNorIsSuppressed) {
    // LIGHTSOURCE_REJECTED entries, kind 0, neither block later insertions nor get flagged
    // themselves.
    Add(&list_, 100, 100, 8, LIGHTSOURCE_REJECTED);
    EXPECT_GE(Add(&list_, 101, 100, 2), 0);
    EXPECT_GE(Add(&list_, 100, 101, 20), 0);
    EXPECT_GE(Add(&list_, 100, 100, 30, LIGHTSOURCE_REJECTED), 0);
    for (int64_t i = 0; i < list_.count; ++i)
        if (list_.Entries()[i].kind == 0) {
            EXPECT_EQ(list_.Entries()[i].flags, 0u);
        }
}

TEST_F(LightSourceTableTest, ListGrowsPastItsFirstBlock) {
    // 9000 insertions force the storage to grow, and the row order must hold throughout.
    for (int i = 0; i < 9000; ++i) ASSERT_GE(Add(&list_, (i % 300) * 10.0, (i / 300) * 10.0, 1), 0);
    EXPECT_EQ(list_.count, 9000);
    for (int64_t i = 1; i < list_.count; ++i) ASSERT_LE(list_.Entries()[i - 1].y, list_.Entries()[i].y);
}

TEST_F(LightSourceTableTest, Rescale) {
    Add(&list_, 10.25, 3.5, 2);
    // A 1 by 1 rescale leaves minY and maxY at the single entry's y, 3.5.
    RescaleLightSources(&list_, 1, 1);
    EXPECT_EQ(list_.minY, 3.5);
    EXPECT_EQ(list_.maxY, 3.5);
    RescaleLightSources(&list_, 4, 4);
    const LightSource &s = list_.Entries()[0];
    // Scaling by 4 gives x 10.25 × 4 = 41, y 14, radius 8 and radius squared 64; the checks expect
    // minY 14 and maxY 15.
    EXPECT_EQ(s.x, 41);
    EXPECT_EQ(s.y, 14);
    EXPECT_EQ(s.radius, 8);
    EXPECT_EQ(s.radiusSquared, 64);
    EXPECT_EQ(list_.maxRadius, 8);
    EXPECT_EQ(list_.minY, 14);
    EXPECT_EQ(list_.maxY, 15);
}

TEST_F(LightSourceTableTest, MergeResolvesOverlapsAcrossBandsAndKeepsEarlierPass) {
    // An earlier pass left one large star.
    Add(&table_, 500, 40, 10);
    // Band 1 (rows 0..50): a star near the band edge; band 2: a larger overlapping one and a
    // smaller one inside the earlier pass's star (kept: earlier entries are not compared).
    Add(&list_, 100, 48, 3);
    Add(&other_, 101, 51, 5);
    Add(&other_, 300, 90, 2);
    LightSourceList *lists[] = {&list_, &other_};
    // The radius-5 star from the second band replaces the overlapping radius-3 star from the first
    // band. The table's earlier entry at y 40 stays, so three entries remain in row order.
    MergeLightSourceLists(&table_, lists, 2, nullptr);
    ASSERT_EQ(table_.count, 3);
    EXPECT_EQ(table_.Entries()[0].y, 40);
    EXPECT_EQ(table_.Entries()[1].radius, 5);
    EXPECT_EQ(table_.Entries()[2].y, 90);
    EXPECT_EQ(table_.maxRadius, 10);
    EXPECT_FALSE(ListContainsPoint(table_, 0, 0));
}

TEST_F(LightSourceTableTest, MergeStopsOnTerminate) {
    Add(&list_, 100, 48, 3);
    LightSourceList *lists[] = {&list_};
    std::atomic<bool> terminate{true};
    // With terminate already set, merging adds nothing.
    MergeLightSourceLists(&table_, lists, 1, &terminate);
    EXPECT_EQ(table_.count, 0);
}

TEST_F(LightSourceTableTest, FinaliseAndQuantity) {
    Add(&table_, 10, 10, 8, 1, 0xFFFFFF);
    Add(&table_, 100, 20, 2, 1, 0x400000);
    Add(&table_, 200, 30, 4, 0, 0x800000);
    Add(&table_, 300, 40, 4, 2, 0x800000);
    FinalizeLightSourceTable(&table_);
    EXPECT_EQ(table_.complete, 1);
    const LightSource *e = table_.Entries();
    // Finalising maps the largest weight to just under 0xFFFFFEFE, and no entry's red goes above
    // that.
    EXPECT_NEAR(double(e[0].red), double(0xFFFFFEFEu), 1.0) << "largest weight maps just under full";
    for (int i = 0; i < 4; ++i) EXPECT_LE(e[i].red, 0xFFFFFEFEu);
    EXPECT_LT(e[1].brightness, e[0].brightness);
    EXPECT_EQ(table_.brightMax, e[0].brightness);

    // Quantity 0 gives the highest threshold and quantity 100 gives 0; quantity 50 falls between
    // the table's brightMin and brightMax.
    EXPECT_EQ(QuantityThreshold(table_, 0), 0xFFFFFFFEu);
    EXPECT_EQ(QuantityThreshold(table_, 100), 0u);
    const uint32_t q0 = QuantityThreshold(table_, 0), q100 = QuantityThreshold(table_, 100);
    EXPECT_FALSE(LightSourceHasEffects(e[0], q0));
    EXPECT_TRUE(LightSourceHasEffects(e[3], q0)) << "kind 2 always has effects";
    EXPECT_TRUE(LightSourceHasEffects(e[1], q100));
    // The kind 0 entry has no effects even at quantity 100.
    EXPECT_FALSE(LightSourceHasEffects(e[2], q100));
    const uint32_t q50 = QuantityThreshold(table_, 50);
    EXPECT_GT(q50, table_.brightMin);
    EXPECT_LT(q50, table_.brightMax);
}

TEST_F(LightSourceTableTest, TextDump) {
    Add(&table_, 10.5, 3.25, 2, 1, 0xABC);
    Add(&table_, 20, 7, 1.5, 0, 0x12);
    // Diam is twice the radius and Bright is printed in hex, with "(D)" marking the kind 0 entry.
    EXPECT_EQ(DumpLightSourceTable(table_),
              "NumberOfLightSources = 2\n\n"
              "LightSourceTable[0000] x = 10.50, y = 3.25, Diam = 4.00, Bright = ABC\n"
              "LightSourceTable[0001] x = 20.00, y = 7.00, Diam = 3.00, Bright = 12 (D)\n");
}

// ---- The preview tools' operations.

class EffectVisibilityTest : public LightSourceTableTest {
protected:
    // Reads the table's atomic count of announced changes.
    int32_t Changes() const { return table_.changeCount.load(); }
};

TEST_F(EffectVisibilityTest, HideRevealForceUndo) {
    Add(&table_, 10, 10, 2);
    LightSource &s = table_.Entries()[0];
    const EffectRect all{0, 0, 100, 100};
    EXPECT_TRUE(SetEffectVisibilityInRect(&table_, all, VISIBILITY_HIDE));
    EXPECT_EQ(s.kind, 0);
    // Hiding returns true again even though the entry is already hidden.
    EXPECT_TRUE(SetEffectVisibilityInRect(&table_, all, VISIBILITY_HIDE)) << "hide counts every entry";
    EXPECT_TRUE(SetEffectVisibilityInRect(&table_, all, VISIBILITY_REVEAL));
    EXPECT_EQ(s.kind, 1);
    const int32_t before = Changes();
    // Revealing an entry that is already visible returns false and announces no change.
    EXPECT_FALSE(SetEffectVisibilityInRect(&table_, all, VISIBILITY_REVEAL));
    EXPECT_EQ(Changes(), before);
    SetEffectVisibilityInRect(&table_, all, VISIBILITY_FORCE_ON);
    EXPECT_EQ(s.kind, 2);
    SetEffectVisibilityInRect(&table_, all, VISIBILITY_UNDO_FORCE_ON);
    EXPECT_EQ(s.kind, 1);
    // Hiding a forced star keeps 2; revealing brings it back forced.
    SetEffectVisibilityInRect(&table_, all, VISIBILITY_FORCE_ON);
    SetEffectVisibilityInRect(&table_, all, VISIBILITY_HIDE);
    EXPECT_EQ(s.savedKind, 2);
    SetEffectVisibilityInRect(&table_, all, VISIBILITY_REVEAL);
    EXPECT_EQ(s.kind, 2);
    // An unknown operation code returns false, and a rectangle starting at x 11 misses the star at
    // x 10.
    EXPECT_FALSE(SetEffectVisibilityInRect(&table_, all, 7));
    EXPECT_FALSE(SetEffectVisibilityInRect(&table_, {11, 0, 100, 100}, VISIBILITY_HIDE));
}

TEST_F(EffectVisibilityTest, RejectedEntriesAreNeverRevealed) {
    Add(&table_, 10, 10, 2, LIGHTSOURCE_REJECTED);
    table_.Entries()[0].savedKind = 0;
    // With savedKind 0 a rectangle reveal returns false. The point reveal below returns true but
    // still leaves kind 0.
    EXPECT_FALSE(SetEffectVisibilityInRect(&table_, {0, 0, 100, 100}, VISIBILITY_REVEAL));
    EXPECT_TRUE(SetEffectVisibilityAtPoint(&table_, {10, 10}, VISIBILITY_REVEAL, 100));
    EXPECT_EQ(table_.Entries()[0].kind, 0);
}

TEST_F(EffectVisibilityTest, PickRadiusFollowsZoom) {
    // Zoom 50 gives a 40-unit pick radius; zoom 100 and zoom 400 both give 20.
    EXPECT_EQ(PickRadiusForZoom(50), 40);
    EXPECT_EQ(PickRadiusForZoom(100), 20);
    EXPECT_EQ(PickRadiusForZoom(400), 20);
    Add(&table_, 100, 100, 2);
    // At zoom 50 the point 30 units away is inside the 40-unit radius, so the star is hidden.
    EXPECT_TRUE(SetEffectVisibilityAtPoint(&table_, {130, 100}, VISIBILITY_HIDE, 50));
    EXPECT_EQ(table_.Entries()[0].kind, 0);
    SetEffectVisibilityAtPoint(&table_, {100, 100}, VISIBILITY_REVEAL, 100);
    const int32_t before = Changes();
    // At zoom 400 the point 25 units away is outside the 20-unit radius, so nothing changes, yet
    // the call returns true and one change is announced.
    EXPECT_TRUE(SetEffectVisibilityAtPoint(&table_, {125, 100}, VISIBILITY_HIDE, 400));
    EXPECT_EQ(table_.Entries()[0].kind, 1);
    EXPECT_EQ(Changes(), before + 1) << "announced even when nothing was picked";
}

TEST_F(EffectVisibilityTest, PickNearestEarliestOnTies) {
    Add(&table_, 90, 100, 2);
    Add(&table_, 110, 100, 2);
    // Both stars are 10 units from the point, and the earlier entry wins the tie.
    SetEffectVisibilityAtPoint(&table_, {100, 100}, VISIBILITY_FORCE_ON, 100);
    EXPECT_EQ(table_.Entries()[0].kind, 2);
    EXPECT_EQ(table_.Entries()[1].kind, 1);
}

TEST_F(EffectVisibilityTest, FindIgnoresStarsWithoutEffects) {
    Add(&table_, 100, 100, 8, 1, 0xFFFFFF);
    Add(&table_, 300, 101, 1, 1, 0x10);
    FinalizeLightSourceTable(&table_);
    // At quantity 50 the faint star at x 300 has no effects and is skipped; at quantity 100 it is
    // found as index 1.
    EXPECT_EQ(FindEffectAtPoint(&table_, {301, 100}, 100, 50), -1);
    EXPECT_EQ(FindEffectAtPoint(&table_, {301, 100}, 100, 100), 1);
    EXPECT_EQ(FindEffectAtPoint(&table_, {105, 100}, 100, 50), 0);
}

TEST_F(EffectVisibilityTest, AddEffect) {
    // On an empty table the added entry goes in at index 0 with radius 0.
    EXPECT_EQ(AddEffectAtPoint(&table_, {5, 6}), 0);
    EXPECT_EQ(table_.Entries()[0].radius, 0) << "an empty table has no radius to borrow";
    Add(&table_, 100, 100, 8);
    // With a radius-8 star present, the new kind 0 entry gets radius 4 and is placed at index 1 by
    // row. Each add announces one change, which gives the count of 2.
    const int64_t added = AddEffectAtPoint(&table_, {101, 100});
    ASSERT_EQ(added, 1) << "kind 0 is placed by row, never rejected";
    EXPECT_EQ(table_.Entries()[added].radius, 4);
    EXPECT_EQ(table_.Entries()[added].brightness, 0x37B719B5u);
    EXPECT_EQ(table_.Entries()[added].kind, 0);
    EXPECT_EQ(Changes(), 2);
}

}  // namespace
