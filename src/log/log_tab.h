#pragma once
// The "Log DX" tab: the quick entry form for one contact (QsoEntryForm), the log table of the
// latest contacts with deleting, resetting and exporting, and room at the right of the form for
// the cluster panel.
//
// The form's accessors and operations are offered here too, for the code that knows the tab.

#include "core/contact_form.h"
#include "storage/db/connection.h"
#include "storage/search/log_search.h"
#include "storage/directory/directory_entries.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <future>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace kestrane {

class ClusterPanel;
class LogSearchBar;
class LogTableModel;
class QsoEntryForm;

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

    // The entry form, and its fields as the rest of the program knows them.
    QsoEntryForm *entry_form() const { return form_; }
    QLineEdit *progressive_var() const;
    QLineEdit *date_var() const;
    QLineEdit *time_var() const;
    QLineEdit *call_var() const;
    QLineEdit *prenom_var() const;
    QLineEdit *nom_var() const;
    QLineEdit *ville_var() const;
    QLineEdit *dept_var() const;
    QLineEdit *pays_var() const;
    QLineEdit *locator_var() const;
    QComboBox *canal_var() const;
    QLineEdit *freq_var() const;
    QLineEdit *rx_var() const;
    QLineEdit *pwr_var() const;
    QComboBox *mode_var() const;
    QLineEdit *distance_var() const;
    QLineEdit *azimut_var() const;
    QLineEdit *expedition_var() const;
    QPlainTextEdit *notes() const;
    QLabel *contact_flag_canvas() const;
    // A copy of what the form shows now, for the panels and cards that read it.
    ContactForm form_values() const;
    // The code of the flag shown beside the country ("FR", ..., "WORLD").
    QString contact_flag_code() const;

    QPushButton *btn_save_qso() const;
    QPushButton *btn_add_indicatif() const;
    QPushButton *btn_locator() const;
    QPushButton *btn_new() const;
    QPushButton *btn_map_qso() const;
    QPushButton *btn_export_csv() const;
    QPushButton *btn_create_qsl() const;
    QPushButton *btn_reset_log() const;
    QPushButton *btn_version() const;

    // The area at the right of the form that holds the cluster panel.
    QWidget *cluster_area() const { return cluster_area_; }
    ClusterPanel *cluster_panel() const { return cluster_panel_; }

    QTableView *table() const { return table_; }
    // The search line above the table.
    LogSearchBar *search_bar() const { return search_bar_; }
    // The notice shown in the form while a stored contact is being edited.
    QLabel *editing_label() const;
    LogTableModel *table_model() const { return model_; }

    // The database id of the contact being edited, or nothing for a new contact.
    std::optional<qlonglong> editing_id() const;
    // True while a directory lookup is waiting to run: the debounce of the typing rules, or
    // one that was pending when the form was cleared and has been left to run.
    bool lookup_pending() const;
    // True while the "Locator" search waits for the geocoding service.
    bool locator_search_running() const;
    // How many debounced lookups have run since the tab was built.
    int auto_lookup_count() const;

    // True when a contact with this callsign and date text exists, leaving out `exclude_id`.
    // Throws DbError.
    static bool duplicate_exists(const QString &indicatif, const QString &date,
                                 std::optional<qlonglong> exclude_id = std::nullopt);

public slots:
    void set_now();
    void update_freq();
    void update_contact_flag_canvas();
    void on_call_typing();
    void search_call(bool silent = false);
    void generate_locator_from_call();
    void add_current_indicatif();
    // Distance and azimuth from the home locator to the form's locator.
    void calc_dist_az();
    void clear_form();
    // The directory entry `saved` was edited in the directory tab: when it is the callsign in
    // the form, the form takes over its details.
    void apply_directory_edit(const kestrane::IndicatifValues &saved);

    void save_contact();
    void ask_update_operator_if_changed();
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
