/*
 * Shows a read-only, sortable snapshot of the light source table, taken when the dialog is built,
 * with one model row per entry, and copies rows to the clipboard as CSV. Each cell carries its
 * shown text and a separate sort value under kValueRole; the colour cell also holds its raw
 * weights for the CSV. Rows reach the clipboard through the Copy button or through Ctrl+C, which
 * the view's event filter catches. showEvent widens the dialog once so that every column fits.
 */
#include "ui/light_source_table_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "runtime/debug_report.h"

namespace {

enum Column { kIndex, kX, kY, kDiameter, kBrightness, kColour, kKind, kColumnCount };
constexpr const char *kTitles[kColumnCount] = {"Index", "X", "Y", "Diameter", "Brightness", "Colour", "Kind"};
// The value a column sorts by and copies as; the shown text may be rounded or decorated.
constexpr int kValueRole = Qt::UserRole;
// The colour column's three weights for the CSV.
constexpr int kWeightsRole = Qt::UserRole + 1;

constexpr double kWeightOne = 4294967294.0;  // 0xFFFFFFFE, a colour weight of 1.0

// The suppressed flag matters only for real stars; the other kinds are named by kind alone.
const char *KindName(const LightSource &s) {
    switch (s.kind) {
        case LIGHTSOURCE_REJECTED: return "rejected";
        case LIGHTSOURCE_STAR: return (s.flags & LIGHTSOURCE_SUPPRESSED) ? "hidden star" : "star";
        case LIGHTSOURCE_USER: return "edited";
        default: return "unknown";
    }
}

QStandardItem *NumberItem(double value, int decimals) {
    auto *item = new QStandardItem(QString::number(value, 'f', decimals));
    item->setData(value, kValueRole);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The colour as shown: the weights relative to the strongest ("1.00 0.82 0.64", a star's
// weights are small fractions) with a swatch, sorted by hue (greys first); the CSV keeps the
// weights themselves.
QStandardItem *ColourItem(const LightSource &s) {
    // Weights 0.5, 0.41 and 0.32 have 0.5 as the strongest and show as "1.00 0.82 0.64"; all-zero
    // weights show as zeros with a black swatch.
    const double r = s.red / kWeightOne, g = s.green / kWeightOne, b = s.blue / kWeightOne;
    const double top = std::max({r, g, b});
    const double nr = top > 0 ? r / top : 0, ng = top > 0 ? g / top : 0, nb = top > 0 ? b / top : 0;
    auto *item = new QStandardItem(QString("%1 %2 %3").arg(nr, 0, 'f', 2).arg(ng, 0, 'f', 2).arg(nb, 0, 'f', 2));
    const QColor swatch = QColor::fromRgbF(float(nr), float(ng), float(nb));
    item->setData(swatch, Qt::DecorationRole);
    // hsvHueF gives -1 for achromatic colours, which is why greys sort ahead of every hue.
    item->setData(swatch.hsvHueF(), kValueRole);
    // One comma-joined field with three numbers, so this single column becomes red, green and blue
    // in the nine-field CSV header.
    item->setData(QString("%1,%2,%3").arg(r, 0, 'g', 6).arg(g, 0, 'g', 6).arg(b, 0, 'g', 6), kWeightsRole);
    return item;
}

// The index column stores the entry's table index, so after a sort the rows still show and copy
// their original index.
QList<QStandardItem *> RowOf(const LightSource &s, int64_t index) {
    QList<QStandardItem *> row(kColumnCount);
    row[kIndex] = NumberItem(double(index), 0);
    row[kX] = NumberItem(s.x, 2);
    row[kY] = NumberItem(s.y, 2);
    // Diameter is twice the root of radiusSquared: a radiusSquared of 4 shows 4.00.
    row[kDiameter] = NumberItem(2.0 * std::sqrt(s.radiusSquared), 2);
    row[kBrightness] = NumberItem(double(s.brightness), 0);
    row[kColour] = ColourItem(s);
    row[kKind] = new QStandardItem(KindName(s));
    row[kKind]->setData(s.kind, kValueRole);
    for (QStandardItem *item : row) item->setEditable(false);
    return row;
}

// Every column but the colour copies its shown text, so X, Y and diameter reach the CSV rounded to
// two decimals.
QString CsvField(const QStandardItem *item, int column) {
    if (column == kColour) return item->data(kWeightsRole).toString();
    return item->text();
}

}  // namespace

LightSourceTableDialog::LightSourceTableDialog(const LightSourceTable &table, QWidget *parent) : QDialog(parent) {
    setWindowTitle("Light Source Table");
    setObjectName("LightSourceTable");
    if (parent) {
        // The owner's window palette, with auto-fill so the background is painted in it too, makes
        // the dialog match the scheme of the window it opens over.
        setPalette(parent->window()->palette());
        setAutoFillBackground(true);
    }
    header_ = new QLabel(QString("NumberOfLightSources = %1").arg(table.count), this);

    model_ = new QStandardItemModel(0, kColumnCount, this);
    for (int c = 0; c < kColumnCount; ++c) model_->setHorizontalHeaderItem(c, new QStandardItem(kTitles[c]));
    const LightSource *entries = table.Entries();
    // Rows are copied only here; later changes to the table do not reach an open dialog. A null
    // entry array leaves the model empty while the header still shows the count.
    for (int64_t i = 0; entries && i < table.count; ++i) model_->appendRow(RowOf(entries[i], i));
    model_->setSortRole(kValueRole);

    view_ = new QTableView(this);
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSortingEnabled(true);
    // Starts in table order, sorted by the index column.
    view_->sortByColumn(kIndex, Qt::AscendingOrder);
    view_->verticalHeader()->hide();
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // the width it takes is known
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->horizontalHeader()->setResizeContentsPrecision(500);  // a big table sizes from a sample
    view_->resizeColumnsToContents();
    view_->installEventFilter(this);

    auto *copy = new QPushButton("Copy as CSV", this);
    copy->setObjectName("copy");
    copy->setToolTip("Copy the selected rows (all rows when none is selected) as comma-separated values.");
    connect(copy, &QPushButton::clicked, this, &LightSourceTableDialog::CopySelection);
    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Header and table follow the dialog's size; OK stays centred below them.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(header_);
    layout->addWidget(view_, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    // Space as wide as the Copy button balances the row, so OK is centred in the dialog rather
    // than in the space to the right of Copy.
    buttons->addSpacing(copy->sizeHint().width());
    layout->addLayout(buttons);

    resize(520, 420);
    // The first size is also the smallest; showEvent may raise both.
    setMinimumSize(520, 420);
}

void LightSourceTableDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // The fit runs only on the first show; showing the dialog again keeps whatever size the user
    // gave it.
    if (fitted_) return;
    fitted_ = true;
    // Wide enough for every column, within the screen: measured once shown in its final font
    // and style, then never smaller than that first size.
    QHeaderView *header = view_->horizontalHeader();
    // A stretched last section would report the view's width, not what the contents need, so
    // stretching is off while the columns are measured.
    header->setStretchLastSection(false);
    view_->resizeColumnsToContents();
    const int columns = header->length();
    header->setStretchLastSection(true);
    const QMargins margins = layout()->contentsMargins();
    // For example, columns of 600, frames of 1 on each side, a 15-pixel scroll bar and margins of
    // 11 and 11 give 639.
    const int width = columns + 2 * view_->frameWidth() + view_->verticalScrollBar()->sizeHint().width() +
                      margins.left() + margins.right();
    QSize size(std::max(this->width(), width), height());
    // Capped to the screen's available area, so a very wide table scrolls instead of pushing the
    // dialog off screen.
    if (const QScreen *screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size());
    // Making the fitted size the minimum keeps the user from shrinking the dialog below it.
    setMinimumSize(size);
    resize(size);
}

QString LightSourceTableDialog::SelectionCsv() const {
    QList<int> rows;
    // selectedRows lists each fully selected row once; with no selection every row is copied.
    for (const QModelIndex &index : view_->selectionModel()->selectedRows()) rows.append(index.row());
    if (rows.isEmpty())
        for (int r = 0; r < model_->rowCount(); ++r) rows.append(r);
    std::sort(rows.begin(), rows.end());  // the model's rows are in the order shown
    // Lines end in CR LF.
    QString text = "index,x,y,diameter,brightness,red,green,blue,kind\r\n";
    for (int r : rows) {
        QStringList fields;
        for (int c = 0; c < kColumnCount; ++c) fields << CsvField(model_->item(r, c), c);
        text += fields.join(',') + "\r\n";
    }
    return text;
}

void LightSourceTableDialog::CopySelection() {
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Without a clipboard a debug report is raised and nothing is copied.
    if (!clipboard) {
        REPORT_DEBUG(kTitleUnexpected, "Could not open Clipboard.");
        return;
    }
    clipboard->setText(SelectionCsv());
}

bool LightSourceTableDialog::eventFilter(QObject *watched, QEvent *event) {
    // Only key presses aimed at the table view are handled here; everything else goes to the base
    // filter.
    if (watched != view_ || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->matches(QKeySequence::SelectAll)) {
        view_->selectAll();
        return true;
    }
    if (key->matches(QKeySequence::Copy)) {
        CopySelection();
        return true;
    }
    // Other keys are not consumed, so the view keeps its usual navigation.
    return false;
}

void ShowLightSourceTableDialog(const LightSourceTable &table, QWidget *owner) {
    // Modal: the dialog lives on the stack and is destroyed once exec returns.
    LightSourceTableDialog dialog(table, owner);
    dialog.exec();
}
