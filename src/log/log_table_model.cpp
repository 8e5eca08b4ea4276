#include "log/log_table_model.h"

namespace kestrane {

LogTableModel::LogTableModel(QObject *parent) : QAbstractTableModel(parent) {}

const QStringList &LogTableModel::headings()
{
    static const QStringList names{
        QStringLiteral("ID"), QStringLiteral("N°"), QStringLiteral("Date"), QStringLiteral("Heure"),
        QStringLiteral("Indicatif"), QStringLiteral("Prénom"), QStringLiteral("Nom"), QStringLiteral("Ville"),
        QStringLiteral("Dept"), QStringLiteral("Pays"), QStringLiteral("Locator"), QStringLiteral("Canal"),
        QStringLiteral("RX"), QStringLiteral("PWR"), QStringLiteral("Distance"), QStringLiteral("Azimut")};
    return names;
}

int LogTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int LogTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

QVariant LogTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return value(index.row(), index.column());
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return headings().at(section);
}

void LogTableModel::set_rows(QList<QStringList> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void LogTableModel::clear()
{
    set_rows({});
}

QStringList LogTableModel::row_values(int row) const
{
    if (row < 0 || row >= rows_.size())
        return {};
    return rows_.at(row);
}

QString LogTableModel::value(int row, int column) const
{
    if (row < 0 || row >= rows_.size())
        return {};
    const QStringList &r = rows_.at(row);
    return column >= 0 && column < r.size() ? r.at(column) : QString();
}

} // namespace kestrane
