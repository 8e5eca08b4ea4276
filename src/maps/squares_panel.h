#pragma once
// The locator squares page of the statistics tab: how many 4-character squares and
// 6-character sub-squares the log has worked, and each square with its contacts.

#include "storage/figures/record_queries.h"

#include <QWidget>

class QLabel;
class QTableWidget;

namespace kestrane {

class SquaresPanel : public QWidget {
    Q_OBJECT
public:
    explicit SquaresPanel(QWidget *parent = nullptr);

    void show_squares(const WorkedSquares &squares);

    QLabel *counts_label() const { return counts_; }
    QTableWidget *squares_table() const { return table_; }

    static QString counts_text(const WorkedSquares &squares);

private:
    QLabel *counts_ = nullptr;
    QTableWidget *table_ = nullptr;
};

} // namespace kestrane
