// The light source table dialog: the table's header and one line per star, resizable (never
// below its first size), Ctrl+A selects all lines and Ctrl+C copies the selected ones, each
// followed by "\r\n".
#pragma once

#include <QDialog>

#include "detect/light_source_table.h"

class QLabel;
class QListWidget;

class LightSourceTableDialog : public QDialog {
public:
    explicit LightSourceTableDialog(const LightSourceTable &table, QWidget *parent = nullptr);

    QListWidget *list() const { return list_; }
    QLabel *header() const { return header_; }
    // The selected lines in table order, each followed by "\r\n"; false (reported) when a line
    // is too long.
    bool SelectionText(QByteArray *text) const;
    void CopySelection();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *header_ = nullptr;
    QListWidget *list_ = nullptr;
};

// Shows the dialog modally over `owner`.
void ShowLightSourceTableDialog(const LightSourceTable &table, QWidget *owner);
