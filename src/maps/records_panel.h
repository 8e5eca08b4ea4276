#pragma once
// The records page of the statistics tab: the ODX (longest contact), the longest contact of
// each year and of each channel, and the ten longest contacts. A double-click on a contact
// asks for it to be opened in the log form.

#include "storage/figures/record_queries.h"

#include <QWidget>

class QLabel;
class QTableWidget;

namespace kestrane {

class RecordsPanel : public QWidget {
    Q_OBJECT
public:
    explicit RecordsPanel(QWidget *parent = nullptr);

    void show_records(const LogRecords &records);

    QLabel *odx_label() const { return odx_; }
    QTableWidget *longest_table() const { return longest_; }
    QTableWidget *year_table() const { return by_year_; }
    QTableWidget *channel_table() const { return by_channel_; }

    // "ODX : F1ABC — 05/03/2025 — 136.6 km — JN28AH", or the text for a log without distances.
    static QString odx_text(const LogRecords &records);

signals:
    void contact_requested(qint64 id);

private:
    QLabel *odx_ = nullptr;
    QTableWidget *longest_ = nullptr;
    QTableWidget *by_year_ = nullptr;
    QTableWidget *by_channel_ = nullptr;
};

} // namespace kestrane
