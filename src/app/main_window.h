#pragma once
// The main window: banner (name, version, home position, clock, "À propos") over seven tabs.
// Each tab owns its own operations; this shell only builds them and wires their signals.

#include <QMainWindow>

class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;

namespace kestrane {

class LogTab;
class DirectoryTab;
class NormsTab;
class ParamsTab;
class QslTab;
class StatsTab;
class SupportTab;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    QTabWidget *tabs() const { return nb_; }
    LogTab *log_tab() const { return tab_log_; }
    DirectoryTab *directory_tab() const { return tab_ind_; }
    ParamsTab *params_tab() const { return tab_param_; }
    StatsTab *stats_tab() const { return tab_stats_; }
    NormsTab *norms_tab() const { return tab_norm_; }
    QslTab *qsl_tab() const { return tab_qsl_; }
    SupportTab *support_tab() const { return tab_support_; }
    QWidget *banner() const { return banner_; }
    QPushButton *about_button() const { return about_; }
    QString qra_status() const;
    QString clock_text() const;

    // "QRA : {qra_mode} {qra_city} {qra_locator}" from APP_CONFIG.
    static QString qra_status_text();
    // The window's own size, 1360 x 860.
    static QSize preferred_size();
    // True when a window of `size`, with its title bar and borders, fits `available`.
    static bool fits(const QSize &size, const QRect &available);
    // Shows the window at its own size where the screen has room for it, otherwise
    // maximised over the screen's available area so nothing is out of reach.
    void show_fitted();

    // The clock's text for a given time, HH:MM:SS.
    static QString clock_text_for(const QTime &t);

public slots:
    void update_clock();
    void refresh_qra_status();
    void show_about_window();
    void show_version_info();

private:
    void build();
    QWidget *build_banner();

    QWidget *banner_ = nullptr;
    QPushButton *about_ = nullptr;
    QTabWidget *nb_ = nullptr;
    QLabel *qra_status_ = nullptr;
    QLabel *clock_ = nullptr;
    QTimer *clock_timer_ = nullptr;
    LogTab *tab_log_ = nullptr;
    QslTab *tab_qsl_ = nullptr;
    DirectoryTab *tab_ind_ = nullptr;
    NormsTab *tab_norm_ = nullptr;
    StatsTab *tab_stats_ = nullptr;
    SupportTab *tab_support_ = nullptr;
    ParamsTab *tab_param_ = nullptr;
};

} // namespace kestrane
