#pragma once
// The widgets of the entry form "Saisie rapide QSO", laid out on its grid of eight rows: the
// labelled fields, the flag, the notes, the button row and the editing notice. Each field
// carries its label as accessible name, and Tab walks the fields row by row, then the buttons.
// Besides, what the fields show as a plain copy, and the channel and mode lists.

#include "core/contact.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kestrane {

struct QsoFormFields {
    QLineEdit *progressive_var = nullptr, *date_var = nullptr, *time_var = nullptr;
    QLineEdit *call_var = nullptr, *prenom_var = nullptr, *nom_var = nullptr;
    QLineEdit *ville_var = nullptr, *dept_var = nullptr, *pays_var = nullptr;
    QLineEdit *locator_var = nullptr;
    QComboBox *canal_var = nullptr;
    QLineEdit *freq_var = nullptr, *rx_var = nullptr, *pwr_var = nullptr;
    QComboBox *mode_var = nullptr;
    QLineEdit *distance_var = nullptr, *azimut_var = nullptr, *expedition_var = nullptr;
    QPlainTextEdit *notes = nullptr;
    QLabel *contact_flag_canvas = nullptr;
    QLabel *editing_label = nullptr;

    QPushButton *btn_save_qso = nullptr, *btn_add_indicatif = nullptr, *btn_locator = nullptr, *btn_new = nullptr,
                *btn_map_qso = nullptr, *btn_export_csv = nullptr, *btn_create_qsl = nullptr,
                *btn_reset_log = nullptr, *btn_version = nullptr;

    // Builds the widgets into `frame`, with their initial values (channel 1 and its frequency,
    // report "59", power "0.5w", mode "FM").
    static QsoFormFields build(QGroupBox *frame);

    // What the fields show now.
    Contact values() const;
    // The frequency of the channel shown, when it is one of the plan.
    void update_freq();
    // Shows `canal` and its frequency. A channel outside the plan is shown as it is, in the one
    // extra place at the end of the list.
    void set_canal(const QString &canal);
    // Shows `mode` ("FM" when blank); a mode outside the list takes the one extra place after it.
    void set_mode(const QString &mode);
    // When a channel of the plan is shown, the one outside it leaves the list.
    void drop_channels_outside_plan();
};

} // namespace kestrane
