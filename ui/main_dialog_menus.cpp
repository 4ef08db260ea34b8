// The main dialog's menus of the preview: the zoom menu of its button (V), which zooms about
// the centre, and the preview's context menu, which zooms about the clicked point and offers
// the tools, the point commands the Alt-clicks give, and showing or hiding every effect.
#include <QMenu>
#include <optional>

#include "detect/effect_visibility.h"
#include "ui/main_dialog.h"
#include "ui/proxy_window.h"
#include "ui/zoom_steps.h"

namespace {

constexpr std::pair<const char *, double> kZoomLevels[] = {
    {"6%", 6.25}, {"12%", 12.5}, {"25%", 25}, {"33%", 33.33}, {"50%", 50}, {"66%", 66.67},
    {"100%", 100}, {"200%", 200}, {"300%", 300}, {"400%", 400}, {"600%", 600}, {"800%", 800},
    {"1000%", 1000}, {"1200%", 1200}, {"1600%", 1600}, {"3200%", 3200}, {"6400%", 6400}};

constexpr const char *kToolMenuTexts[5] = {"&Pan Tool\tH", "&Zoom Tool\tZ", "&Hide Tool\tX", "&Show Tool\t+",
                                           "&Edit Tool\t*"};

}  // namespace

// The fixed levels, Actual Pixels, Fit in View and Fit on Screen; `at` is the client point of
// the preview to keep in place (null: the centre).
void MainDialog::AddZoomLevels(QMenu *menu, const QPoint *at) {
    const std::optional<QPoint> point = at ? std::optional<QPoint>(*at) : std::nullopt;
    for (const auto &[text, zoom] : kZoomLevels) {
        const double z = zoom;
        menu->addAction(text, [this, z, point] {
            fit_ = false;
            proxy_->ZoomAt(z, point ? &*point : nullptr);
        });
    }
    menu->addAction("Actual Pixels", [this, point] {
        fit_ = false;
        proxy_->ZoomAt(100.0, point ? &*point : nullptr);
    });
    QAction *fit = menu->addAction("Fit in View", [this] { SetFitInView(!fit_); });
    fit->setCheckable(true);
    fit->setChecked(fit_);
    menu->addAction("Fit on Screen", [this] { FitOnScreen(); });
}

// A menu is a window of its own and takes no palette from the dialog: it, and its submenus,
// wear the dialog's scheme.
void MainDialog::WearScheme(QMenu *menu) const {
    menu->setPalette(palette());
    for (QMenu *submenu : menu->findChildren<QMenu *>()) submenu->setPalette(palette());
}

void MainDialog::ShowZoomMenu(const QPoint &global) {
    QMenu menu("Zoom", this);
    menu.setObjectName("ZoomMenu");
    AddZoomLevels(&menu, nullptr);
    WearScheme(&menu);
    menu.exec(global);
}

// At the mouse point, or for a menu asked for by key with the pointer elsewhere, the centre.
void MainDialog::ShowPreviewMenu(const QPoint &global) {
    QPoint at = proxy_->mapFromGlobal(global);
    if (!proxy_->rect().contains(at)) at = proxy_->rect().center();
    QMenu menu(this);
    menu.setObjectName("PreviewMenu");
    menu.addAction("Zoom &In Here", [this, at] {
        fit_ = false;
        proxy_->ZoomAt(ZoomInStep(proxy_->zoom()), &at);
    })->setEnabled(proxy_->zoom() < kMaximumZoom - 1e-9);
    menu.addAction("Zoom &Out Here", [this, at] {
        fit_ = false;
        proxy_->ZoomAt(ZoomOutStep(proxy_->zoom()), &at);
    })->setEnabled(proxy_->zoom() > kMinimumZoom + 1e-9);
    AddZoomLevels(menu.addMenu("Zoom &Level"), &at);
    menu.addSeparator();
    for (int i = 0; i < 5; ++i) {
        QAction *tool = menu.addAction(kToolMenuTexts[i], [this, i] { SelectTool(i + 1); });
        tool->setCheckable(true);
        tool->setChecked(proxy_->tool() == i + 1);
        tool->setEnabled(i < 2 || toolsEnabled_);
    }
    menu.addSeparator();
    const bool stars = toolsEnabled_ && run_.table;
    menu.addAction("Hi&de Effect Here", [this, at] { proxy_->SetVisibilityAt(at, VISIBILITY_HIDE); })->setEnabled(stars);
    menu.addAction("Show Hidden Effect He&re", [this, at] { proxy_->SetVisibilityAt(at, VISIBILITY_REVEAL); })
        ->setEnabled(stars);
    menu.addAction("Hide &All Effects", [this] { proxy_->SetVisibilityOfAll(VISIBILITY_HIDE); })->setEnabled(stars);
    menu.addAction("Sho&w All Hidden Effects", [this] { proxy_->SetVisibilityOfAll(VISIBILITY_REVEAL); })
        ->setEnabled(stars);
    if (controlSet_ == CTLSET_MAIN) {
        menu.addSeparator();
        menu.addAction("Reset to I&nitial Settings\tCtrl+R", [this] { ResetToInitialSettings(); });
    }
    WearScheme(&menu);
    menu.exec(global);
}
