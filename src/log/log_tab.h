#pragma once
// The "Log DX" tab: the quick entry form for one contact (QsoEntryForm), the log table of the
// latest contacts with deleting, resetting and exporting, and room at the right of the form for
// the cluster panel.
//
// The form itself is reached through form().

#include "log/qso_entry_form.h"
#include "storage/search/log_search.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <future>

class QTableView;

namespace kestrane {

class ClusterPanel;
class LogSearchBar;
class LogTableModel;

class LogTab : public QWidget {
    Q_OBJECT
public:
    // With `newest` from read_newest_ahead(), the table shows those contacts (or the failure to
    // read them) as refresh_log() would; without, the tab reads them itself.
    explicit LogTab(QWidget *parent = nullptr, std::future<LogSearchResult> newest = {});
    // Starts reading the newest contacts on a worker thread, so that the window around the tab
    // is built meanwhile.
    static std::future<LogSearchResult> read_newest_ahead();
    ~LogTab() override;

    // The entry form: its fields, its state and its operations.
    QsoEntryForm &form() const { return *form_; }

    // The area at the right of the form that holds the cluster panel.
    QWidget *cluster_area() const { return cluster_area_; }
    ClusterPanel *cluster_panel() const { return cluster_panel_; }

    QTableView *table() const { return table_; }
    // The search line above the table.
    LogSearchBar *search_bar() const { return search_bar_; }
    LogTableModel *table_model() const { return model_; }

public slots:
    void refresh_log();
    void load_selected_qso();
    // Loads the stored contact `id` into the form for editing (nothing when it is gone).
    void load_qso(qlonglong id);

    // The right-click menu of the log table at `pos` (viewport coordinates).
    void show_qso_context_menu(const QPoint &pos);
    void delete_selected_qso();
    void reset_log_qso();
    // Writes the backup of the log into a folder the user picks; its path, or empty when
    // there is no complete backup (cancelled or failed, the failure being shown).
    QString export_log_before_reset();
    void export_csv();

signals:
    // The directory was changed from this tab; the directory table should reload.
    void directory_changed();
    // A contact was saved; statistics should follow.
    void log_changed();
    // The "Version" button.
    void version_requested();
    // The "Map QSO" button: the log as a map page in the browser.
    void map_requested();
    // Contacts were deleted (one, or the whole log); the figures are not rewritten for it.
    void contacts_removed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The table after a save: the saved contact's row only, or the whole table when needed.
    void show_saved_contact(qlonglong id, bool is_new);
    void build_log();
    // Fills the table with what `read` gives for the search text `text`, or says why it could
    // not be read.
    void show_log(const QString &text, const std::function<LogSearchResult()> &read);
    QWidget *build_table();
    // The selected rows of the log table, top first.
    QList<int> selected_rows() const;

    QsoEntryForm *form_ = nullptr;
    QWidget *cluster_area_ = nullptr;
    ClusterPanel *cluster_panel_ = nullptr;
    QTableView *table_ = nullptr;
    LogSearchBar *search_bar_ = nullptr;
    LogTableModel *model_ = nullptr;
};

} // namespace kestrane
