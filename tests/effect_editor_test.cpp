// The effect editor: the table operations on a small table, and in the running dialog, that
// an edit reaches the final render for that star only, that a double-click adds an effect
// there, and that Cancel Edit restores the table exactly.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <cstring>

#include "detect/light_source_table.h"
#include "dialog_session.h"
#include "image/tracked_buffer.h"
#include "ui/effect_editor.h"
#include "ui/proxy_window.h"

namespace {

// Full scale for the star records' channels and brightness in these tests: star 0 is white at full
// scale, and star 1 has red at full scale with green and blue below it.
constexpr uint32_t kOne = 0xFFFFFFFE;

// Field by field (the record has padding).
bool SameStar(const LightSource &a, const LightSource &b) {
    // Every field, including the reserved and saved ones, must match exactly; the doubles are
    // compared with == as well, so a move must come back bit for bit.
    return a.x == b.x && a.y == b.y && a.radius == b.radius && a.radiusSquared == b.radiusSquared &&
           a.brightness == b.brightness && a.red == b.red && a.green == b.green && a.blue == b.blue &&
           a.intensityFactor == b.intensityFactor && a.reserved1 == b.reserved1 && a.kind == b.kind &&
           a.savedKind == b.savedKind && a.flags == b.flags;
}

bool SameStars(const LightSource *a, const LightSource *b, int64_t count) {
    for (int64_t i = 0; i < count; ++i)
        if (!SameStar(a[i], b[i])) return false;
    return true;
}

class EffectEditorTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before ReallocateBuffer, which grows `table_.entries` from null to room for
        // three records.
        InitializeBufferUsage();
        // Three stars: neutral, reddish, bluish.
        ASSERT_EQ(ReallocateBuffer(3 * sizeof(LightSource), &table_.entries), 0);
        // Rows are red, green and blue per star: neutral, reddish and bluish, each with a
        // different set of channel ratios for the slider tests.
        const uint32_t colours[3][3] = {{kOne, kOne, kOne}, {kOne, kOne / 2, kOne / 4}, {kOne / 3, kOne / 2, kOne}};
        for (int i = 0; i < 3; ++i) {
            LightSource s{};
            s.x = 10.25 + 20 * i;
            s.y = 5.5 + 10 * i;
            s.radius = 2;
            s.radiusSquared = 4;
            s.brightness = kOne / 2;
            s.red = colours[i][0], s.green = colours[i][1], s.blue = colours[i][2];
            s.kind = 1;
            table_.Entries()[i] = s;
        }
        table_.count = 3;
        // The untouched table, kept for `Unchanged` and for the expected records; `before_` has
        // kind 1 for every star.
        std::memcpy(before_, table_.Entries(), sizeof before_);
    }
    void TearDown() override { EmptyLightSourceTable(&table_); }
    bool Unchanged() const { return SameStars(before_, table_.Entries(), 3); }

    LightSourceTable table_;
    LightSource before_[3];
    EffectEditor editor_;
};

TEST_F(EffectEditorTable, OpeningShowsTheStarAndApplyingItUnmovedKeepsItExactly) {
    editor_.Start();
    EditorValues v{};
    // Opening star 0 (brightness half of full scale) shows a brightness of 0.5^(1/2.2) ≈ 0.7297,
    // so 73, and zero on the colour and move sliders.
    ASSERT_TRUE(editor_.Open(&table_, 0, &v));
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 0);
    EXPECT_EQ(v[0], int(100 * std::pow(0.5, 1 / 2.2) + 0.5));
    // Opening marks the star with kind 2; the unmoved Apply below then leaves every other field as
    // it was.
    EXPECT_EQ(table_.Entries()[0].kind, 2);
    for (int64_t index : {0, 1, 2}) {
        ASSERT_TRUE(editor_.Open(&table_, index, &v));
        editor_.Apply(&table_, v);
        LightSource expected = before_[index];
        expected.kind = 2;
        EXPECT_TRUE(SameStar(table_.Entries()[index], expected)) << index;
    }
    // Index 3 equals `count`, so Open refuses it.
    EXPECT_FALSE(editor_.Open(&table_, 3, &v));
}

// Each slider changes only its own figures of a coloured star: a move keeps its light, the
// brightness keeps its colour ratios, a balance keeps its brightness and the channels' mean.
// (The star's red is at full scale: the changes go down, where nothing clips.)
TEST_F(EffectEditorTable, EachSliderChangesOnlyItsOwnFigures) {
    struct Case {
        const char *name;
        int slider, delta;
    };
    // The slider index and how far it moves: move +150 (1.5 pixels, since 100 per pixel),
    // brightness 73 → 63, and balance slider 1 by -20.
    for (const Case &c : {Case{"move", 4, 150}, Case{"brightness", 0, -10}, Case{"cyan / red", 1, -20}}) {
        SCOPED_TRACE(c.name);
        editor_.Start();
        EditorValues v{};
        ASSERT_TRUE(editor_.Open(&table_, 1, &v));
        v[size_t(c.slider)] += c.delta;
        editor_.Apply(&table_, v);
        const LightSource &was = before_[1], &now = table_.Entries()[1];
        const double meanWas = (double(was.red) + was.green + was.blue) / 3;
        const double meanNow = (double(now.red) + now.green + now.blue) / 3;
        if (c.slider != 0) {
            EXPECT_EQ(now.brightness, was.brightness);
        } else {
            // Brightness follows the slider through a 2.2 power: 63 gives 0.63^2.2 ≈ 0.362 of full
            // scale.
            EXPECT_NEAR(double(now.brightness) / kOne, std::pow((v[0]) * 0.01, 2.2), 1e-6);
            EXPECT_NEAR(meanNow / now.brightness, meanWas / was.brightness, 1e-6);
        }
        if (c.slider != 1) {
            EXPECT_NEAR(double(now.green) / now.red, double(was.green) / was.red, 1e-6);
            EXPECT_NEAR(double(now.blue) / now.red, double(was.blue) / was.red, 1e-6);
        } else {
            // A balance shifts the channels against each other around their mean, so the mean
            // stays and red falls relative to green.
            EXPECT_NEAR(meanNow, meanWas, meanWas * 1e-6);
            EXPECT_LT(double(now.red) / now.green, double(was.red) / was.green);
        }
        if (c.slider == 4) {
            EXPECT_TRUE(now.red == was.red && now.green == was.green && now.blue == was.blue);
        }
        // Cancel puts star 1 back, so each case starts from `before_` again.
        editor_.Cancel(&table_);
    }
}

TEST_F(EffectEditorTable, MovesAreFromWhereTheStarWasOpened) {
    editor_.Start();
    EditorValues v{};
    ASSERT_TRUE(editor_.Open(&table_, 2, &v));
    v[4] = 100;
    editor_.Apply(&table_, v);
    v[4] = 250;
    v[5] = -50;
    editor_.Apply(&table_, v);
    // The second Apply is measured from where Open found the star, not added to the first: 250
    // gives +2.5 pixels, not 3.5.
    EXPECT_DOUBLE_EQ(table_.Entries()[2].x, before_[2].x + 2.5);
    EXPECT_DOUBLE_EQ(table_.Entries()[2].y, before_[2].y - 0.5);
}

TEST_F(EffectEditorTable, CancelRestoresEveryStarOfTheActivationExactly) {
    editor_.Start();
    EditorValues v{};
    const uint64_t changes = table_.changeCount.load();
    // Star 1 is saved only the first time it is opened, so two saved records for three opens, and
    // Cancel restores its original state.
    for (int64_t index : {1, 0, 1}) {  // star 1 twice: its first state is what comes back
        ASSERT_TRUE(editor_.Open(&table_, index, &v));
        v[0] = 90;
        v[1] = 30;
        v[4] = 300;
        editor_.Apply(&table_, v);
    }
    EXPECT_EQ(editor_.savedCount(), 2u);
    EXPECT_FALSE(Unchanged());
    editor_.Cancel(&table_);
    EXPECT_TRUE(Unchanged());
    // The restore itself counts as a change, so the counter still rises although the stars end
    // where they began.
    EXPECT_GT(table_.changeCount.load(), changes);

    // Accepted edits stay: a later activation's Cancel restores only its own.
    editor_.Start();
    ASSERT_TRUE(editor_.Open(&table_, 0, &v));
    v[0] = 10;
    editor_.Apply(&table_, v);
    const LightSource accepted = table_.Entries()[0];
    // Start begins a new activation: star 0's edit is no longer in the saved set, so the Cancel
    // below leaves it.
    editor_.Start();
    ASSERT_TRUE(editor_.Open(&table_, 2, &v));
    v[0] = 100;
    editor_.Apply(&table_, v);
    editor_.Cancel(&table_);
    EXPECT_TRUE(SameStar(table_.Entries()[0], accepted));
    EXPECT_TRUE(SameStar(table_.Entries()[2], before_[2]));
}

// In the dialog: short spikes, so that each star's effects stay near it.
class EffectEditorDialog : public testing_support::DialogSessionTest {
protected:
    static void ShortEffects(MainDialog &d) {
        d.row(2)->SetValue(3);  // Length
        // Waits, up to 20 s, for at least one preview frame after Length is set to 3 before the
        // test body goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.proxy()->framesRendered() >= 1; }, 20000));
    }
    std::vector<uint8_t> Render(const std::function<void(MainDialog &)> &edit) {
        std::string error;
        // Each call reads the field again, because the run with OK writes its render back into
        // `document_`.
        EXPECT_TRUE(ReadImageFile(field_, document_, error)) << error;
        const int16_t result = RunDialog([&](MainDialog &d) {
            ShortEffects(d);
            edit(d);
            // The first accept only closes the editor and keeps the dialog open; the second is OK,
            // which renders and gives result 0.
            d.accept();  // Accept Edit when the editor is open
            if (d.isVisible()) d.accept();  // OK
        });
        EXPECT_EQ(result, 0);
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(document_.pixels.data());
        return std::vector<uint8_t>(bytes, bytes + size_t(document_.height) * document_.rowBytes());
    }
    // The bounding box of the pixels that differ.
    QRect Difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) const {
        QRect box;
        // Bytes per pixel; a byte offset i maps to pixel i / pixel, at column p % width and row p
        // / width.
        const size_t pixel = size_t(document_.planes()) * document_.bytesPerSample;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i]) {
                const int p = int(i / pixel);
                // Joining with a still empty QRect gives the 1×1 rect itself, so the box starts at
                // the first differing pixel.
                box |= QRect(p % document_.width, p / document_.width, 1, 1);
            }
        return box;
    }
    static QRect Around(double x, double y, int reach) {
        // A square of side 2·reach+1 around the truncated position: x 100.7 with reach 60 gives
        // left 40 and width 121.
        return QRect(int(x) - reach, int(y) - reach, 2 * reach + 1, 2 * reach + 1);
    }
};

TEST_F(EffectEditorDialog, EditsReachTheFinalRenderForThatStarOnly) {
    const std::vector<uint8_t> plain = Render([](MainDialog &) {});
    LightSource star{};
    int64_t index = -1;
    const auto pickBrightStar = [&](MainDialog &d) {
        // A star with an effect, well inside the image.
        const LightSourceTable &t = d.table();
        // The bounds keep a 60-pixel margin on the 320×240 field (320−60 = 260, 240−60 = 180), so
        // the 60-pixel box around the star stays inside the image.
        for (int64_t i = 0; i < t.count && index < 0; ++i) {
            const LightSource &s = t.Entries()[i];
            if (s.kind != 0 && s.brightness > 0 && s.x > 60 && s.x < 260 && s.y > 60 && s.y < 180) index = i;
        }
        ASSERT_GE(index, 0);
        star = t.Entries()[index];
        d.OpenEffectInEditor(index);
        ASSERT_EQ(d.currentControlSet(), CTLSET_EDITOR);
    };

    const std::vector<uint8_t> brighter = Render([&](MainDialog &d) {
        pickBrightStar(d);
        d.editorRow(0)->SetValue(100);
    });
    const QRect brightness = Difference(plain, brighter);
    EXPECT_FALSE(brightness.isEmpty());
    EXPECT_TRUE(Around(star.x, star.y, 60).contains(brightness)) << "changed: " << brightness.x() << "," << brightness.y()
                                                                 << " " << brightness.width() << "x" << brightness.height();

    // Reset so `pickBrightStar` searches the new session's table; with an index left over the loop
    // would not run.
    index = -1;
    const std::vector<uint8_t> redder = Render([&](MainDialog &d) {
        pickBrightStar(d);
        d.editorRow(1)->SetValue(50);
    });
    const QRect colour = Difference(plain, redder);
    EXPECT_FALSE(colour.isEmpty());
    EXPECT_TRUE(Around(star.x, star.y, 60).contains(colour));

    index = -1;
    const std::vector<uint8_t> moved = Render([&](MainDialog &d) {
        pickBrightStar(d);
        // Centring the check 4 pixels right with reach 64 covers both the old place and the new
        // one 8 pixels away.
        d.editorRow(4)->SetValue(800);  // 8 pixels right
    });
    const QRect move = Difference(plain, moved);
    EXPECT_FALSE(move.isEmpty());
    EXPECT_TRUE(Around(star.x + 4, star.y, 64).contains(move));
}

// Typing a move into the editor leaves the star's brightness and colour as they were, and the
// brightness slider where it showed.
TEST_F(EffectEditorDialog, TypedMoveKeepsTheStarsBrightness) {
    RunDialog([&](MainDialog &d) {
        ShortEffects(d);
        const LightSourceTable &t = d.table();
        int64_t index = -1;
        for (int64_t i = 0; i < t.count && index < 0; ++i)
            if (t.Entries()[i].kind != 0 && t.Entries()[i].brightness > 0) index = i;
        ASSERT_GE(index, 0);
        const LightSource was = t.Entries()[index];
        d.OpenEffectInEditor(index);
        const int32_t brightnessShown = d.editorRow(0)->value();
        QLineEdit *move = d.editorRow(4)->edit();
        move->setFocus();
        move->selectAll();
        // Typed text is in pixels, so "3.5" moves the star 3.5 pixels, while the slider path
        // counts 100 per pixel.
        QTest::keyClicks(move, "3.5");
        const LightSource &now = t.Entries()[index];
        EXPECT_DOUBLE_EQ(now.x, was.x + 3.5);
        EXPECT_EQ(now.brightness, was.brightness);
        EXPECT_TRUE(now.red == was.red && now.green == was.green && now.blue == was.blue);
        // The brightness slider must not be re-derived from the moved star.
        EXPECT_EQ(d.editorRow(0)->value(), brightnessShown);
        d.accept();  // Accept Edit
    });
}

TEST_F(EffectEditorDialog, DoubleClickAddsAnEffectThereAndCancelEditRestoresTheTable) {
    const std::vector<uint8_t> plain = Render([](MainDialog &) {});
    LightSource added{};
    const std::vector<uint8_t> withAdded = Render([&](MainDialog &d) {
        ProxyWindow *proxy = d.proxy();
        d.SelectTool(TOOL_EDIT);
        // The proxy is disabled until the tool change takes effect; mouse events sent before would
        // be lost.
        ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->isEnabled(); }, 5000));
        const int64_t before = d.table().count;
        // Snapshot, then an edit of two stars and Cancel Edit: the table comes back exactly.
        std::vector<LightSource> snapshot(d.table().Entries(), d.table().Entries() + before);
        d.OpenEffectInEditor(0);
        d.editorRow(0)->SetValue(5);
        d.OpenEffectInEditor(1);
        // Moves star 1 up by 7 pixels; Cancel Edit must undo this together with star 0's
        // brightness change.
        d.editorRow(5)->SetValue(-700);
        // In the editor, reject is Cancel Edit: the dialog stays up and returns to the main
        // controls.
        d.reject();  // Cancel Edit
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.currentControlSet(), CTLSET_MAIN);
        ASSERT_EQ(d.table().count, before);
        EXPECT_TRUE(SameStars(snapshot.data(), d.table().Entries(), before));

        // A double-click with the edit tool in an empty corner adds an effect there.
        QTest::mouseDClick(proxy, Qt::LeftButton, Qt::NoModifier, QPoint(proxy->width() / 8, proxy->height() / 8));
        ASSERT_EQ(d.table().count, before + 1);
        ASSERT_EQ(d.currentControlSet(), CTLSET_EDITOR);
        d.editorRow(0)->SetValue(100);
        // Copied before OK, while the editor still points at the new entry.
        added = d.table().Entries()[d.editor().current()];
    });
    EXPECT_LT(added.x, document_.width / 2);
    EXPECT_LT(added.y, document_.height / 2);
    const QRect change = Difference(plain, withAdded);
    EXPECT_FALSE(change.isEmpty());
    // The new effect must change pixels at its own position and nowhere farther than 60 pixels
    // from it.
    EXPECT_TRUE(change.contains(QPoint(int(added.x), int(added.y))));
    EXPECT_TRUE(Around(added.x, added.y, 60).contains(change));
}

}  // namespace
