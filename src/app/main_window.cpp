/*
 * Builds the main window: a banner with the home position and a clock, above a tab widget whose
 * pages are filled on demand. Only the log tab is made at the start. The other tabs each have a
 * function such as qsl_tab() that creates the tab on its first call, places it in its page,
 * connects its signals where it has any, and later returns the same object. Signals between tabs
 * are wired here, so the tabs need not know each other, and tab_log_ must exist before any other
 * tab is built.
 */
#include "app/main_window.h"

#include "widgets/flags.h"
#include "app/params_tab.h"
#include "core/constants.h"
#include "directory/directory_tab.h"
#include "log/log_tab.h"
#include "maps/qso_map_page.h"
#include "maps/stats_tab.h"
#include "qsl/qsl_tab.h"
#include "storage/files/config.h"
#include "storage/search/search_upkeep.h"
#include "support/info_windows.h"
#include "support/support_tab.h"
#include "widgets/window_util.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrane {

namespace {

// The log's newest contacts, their read started on a worker now, for a window to take once built.
std::function<std::future<LogSearchResult>()> newest_read_ahead()
{
    // Held by a shared_ptr because std::function needs a callable that can be copied, and a
    // std::future can only be moved.
    auto newest = std::make_shared<std::future<LogSearchResult>>(LogTab::read_newest_ahead());
    // Good for one call only: the future is moved out, and a second call would return one with no
    // result attached.
    return [newest] { return std::move(*newest); };
}

} // namespace

// The argument is evaluated before the window is constructed, so the read is already under way
// while the widgets are being made.
MainWindow::MainWindow(QWidget *parent) : MainWindow(newest_read_ahead(), parent) {}

// database_ready is called once, from build(), after the banner and the empty pages exist.
// Anything it throws leaves this constructor, and main shows it as a startup error.
MainWindow::MainWindow(std::function<std::future<LogSearchResult>()> database_ready, QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("%1 - Version %2").arg(APP_NAME, APP_VERSION));
    resize(preferred_size());
    // Done before build() so that the flag images exist before any tab is made.
    init_flag_images();
    build(database_ready);
    // The first keystrokes go to the callsign.
    tab_log_->form().call_var()->setFocus();
    // The full-text indexes merge what the saves wrote while the window is idle.
    new SearchIndexUpkeep(this);
    clock_timer_ = new QTimer(this);
    clock_timer_->setInterval(1000);
    connect(clock_timer_, &QTimer::timeout, this, &MainWindow::update_clock);
    // The clock label is created empty, and the timer first fires after a full second. This call
    // fills it at once.
    update_clock();
    clock_timer_->start();
}

QString MainWindow::qra_status_text()
{
    // All three values are put in by a single arg() call, so a town name that happens to contain
    // "%3" is not taken for a place marker.
    return QStringLiteral("QRA : %1 %2 %3")
        .arg(config_text(APP_CONFIG, "qra_mode"), config_text(APP_CONFIG, "qra_city"),
             config_text(APP_CONFIG, "qra_locator"));
}

QSize MainWindow::preferred_size()
{
    return {1360, 860};
}

bool MainWindow::fits(const QSize &size, const QRect &available)
{
    // Room for the borders and the title bar the window system adds.
    constexpr int frame_width = 16;
    constexpr int frame_height = 40;
    // The preferred 1360 x 860 needs 1376 x 900 of available space: a 1366 x 768 screen is
    // refused, while 1440 x 900 with no panel just passes.
    return size.width() + frame_width <= available.width() && size.height() + frame_height <= available.height();
}

void MainWindow::show_fitted()
{
    // The window's own screen comes first, then the primary one. If neither exists, the window is
    // simply shown at its preferred size.
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s || fits(preferred_size(), s->availableGeometry())) {
        show();
        return;
    }
    // Sets the normal geometry as well, so leaving the maximised state does not bring back a size
    // that is too large for the screen.
    setGeometry(s->availableGeometry());
    showMaximized();
}

QString MainWindow::clock_text_for(const QTime &t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

QString MainWindow::qra_status() const { return qra_status_->text(); }
QString MainWindow::clock_text() const { return clock_->text(); }

void MainWindow::update_clock()
{
    clock_->setText(clock_text_for(QTime::currentTime()));
}

void MainWindow::refresh_qra_status()
{
    qra_status_->setText(qra_status_text());
}

// The namespace has to be written out: the member has the same name and would hide the free
// function.
void MainWindow::show_about_window() { kestrane::show_about_window(this); }
void MainWindow::show_version_info() { kestrane::show_version_info(this); }

namespace {

QFont banner_font(const QString &family, int points, bool bold = true)
{
    QFont f(family);
    f.setPointSize(points);
    f.setBold(bold);
    // If Consolas is not installed, the hint asks the font matcher for a typewriter face, which
    // keeps the clock's width steady as the digits change.
    if (family == QLatin1String("Consolas"))
        f.setStyleHint(QFont::TypeWriter);
    return f;
}

} // namespace

// Creates qra_status_ and clock_, which refresh_qra_status and update_clock write to, so it has to
// run before either of them. The widgets are made without a parent; adding them to the row gives
// them to banner_.
QWidget *MainWindow::build_banner()
{
    banner_ = colour_band(QColor(0xdf, 0xe8, 0xf5));
    banner_->setObjectName(QStringLiteral("banner"));
    auto *row = new QHBoxLayout(banner_);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(0);

    auto *name = new QLabel(APP_NAME);
    name->setObjectName(QStringLiteral("bannerName"));
    name->setFont(banner_font(QStringLiteral("Segoe UI"), 22));
    set_text_colour(name, QStringLiteral("#003366"));
    auto *version = new QLabel(QStringLiteral("Version %1  •  %2").arg(APP_VERSION, AUTHOR_LINE));
    version->setObjectName(QStringLiteral("bannerVersion"));
    version->setFont(banner_font(QStringLiteral("Segoe UI"), 12));
    set_text_colour(version, QStringLiteral("#9b111e"));
    qra_status_ = new QLabel(qra_status_text());
    qra_status_->setTextFormat(Qt::PlainText); // the town comes from the settings file
    qra_status_->setObjectName(QStringLiteral("bannerStatus"));
    qra_status_->setFont(banner_font(QStringLiteral("Segoe UI"), 10));
    set_text_colour(qra_status_, QStringLiteral("#000"));
    clock_ = new QLabel;
    clock_->setObjectName(QStringLiteral("bannerClock"));
    clock_->setFont(banner_font(QStringLiteral("Consolas"), 12));
    set_background(clock_, Qt::black);
    set_text_colour(clock_, QStringLiteral("white"));
    clock_->setContentsMargins(15, 4, 15, 4);
    about_ = new QPushButton(QStringLiteral("À propos"));
    about_->setObjectName(QStringLiteral("bannerAbout"));
    about_->setAutoDefault(false);
    connect(about_, &QPushButton::clicked, this, &MainWindow::show_about_window);

    // Left: name and version line, 12 px either side of each. Right, from the edge inwards:
    // "À propos" (4 px), the clock (10 px), the home-position status (10 px).
    row->addSpacing(12);
    row->addWidget(name, 0, Qt::AlignVCenter);
    // The row's own spacing is 0, so each gap is the sum of its two neighbours' margins: 12 + 12
    // here, 10 + 10 before the clock, and 10 + 4 before the button.
    row->addSpacing(24);
    row->addWidget(version, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    // Takes up all the spare width, which keeps the first group at the left edge and the second at
    // the right.
    row->addStretch(1);
    row->addSpacing(10);
    row->addWidget(qra_status_, 0, Qt::AlignVCenter);
    row->addSpacing(20);
    row->addWidget(clock_, 0, Qt::AlignVCenter);
    row->addSpacing(14);
    row->addWidget(about_, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    return banner_;
}

// The order matters: the pages come first because the tabs are built inside them, then the log
// tab, then the connections that use it.
void MainWindow::build(const std::function<std::future<LogSearchResult>()> &database_ready)
{
    auto *central = new QWidget;
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_banner());

    nb_ = new QTabWidget;
    nb_->setObjectName(QStringLiteral("nb"));
    // Has the style paint its background: the light blue strip beside the tabs.
    nb_->setAttribute(Qt::WA_StyledBackground);
    auto *nb_frame = new QWidget;
    auto *nb_layout = new QVBoxLayout(nb_frame);
    nb_layout->setContentsMargins(10, 8, 10, 8);
    nb_layout->addWidget(nb_);
    column->addWidget(nb_frame, 1);
    setCentralWidget(central);

    // One page per tab; a tab is built into its page when first needed.
    for (const QString &label :
         {QStringLiteral("Log DX"), QStringLiteral("QSL"), QStringLiteral("Indicatifs"), QStringLiteral("Normes PMR446"),
          QStringLiteral("Statistiques"), QStringLiteral("Support"), QStringLiteral("Paramètres")}) {
        // Pages are later found by the index constants such as QSL_PAGE, so the order of the
        // labels above must match those constants.
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("page"));
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        nb_->addTab(page, label);
    }
    // The log tab is the first to use the database.
    std::future<LogSearchResult> newest = database_ready();
    // Each tab is made inside its page rather than moved there once built, so that each widget
    // takes its font, palette and style once.
    tab_log_ = new LogTab(nb_->widget(LOG_PAGE), std::move(newest));
    place(LOG_PAGE, tab_log_);
    // Connected only now because adding the first page already changes the current index, and the
    // functions build_tab calls rely on tab_log_.
    connect(nb_, &QTabWidget::currentChanged, this, &MainWindow::build_tab);

    // Cross-tab effects that reach a tab not built yet build it; the others wait for it.
    connect(tab_log_, &LogTab::directory_changed, this, [this] {
        // Nothing is lost when the directory tab does not exist yet: directory_tab() loads the
        // list itself when it creates the tab.
        if (tab_ind_)
            tab_ind_->refresh_indicatifs();
    });
    // Queued: the figures follow the save once it has finished.
    connect(
        tab_log_, &LogTab::log_changed, this,
        [this] {
            if (tab_stats_)
                tab_stats_->log_changed();
        },
        Qt::QueuedConnection);
    connect(tab_log_, &LogTab::contacts_removed, this, [this] {
        if (tab_stats_)
            tab_stats_->contacts_removed();
    });
    connect(tab_log_, &LogTab::map_requested, this, [this] { open_qso_map(this); });
    connect(tab_log_, &LogTab::version_requested, this, &MainWindow::show_version_info);
    // The QSL card reads a copy of the log form; both "Créer QSL" buttons make it.
    connect(tab_log_->form().btn_create_qsl(), &QPushButton::clicked, this, [this] { qsl_tab()->create_qsl(); });
}

void MainWindow::place(int index, QWidget *tab)
{
    // Relies on the page having the layout that build() gave it.
    nb_->widget(index)->layout()->addWidget(tab);
}

void MainWindow::build_tab(int index)
{
    // The functions are called for their side effect of creating the tab; on a later visit they
    // find it made and do nothing. The log page falls to the default case, as it is built at the
    // start.
    switch (index) {
    case QSL_PAGE: qsl_tab(); break;
    case DIRECTORY_PAGE: directory_tab(); break;
    case NORMS_PAGE: norms_tab(); break;
    case STATS_PAGE: stats_tab(); break;
    case SUPPORT_PAGE: support_tab(); break;
    case PARAMS_PAGE: params_tab(); break;
    default: break;
    }
}

void MainWindow::show_tab(QWidget *tab)
{
    // A tab is a descendant of its page, so the page is found by ancestry and no index is needed.
    // A widget that is in none of the pages leaves the selection unchanged.
    for (int i = 0; i < nb_->count(); ++i)
        if (nb_->widget(i)->isAncestorOf(tab))
            nb_->setCurrentIndex(i);
}

QslTab *MainWindow::qsl_tab()
{
    if (!tab_qsl_) {
        tab_qsl_ = new QslTab(nb_->widget(QSL_PAGE));
        // The form is read when the source is called, not now, so the card gets what is in the
        // form at that moment. This also holds when the log's own button creates this tab before
        // its page was ever opened.
        tab_qsl_->set_form_source([log = tab_log_] { return log->form().form_values(); });
        place(QSL_PAGE, tab_qsl_);
    }
    return tab_qsl_;
}

DirectoryTab *MainWindow::directory_tab()
{
    if (!tab_ind_) {
        tab_ind_ = new DirectoryTab(nb_->widget(DIRECTORY_PAGE));
        // Carries a directory edit back to the entry form, so the contact being typed can take it
        // up.
        connect(tab_ind_, &DirectoryTab::entry_edited, &tab_log_->form(), &QsoEntryForm::apply_directory_edit);
        place(DIRECTORY_PAGE, tab_ind_);
        // Makes up for the directory_changed signals that were skipped while this tab did not
        // exist.
        tab_ind_->refresh_indicatifs();
    }
    return tab_ind_;
}

NormsTab *MainWindow::norms_tab()
{
    if (!tab_norm_) {
        tab_norm_ = new NormsTab(nb_->widget(NORMS_PAGE));
        place(NORMS_PAGE, tab_norm_);
    }
    return tab_norm_;
}

StatsTab *MainWindow::stats_tab()
{
    if (!tab_stats_) {
        tab_stats_ = new StatsTab(nb_->widget(STATS_PAGE));
        // Opens the log page before loading, so the user sees the requested contact in the form.
        connect(tab_stats_, &StatsTab::contact_requested, this, [this](qint64 id) {
            nb_->setCurrentIndex(LOG_PAGE);
            tab_log_->load_qso(id);
        });
        place(STATS_PAGE, tab_stats_);
    }
    return tab_stats_;
}

SupportTab *MainWindow::support_tab()
{
    if (!tab_support_) {
        tab_support_ = new SupportTab(nb_->widget(SUPPORT_PAGE));
        connect(tab_support_, &SupportTab::about_requested, this, &MainWindow::show_about_window);
        place(SUPPORT_PAGE, tab_support_);
    }
    return tab_support_;
}

ParamsTab *MainWindow::params_tab()
{
    if (!tab_param_) {
        tab_param_ = new ParamsTab(nb_->widget(PARAMS_PAGE));
        // A new home position affects two places: the banner text, which is read again from the
        // settings, and the distance and azimuth in the entry form, which are computed again.
        connect(tab_param_, &ParamsTab::home_position_changed, this, &MainWindow::refresh_qra_status);
        connect(tab_param_, &ParamsTab::home_position_changed, &tab_log_->form(), &QsoEntryForm::calc_dist_az);
        connect(tab_param_, &ParamsTab::about_requested, this, &MainWindow::show_about_window);
        connect(tab_param_, &ParamsTab::log_imported, tab_log_, &LogTab::refresh_log);
        // The log tab is refreshed in any case, but the statistics only if their tab exists: an
        // import does not build it.
        connect(tab_param_, &ParamsTab::log_imported, this, [this] {
            if (tab_stats_)
                tab_stats_->refresh_stats();
        });
        place(PARAMS_PAGE, tab_param_);
    }
    return tab_param_;
}

} // namespace kestrane
