#pragma once
// The quick entry form of the "Log DX" tab, titled "Saisie rapide QSO": the fields of the
// contact being written, the callsign lookup (typing rules, 700 ms debounce, focus and Return),
// the "Locator" search, the directory hand-over, distance and azimuth from the home locator,
// the running clock, and loading a stored contact for editing. Saving, with its checks and
// questions, is the work of its ContactSaver.
//
// What the form shows is the working contact that the cluster panel, the QSL card and the
// directory tab read; form_values() hands them a copy. The log tab assembles this form with the
// log table and the cluster panel.

#include "log/contact_saver.h"
#include "log/qso_form_fields.h"
#include "storage/db/connection.h"
#include "storage/directory/directory_entries.h"

#include <QGroupBox>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kestrane {

class Geocoder;
struct LocatorResolution;

class QsoEntryForm : public QGroupBox {
    Q_OBJECT
public:
    explicit QsoEntryForm(QWidget *parent = nullptr);
    ~QsoEntryForm() override;

    QLineEdit *progressive_var() const { return f_.progressive_var; }
    QLineEdit *date_var() const { return f_.date_var; }
    QLineEdit *time_var() const { return f_.time_var; }
    QLineEdit *call_var() const { return f_.call_var; }
    QLineEdit *prenom_var() const { return f_.prenom_var; }
    QLineEdit *nom_var() const { return f_.nom_var; }
    QLineEdit *ville_var() const { return f_.ville_var; }
    QLineEdit *dept_var() const { return f_.dept_var; }
    QLineEdit *pays_var() const { return f_.pays_var; }
    QLineEdit *locator_var() const { return f_.locator_var; }
    QComboBox *canal_var() const { return f_.canal_var; }
    QLineEdit *freq_var() const { return f_.freq_var; }
    QLineEdit *rx_var() const { return f_.rx_var; }
    QLineEdit *pwr_var() const { return f_.pwr_var; }
    QComboBox *mode_var() const { return f_.mode_var; }
    QLineEdit *distance_var() const { return f_.distance_var; }
    QLineEdit *azimut_var() const { return f_.azimut_var; }
    QLineEdit *expedition_var() const { return f_.expedition_var; }
    QPlainTextEdit *notes() const { return f_.notes; }
    QLabel *contact_flag_canvas() const { return f_.contact_flag_canvas; }
    QLabel *editing_label() const { return f_.editing_label; }
    Contact form_values() const { return f_.values(); }
    QString contact_flag_code() const { return contact_flag_code_; }

    QPushButton *btn_save_qso() const { return f_.btn_save_qso; }
    QPushButton *btn_add_indicatif() const { return f_.btn_add_indicatif; }
    QPushButton *btn_locator() const { return f_.btn_locator; }
    QPushButton *btn_new() const { return f_.btn_new; }
    QPushButton *btn_map_qso() const { return f_.btn_map_qso; }
    QPushButton *btn_export_csv() const { return f_.btn_export_csv; }
    QPushButton *btn_create_qsl() const { return f_.btn_create_qsl; }
    QPushButton *btn_reset_log() const { return f_.btn_reset_log; }
    QPushButton *btn_version() const { return f_.btn_version; }

    std::optional<qlonglong> editing_id() const { return editing_id_; }
    bool lookup_pending() const;
    bool locator_search_running() const;
    int auto_lookup_count() const { return auto_lookup_count_; }
    // True while the date and time follow the clock: a new contact that the operator has not
    // started yet (no keystroke in the callsign field, date and time not edited).
    bool clock_running() const { return clock_running_; }
    // True once the operator has asked not to be offered the directory addition at each save
    // again, until Kestrane is closed.
    bool directory_offer_muted() const { return saver_->directory_offer_muted(); }

    // Loads the stored contact `id` for editing; false when it is gone (the form unchanged).
    // Throws DbError.
    bool load_contact(qlonglong id);

public slots:
    void set_now();
    void update_freq() { f_.update_freq(); }
    void update_contact_flag_canvas();
    void on_call_typing();
    void search_call(bool silent = false);
    void generate_locator_from_call();
    void add_current_indicatif();
    // Distance and azimuth from the home locator to the form's locator. A locator that gives
    // none takes away a distance computed from an earlier one; a distance typed by hand stays.
    void calc_dist_az();
    void clear_form();
    void apply_directory_edit(const kestrane::IndicatifValues &saved);
    void save_contact();
    void ask_update_operator_if_changed() { saver_->ask_update_operator_if_changed(); }

signals:
    void directory_changed();
    // A contact was stored (inserted when `is_new`); the form is cleared right after.
    void contact_saved(qlonglong id, bool is_new);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void wire();
    void set_call_programmatically(const QString &text);
    void write_call_as_typed(const QString &text);
    // Writes a directory entry's details (through clean_value; an empty locator from the town
    // tables) and remembers them as the details of `call`.
    void fill_details(const QString &call, const QString &prenom, const QString &nom, const QString &ville,
                      const QString &departement, const QString &pays, const QString &locator);
    // The callsign no longer names the station whose details the lookup wrote, and has no
    // entry: the details it wrote leave, what the user typed stays.
    void drop_details_of_another_station();
    // Runs now the lookup that the debounce holds, or the one a changed callsign needs.
    void complete_lookup_before_saving();
    // The cursor in the field that a question of the saver sends the user back to.
    void select_for_correction(ContactSaver::Field field);
    // The editor, filled from the form; the saved entry, or nothing when cancelled or failed.
    std::optional<IndicatifValues> add_from_editor();
    void on_locator_typing();
    void on_clock_tick();
    void stop_clock();
    void show_editing_state();
    QTimer *new_lookup_timer();
    void forget_pending_lookup();
    void run_auto_lookup();
    void finish_locator_search(const LocatorResolution &resolution);

    QsoFormFields f_;
    QString contact_flag_code_;

    ContactSaver *saver_ = nullptr;
    Geocoder *geocoder_ = nullptr;
    std::optional<qlonglong> editing_id_;
    bool call_updating_ = false;
    bool locator_updating_ = false;
    QTimer *auto_lookup_after_ = nullptr;
    QList<QPointer<QTimer>> forgotten_lookups_;
    int auto_lookup_count_ = 0;

    // The details a directory entry wrote, and the station (compact callsign) they belong to.
    struct LookupDetails {
        QString call, prenom, nom, ville, departement, pays, locator;
    };
    std::optional<LookupDetails> looked_up_;
    // True while distance and azimuth are the ones computed from the form's locator (not typed).
    bool distance_computed_ = false;
    QTimer *clock_ = nullptr;
    bool clock_running_ = true;
};

} // namespace kestrane
