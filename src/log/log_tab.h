#pragma once
// The "Log DX" tab: the quick entry form for one contact (with the callsign lookup, the
// "Locator" search and the directory hand-over), the log table of the latest contacts, and
// room at the right of the form for the cluster panel.
//
// The form's widgets are the working contact that saving, editing, the directory tab and
// later the cluster panel and the QSL card read and write.

#include "core/contact_form.h"
#include "storage/database.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace kestrane {

class ClusterPanel;
class Geocoder;
class LogSearchBar;
class LogTableModel;
struct LocatorResolution;

class LogTab : public QWidget {
    Q_OBJECT
public:
    explicit LogTab(QWidget *parent = nullptr);
    ~LogTab() override;

    // The form's fields.
    QLineEdit *progressive_var() const { return progressive_var_; }
    QLineEdit *date_var() const { return date_var_; }
    QLineEdit *time_var() const { return time_var_; }
    QLineEdit *call_var() const { return call_var_; }
    QLineEdit *prenom_var() const { return prenom_var_; }
    QLineEdit *nom_var() const { return nom_var_; }
    QLineEdit *ville_var() const { return ville_var_; }
    QLineEdit *dept_var() const { return dept_var_; }
    QLineEdit *pays_var() const { return pays_var_; }
    QLineEdit *locator_var() const { return locator_var_; }
    QComboBox *canal_var() const { return canal_var_; }
    QLineEdit *freq_var() const { return freq_var_; }
    QLineEdit *rx_var() const { return rx_var_; }
    QLineEdit *pwr_var() const { return pwr_var_; }
    QComboBox *mode_var() const { return mode_var_; }
    QLineEdit *distance_var() const { return distance_var_; }
    QLineEdit *azimut_var() const { return azimut_var_; }
    QLineEdit *expedition_var() const { return expedition_var_; }
    QPlainTextEdit *notes() const { return notes_; }
    QLabel *contact_flag_canvas() const { return contact_flag_canvas_; }
    // A copy of what the form shows now, for the panels and cards that read it.
    ContactForm form_values() const;
    // The code of the flag shown beside the country ("FR", ..., "WORLD").
    QString contact_flag_code() const { return contact_flag_code_; }

    QPushButton *btn_save_qso() const { return btn_save_qso_; }
    QPushButton *btn_add_indicatif() const { return btn_add_indicatif_; }
    QPushButton *btn_locator() const { return btn_locator_; }
    QPushButton *btn_new() const { return btn_new_; }
    QPushButton *btn_map_qso() const { return btn_map_qso_; }
    QPushButton *btn_export_csv() const { return btn_export_csv_; }
    QPushButton *btn_create_qsl() const { return btn_create_qsl_; }
    QPushButton *btn_reset_log() const { return btn_reset_log_; }
    QPushButton *btn_version() const { return btn_version_; }

    // The area at the right of the form that holds the cluster panel.
    QWidget *cluster_area() const { return cluster_area_; }
    ClusterPanel *cluster_panel() const { return cluster_panel_; }

    QTableView *table() const { return table_; }
    // The search line above the table.
    LogSearchBar *search_bar() const { return search_bar_; }
    // The notice shown in the form while a stored contact is being edited.
    QLabel *editing_label() const { return editing_label_; }
    LogTableModel *table_model() const { return model_; }

    // The database id of the contact being edited, or nothing for a new contact.
    std::optional<qlonglong> editing_id() const { return editing_id_; }
    // True while a directory lookup is waiting to run: the debounce of the typing rules, or
    // one that was pending when the form was cleared and has been left to run.
    bool lookup_pending() const;
    // True while the "Locator" search waits for the geocoding service.
    bool locator_search_running() const;
    // How many debounced lookups have run since the tab was built.
    int auto_lookup_count() const { return auto_lookup_count_; }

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
    QWidget *build_form();
    QWidget *build_table();
    void set_call_programmatically(const QString &text);
    void show_editing_state();
    // Writes the callsign field as if typed, so the typing rules run even when the field
    // already shows that text.
    void write_call_as_typed(const QString &text);
    // Writes a directory entry's details into the form (each through clean_value; an empty
    // locator is taken from the town tables), then recomputes distance and azimuth.
    void fill_details(const QString &prenom, const QString &nom, const QString &ville, const QString &departement,
                      const QString &pays, const QString &locator);
    void set_canal(const QString &canal);
    // Once a channel of the plan is shown, removes the entry that set_canal added for a
    // stored channel outside the plan.
    void drop_channels_outside_plan();
    QTimer *new_lookup_timer();
    // Lets go of the pending debounce without cancelling it: it still runs at its time, and
    // later keystrokes start a timer of their own.
    void forget_pending_lookup();
    void run_auto_lookup();
    void finish_locator_search(const LocatorResolution &resolution);
    // The selected rows of the log table, top first.
    QList<int> selected_rows() const;

    QLineEdit *progressive_var_ = nullptr;
    QLineEdit *date_var_ = nullptr;
    QLineEdit *time_var_ = nullptr;
    QLineEdit *call_var_ = nullptr;
    QLineEdit *prenom_var_ = nullptr;
    QLineEdit *nom_var_ = nullptr;
    QLineEdit *ville_var_ = nullptr;
    QLineEdit *dept_var_ = nullptr;
    QLineEdit *pays_var_ = nullptr;
    QLineEdit *locator_var_ = nullptr;
    QComboBox *canal_var_ = nullptr;
    QLineEdit *freq_var_ = nullptr;
    QLineEdit *rx_var_ = nullptr;
    QLineEdit *pwr_var_ = nullptr;
    QComboBox *mode_var_ = nullptr;
    QLineEdit *distance_var_ = nullptr;
    QLineEdit *azimut_var_ = nullptr;
    QLineEdit *expedition_var_ = nullptr;
    QPlainTextEdit *notes_ = nullptr;
    QLabel *contact_flag_canvas_ = nullptr;
    QString contact_flag_code_;

    QPushButton *btn_save_qso_ = nullptr;
    QPushButton *btn_add_indicatif_ = nullptr;
    QPushButton *btn_locator_ = nullptr;
    QPushButton *btn_new_ = nullptr;
    QPushButton *btn_map_qso_ = nullptr;
    QPushButton *btn_export_csv_ = nullptr;
    QPushButton *btn_create_qsl_ = nullptr;
    QPushButton *btn_reset_log_ = nullptr;
    QPushButton *btn_version_ = nullptr;

    QWidget *cluster_area_ = nullptr;
    ClusterPanel *cluster_panel_ = nullptr;
    QTableView *table_ = nullptr;
    LogSearchBar *search_bar_ = nullptr;
    QLabel *editing_label_ = nullptr;
    LogTableModel *model_ = nullptr;
    Geocoder *geocoder_ = nullptr;

    std::optional<qlonglong> editing_id_;
    // Set while the program itself writes the callsign field, so the typing rules skip it.
    bool call_updating_ = false;
    // The debounce of the automatic lookup: restarted by every qualifying keystroke.
    QTimer *auto_lookup_after_ = nullptr;
    // Lookups left pending by clear_form; each deletes itself once it has run.
    QList<QPointer<QTimer>> forgotten_lookups_;
    int auto_lookup_count_ = 0;
};

} // namespace kestrane
