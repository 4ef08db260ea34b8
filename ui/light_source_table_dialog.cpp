#include "ui/light_source_table_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "runtime/debug_report.h"

namespace {

constexpr int kMaxLineLength = 4095;

}  // namespace

LightSourceTableDialog::LightSourceTableDialog(const LightSourceTable &table, QWidget *parent) : QDialog(parent) {
    setWindowTitle("Light Source Table");
    setObjectName("LightSourceTable");
    header_ = new QLabel(QString("NumberOfLightSources = %1").arg(table.count), this);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformItemSizes(true);
    list_->setFont(QFont("Monospace"));
    const LightSource *entries = table.Entries();
    for (int64_t i = 0; entries && i < table.count; ++i) {
        char line[256];
        if (!FormatLightSourceLine(entries[i], i, line)) break;  // as the text dump ends
        list_->addItem(QString::fromLatin1(line));
    }
    list_->installEventFilter(this);

    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Header and list follow the dialog's size; OK stays centred below them.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(header_);
    layout->addWidget(list_, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    resize(520, 420);
    setMinimumSize(520, 420);
}

bool LightSourceTableDialog::SelectionText(QByteArray *text) const {
    text->clear();
    for (int row = 0; row < list_->count(); ++row) {
        const QListWidgetItem *item = list_->item(row);
        if (!item->isSelected()) continue;
        const QByteArray line = item->text().toLatin1();
        if (line.size() > kMaxLineLength) {
            REPORT_DEBUG(kTitleUnexpected, "ListBox Item %d is too long.", row);
            return false;
        }
        *text += line + "\r\n";
    }
    return true;
}

void LightSourceTableDialog::CopySelection() {
    QByteArray text;
    if (!SelectionText(&text)) return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        REPORT_DEBUG(kTitleUnexpected, "Could not open Clipboard.");
        return;
    }
    clipboard->setText(QString::fromLatin1(text));
}

bool LightSourceTableDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched != list_ || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const int k = key->key();
    // A modifier key's own event carries its modifier; it is no Ctrl+key.
    if (!(key->modifiers() & Qt::ControlModifier) || k == Qt::Key_Control || k == Qt::Key_Shift || k == Qt::Key_Alt ||
        k == Qt::Key_Meta)
        return false;
    if (key->key() == Qt::Key_A) {
        list_->selectAll();
        return true;
    }
    if (key->key() == Qt::Key_C) {
        CopySelection();
        return true;
    }
    // Any other Ctrl+key reaches the list as the plain key.
    QKeyEvent plain(QEvent::KeyPress, key->key(), key->modifiers() & ~Qt::ControlModifier, key->text());
    QCoreApplication::sendEvent(list_, &plain);
    return true;
}

void ShowLightSourceTableDialog(const LightSourceTable &table, QWidget *owner) {
    LightSourceTableDialog dialog(table, owner);
    dialog.exec();
}
