// The main dialog's colour scheme reaches what opens over it and stays legible: a message box
// wears the dialog's colours, and the manual's link stands out from the face in every scheme.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "dialog_session.h"
#include "params/color_scheme.h"
#include "runtime/debug_report.h"
#include "runtime/message_sink.h"
#include "ui/color_schemes.h"
#include "ui/dialog_events.h"

namespace {

using DialogColorsTest = testing_support::DialogSessionTest;

double Luminance(const QColor &c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor &a, const QColor &b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(DialogColorsTest, AMessageBoxOverADarkDialogWearsTheDialogsColours) {
    QColor dialogFace, boxFace, boxText;
    RunDialog([&](MainDialog &dialog) {
        AppMessageEvent pick(DLGMSG_COLOR_SCHEME, 2, 0);
        QApplication::sendEvent(&dialog, &pick);
        dialogFace = dialog.palette().color(QPalette::Window);
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                    boxFace = box->palette().color(QPalette::Window);
                    boxText = box->palette().color(QPalette::WindowText);
                }
        });
        ShowUserMessage("Please Note", "A note over the dialog.", MB_ICONWARNING_FLAG);
        // The manual's link is drawn in the scheme's link colour, not the one of its first text.
        const QString link = dialog.findChild<QLabel *>("1082")->text();
        EXPECT_TRUE(link.contains(dialog.palette().color(QPalette::Link).name())) << link.toStdString();
    });
    ASSERT_TRUE(boxFace.isValid()) << "no message box showed";
    EXPECT_EQ(boxFace, dialogFace);
    EXPECT_GE(Contrast(boxText, boxFace), 4.5);
}

// The link colour against the face, for every scheme (0 and 1 follow the system's palette).
TEST(DialogColorsSchemes, TheLinkHasReadableContrastOnEveryScheme) {
    testing_support::EnsureDialogApplication();
    for (int32_t scheme = 0; scheme < kColorSchemeCount; ++scheme) {
        const QPalette palette = SchemePalette(scheme);
        EXPECT_GE(Contrast(palette.color(QPalette::Link), palette.color(QPalette::Window)), 4.5) << "scheme " << scheme;
    }
}

}  // namespace
