#pragma once
// The rows of the log table: the latest contacts as texts, in the seventeen columns shown.

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

namespace kestrane {

class LogTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Column positions; "ID" is hidden in the view but read to find the contact.
    enum Column { Id = 0, Progressive, Date, Heure, Indicatif, Prenom, Nom, Ville, Dept, Pays, Locator,
                  Canal, Rx, Pwr, Distance, Azimut, Mode, ColumnCount };

    explicit LogTableModel(QObject *parent = nullptr);

    // The headings, in column order.
    static const QStringList &headings();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Orders the rows by a column (a click on its heading); column -1 is the log's own
    // order, newest first. The order stays for the rows set later.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Replaces every row (each row holds ColumnCount texts).
    void set_rows(QList<QStringList> rows);
    void clear();
    // Puts a saved contact's row into a table of the newest `newest` contacts: a new contact
    // joins them (the oldest leaves when the table is full), an edited one replaces its old
    // row. False, with nothing changed, when an edited contact is not in the table.
    bool put_saved_row(const QStringList &row, bool is_new, int newest);
    // The texts of one row; an empty list for a row that does not exist.
    QStringList row_values(int row) const;
    // One text; empty when the row or column does not exist.
    QString value(int row, int column) const;

private:
    void apply_sort();

    QList<QStringList> rows_;
    int sort_column_ = -1;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

} // namespace kestrane
