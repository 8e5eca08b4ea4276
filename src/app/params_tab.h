#pragma once
// The "Paramètres" tab: data folder, home position change, About.

#include <QWidget>

class QLabel;
class QPushButton;

namespace kestrane {

class ParamsTab : public QWidget {
    Q_OBJECT
public:
    explicit ParamsTab(QWidget *parent = nullptr);

    QLabel *data_dir_label() const { return data_dir_label_; }
    QPushButton *change_qra_button() const { return change_qra_btn_; }
    QPushButton *open_data_button() const { return open_data_btn_; }
    QPushButton *about_button() const { return about_btn_; }
    QPushButton *restore_button() const { return restore_btn_; }
    QPushButton *import_csv_button() const { return import_csv_btn_; }
    QPushButton *export_adif_button() const { return export_adif_btn_; }
    QPushButton *import_adif_button() const { return import_adif_btn_; }
    QPushButton *export_adx_button() const { return export_adx_btn_; }

public slots:
    // Lets the user change the home position; emits home_position_changed when saved.
    void change_qra();
    // Opens the data folder in the desktop's file browser.
    void open_data_dir();

signals:
    void home_position_changed();
    void about_requested();
    // Contacts were added to the log from a file.
    void log_imported();

private:
    QLabel *data_dir_label_ = nullptr;
    QPushButton *change_qra_btn_ = nullptr;
    QPushButton *open_data_btn_ = nullptr;
    QPushButton *about_btn_ = nullptr;
    QPushButton *restore_btn_ = nullptr;
    QPushButton *import_csv_btn_ = nullptr;
    QPushButton *export_adif_btn_ = nullptr;
    QPushButton *import_adif_btn_ = nullptr;
    QPushButton *export_adx_btn_ = nullptr;
};

} // namespace kestrane
