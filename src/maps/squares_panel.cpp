/*
 * Shows the worked locator squares as a summary label above a table, both replaced together by
 * show_squares.
 */
#include "maps/squares_panel.h"

#include "maps/stats_table.h"

#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kestrane {

SquaresPanel::SquaresPanel(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    // Uses the same text function as later updates, so the wording is in place before any data
    // arrives.
    counts_ = new QLabel(counts_text({}));
    counts_->setTextFormat(Qt::PlainText);
    counts_->setAccessibleName(QStringLiteral("Carrés locator contactés"));
    table_ = stats_table({QStringLiteral("Carré"), QStringLiteral("QSO")}, QStringLiteral("Carrés locator"));
    column->addWidget(counts_);
    column->addWidget(table_, 1);
}

// Each arg call fills the lowest placeholder left, so the squares must come before the
// sub-squares.
QString SquaresPanel::counts_text(const WorkedSquares &squares)
{
    return QStringLiteral("Carrés locator (4 caractères) : %1\nSous-carrés (6 caractères) : %2\n"
                          "Les carrés contactés sont ombrés sur la carte.")
        .arg(squares.square_count)
        .arg(squares.subsquare_count);
}

void SquaresPanel::show_squares(const WorkedSquares &squares)
{
    counts_->setText(counts_text(squares));
    QList<QStringList> rows;
    rows.reserve(squares.squares.size());
    for (const TallyRow &s : squares.squares)
        rows << QStringList{s.key, QString::number(s.n)};
    // Passes no ids, since a row stands for a group of contacts and not for one to open.
    fill_stats_table(table_, rows);
}

} // namespace kestrane
