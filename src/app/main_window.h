#pragma once
// The main window: banner (name, version, home position, clock, "À propos") over seven tabs.
// Each tab owns its own operations; this shell only builds them and wires their signals.

#include "storage/search/log_search.h"

#include <QMainWindow>
#include <functional>
#include <future>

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
    // The log's newest contacts read on a worker while the window is built.
    explicit MainWindow(QWidget *parent = nullptr);
    // A window whose database may still be being made ready (see prepare_database_behind()):
    // `database_ready` is called before the window first uses it, and gives the log's newest
    // contacts. Whatever it throws leaves the constructor.
    explicit MainWindow(std::function<std::future<LogSearchResult>()> database_ready, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return nb_; }
    // The tabs. Only "Log DX" is built with the window; each other tab is built when first
    // shown or first needed (here, or by a signal that concerns it), inside its page.
    LogTab *log_tab() const { return tab_log_; }
    DirectoryTab *directory_tab();
    ParamsTab *params_tab();
    StatsTab *stats_tab();
    NormsTab *norms_tab();
    QslTab *qsl_tab();
    SupportTab *support_tab();
    // Brings forward the page that holds `tab` (one of the tabs above).
    void show_tab(QWidget *tab);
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
    enum Page { LOG_PAGE, QSL_PAGE, DIRECTORY_PAGE, NORMS_PAGE, STATS_PAGE, SUPPORT_PAGE, PARAMS_PAGE };
    void build(const std::function<std::future<LogSearchResult>()> &database_ready);
    QWidget *build_banner();
    // The tab at `index` of the notebook, built when it is not yet.
    void build_tab(int index);
    // Puts a tab just built into its page.
    void place(int index, QWidget *tab);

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
