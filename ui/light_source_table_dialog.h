// The light source table dialog: the table's header and one row per star (index, x, y,
// diameter, brightness, colour, kind) in columns sized to their contents, sortable by any
// column; resizable (never below its first size). Ctrl+A selects every row; Ctrl+C and the
// copy button put the selected rows (all of them when none is selected) on the clipboard as
// CSV, in the order shown, each line followed by "\r\n".
#pragma once

#include <QDialog>

#include "detect/light_source_table.h"

class QLabel;
class QStandardItemModel;
class QTableView;

class LightSourceTableDialog : public QDialog {
public:
    explicit LightSourceTableDialog(const LightSourceTable &table, QWidget *parent = nullptr);

    QTableView *view() const { return view_; }
    QLabel *header() const { return header_; }
    // The CSV of the selected rows (every row when none is selected), in the order shown,
    // under a line naming the columns.
    QString SelectionCsv() const;
    void CopySelection();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLabel *header_ = nullptr;
    QStandardItemModel *model_ = nullptr;
    QTableView *view_ = nullptr;
    bool fitted_ = false;
};

// Shows the dialog modally over `owner`.
void ShowLightSourceTableDialog(const LightSourceTable &table, QWidget *owner);
