/*
 * Holds the log's rows as lists of texts, answers the view's queries about them, and keeps them in
 * the chosen order. The rows are sorted in place, so a row number is valid only until the next
 * sort or save. sort() stores the column and direction, and later changes of the rows use them
 * again through apply_sort(). That function moves rows without telling the view, so its callers
 * wrap it in layout or reset signals.
 */
#include "log/log_table_model.h"

#include "widgets/window_util.h"

#include <QCollator>
#include <QDate>
#include <algorithm>
#include <optional>

namespace kestrane {

LogTableModel::LogTableModel(QObject *parent) : QAbstractTableModel(parent) {}

const QStringList &LogTableModel::headings()
{
    // Must stay in the order of the Column enum: headerData() uses the column number as the index
    // here.
    static const QStringList names{
        QStringLiteral("ID"), QStringLiteral("N°"), QStringLiteral("Date"), QStringLiteral("Heure"),
        QStringLiteral("Indicatif"), QStringLiteral("Prénom"), QStringLiteral("Nom"), QStringLiteral("Ville"),
        QStringLiteral("Dept"), QStringLiteral("Pays"), QStringLiteral("Locator"), QStringLiteral("Canal"),
        QStringLiteral("RX"), QStringLiteral("PWR"), QStringLiteral("Distance"), QStringLiteral("Azimut"),
        QStringLiteral("Mode")};
    return names;
}

int LogTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent, meaning a cell, gets 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

int LogTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

QVariant LogTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::ToolTipRole)
        return plain_tooltip(value(index.row(), index.column()));
    if (role != Qt::DisplayRole)
        return {};
    return value(index.row(), index.column());
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return headings().at(section);
}

namespace {

// The number a cell reads as ("12", "136.6", "116°", "0.5w"), if any.
std::optional<double> number_in(const QString &text)
{
    QString t = text.trimmed();
    // Cuts the unit off the end, up to the last digit: "116°" gives 116 and "0.5w" gives 0.5. A
    // text without digits becomes empty, fails to convert and yields no number.
    while (!t.isEmpty() && !t.back().isDigit())
        t.chop(1);
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

bool numeric_column(int column)
{
    return column == LogTableModel::Id || column == LogTableModel::Progressive || column == LogTableModel::Canal
        || column == LogTableModel::Rx || column == LogTableModel::Pwr || column == LogTableModel::Distance
        || column == LogTableModel::Azimut;
}

} // namespace

void LogTableModel::sort(int column, Qt::SortOrder order)
{
    sort_column_ = column;
    sort_order_ = order;
    emit layoutAboutToBeChanged();
    apply_sort();
    emit layoutChanged();
}

void LogTableModel::apply_sort()
{
    const int column = sort_column_;
    // An out-of-range column means the log's own order, and sort_order_ is then ignored. Ids are
    // compared as numbers, since as texts "10" would come before "9".
    if (column < 0 || column >= ColumnCount) {
        // The log's own order: newest (highest id) first.
        std::stable_sort(rows_.begin(), rows_.end(), [](const QStringList &a, const QStringList &b) {
            return a.value(Id).toLongLong() > b.value(Id).toLongLong();
        });
        return;
    }
    QCollator collator(QLocale(QLocale::French, QLocale::France));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits inside texts compare by value, so "F2" comes before "F10".
    collator.setNumericMode(true);
    const auto less = [&](const QStringList &a, const QStringList &b) {
        const QString x = a.value(column);
        const QString y = b.value(column);
        if (column == Date) {
            // dd/mm/YYYY: by day in time; texts that are not dates after the dates.
            const QDate dx = QDate::fromString(x, QStringLiteral("dd/MM/yyyy"));
            const QDate dy = QDate::fromString(y, QStringLiteral("dd/MM/yyyy"));
            if (dx.isValid() != dy.isValid())
                return dx.isValid();
            if (dx.isValid() && dx != dy)
                return dx < dy;
            // Same day: the time text decides.
            if (dx.isValid())
                return a.value(Heure) < b.value(Heure);
        } else if (numeric_column(column)) {
            const auto nx = number_in(x);
            const auto ny = number_in(y);
            // Cells without a number come after those with one; descending order reverses this
            // too. When neither has a number, the collator below compares the texts.
            if (nx.has_value() != ny.has_value())
                return nx.has_value();
            if (nx && *nx != *ny)
                return *nx < *ny;
            // Equal numbers are a tie even if written differently, such as "5" and "5w"; the
            // stable sort leaves such rows in their previous order.
            if (nx)
                return false;
        }
        return collator.compare(x, y) < 0;
    };
    if (sort_order_ == Qt::AscendingOrder)
        std::stable_sort(rows_.begin(), rows_.end(), less);
    else
        std::stable_sort(rows_.begin(), rows_.end(), [&less](const QStringList &a, const QStringList &b) {
            // The arguments are swapped rather than the result negated: a negated less would be
            // true for equal rows, which std::stable_sort does not allow.
            return less(b, a);
        });
}

void LogTableModel::set_rows(QList<QStringList> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    // Without a chosen column the rows stay in the order the caller gave.
    if (sort_column_ >= 0)
        apply_sort();
    endResetModel();
}

bool LogTableModel::put_saved_row(const QStringList &row, bool is_new, int newest)
{
    const qlonglong id = row.value(Id).toLongLong();
    if (is_new && sort_column_ < 0 && (rows_.isEmpty() || id > rows_.first().value(Id).toLongLong())) {
        // The usual save: in the log's own order (newest first) the new contact goes on top and
        // the oldest row leaves, without sorting the table again.
        beginInsertRows(QModelIndex(), 0, 0);
        rows_.prepend(row);
        endInsertRows();
        // With `newest` at 100 and a full table, the insertion makes 101 rows and the one at index
        // 100 leaves. The insertion is closed before the removal is announced, as the two may not
        // be nested.
        if (rows_.size() > newest) {
            beginRemoveRows(QModelIndex(), int(rows_.size()) - 1, int(rows_.size()) - 1);
            rows_.removeLast();
            endRemoveRows();
        }
        return true;
    }
    // Works on a copy, so that the return for a contact not found leaves both rows and view
    // untouched.
    QList<QStringList> rows = rows_;
    if (is_new) {
        rows.append(row);
        if (rows.size() > newest) {
            // The oldest is sought by lowest id, because under a heading's order it can be in any
            // row. It may be the new row itself.
            const auto oldest = std::min_element(rows.cbegin(), rows.cend(), [](const QStringList &a, const QStringList &b) {
                return a.value(Id).toLongLong() < b.value(Id).toLongLong();
            });
            rows.erase(oldest);
        }
    } else {
        const auto old = std::find_if(rows.begin(), rows.end(), [id](const QStringList &r) { return r.value(Id).toLongLong() == id; });
        if (old == rows.end())
            return false;
        *old = row;
    }
    // Kept in the table's order: by a heading, or the log's own (newest first).
    beginResetModel();
    rows_ = std::move(rows);
    // Called even without a chosen column, unlike in set_rows(), because a new row was appended at
    // the end and must move to its place.
    apply_sort();
    endResetModel();
    return true;
}

void LogTableModel::clear()
{
    // The chosen sort order survives and applies to the next rows.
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
