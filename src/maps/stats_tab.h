#pragma once
// The "Statistiques" tab: three figures over the log beside the in-window map of the contacts.

#include <QDeadlineTimer>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace kestrane {

class QsoMapCanvas;
class StatsDetails;

class StatsTab : public QWidget {
    Q_OBJECT
public:
    explicit StatsTab(QWidget *parent = nullptr);

    QPlainTextEdit *stats() const { return stats_; }
    QsoMapCanvas *qso_map_canvas() const { return canvas_; }
    QPushButton *btn_refresh() const { return btn_refresh_; }
    QPushButton *btn_map() const { return btn_map_; }
    QSplitter *panes() const { return panes_; }
    StatsDetails *details() const { return details_; }
    QPushButton *btn_export() const { return btn_export_; }

    // "Total QSO : …" text of the three figures.
    static QString stats_text(qint64 total, qint64 distinct_calls, qint64 with_locator);

public slots:
    // Rewrites the figures, then reads the log's places again and redraws the map.
    void refresh_stats();
    // A contact was saved: the figures follow at once when the tab is shown, otherwise as soon
    // as it is, so saving never waits on them.
    void log_changed();
    // Contacts were deleted: the map reads the log again at its next redraw.
    void contacts_removed();

signals:
    // A contact of the records or départements to open in the log form.
    void contact_requested(qint64 id);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // How long the window waits for the pages' read: a small log's (as last counted) is
    // shown at once, a large log's when it ends.
    QDeadlineTimer pages_wait() const;

    QPlainTextEdit *stats_ = nullptr;
    QsoMapCanvas *canvas_ = nullptr;
    QPushButton *btn_refresh_ = nullptr;
    QPushButton *btn_map_ = nullptr;
    QSplitter *panes_ = nullptr;
    StatsDetails *details_ = nullptr;
    QPushButton *btn_export_ = nullptr;
    bool refresh_pending_ = false;
    qint64 last_total_ = 0;
    bool panes_sized_ = false;
};

} // namespace kestrane
