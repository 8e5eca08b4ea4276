// The main window: title, tabs, banner status and clock, and the parameters tab.

#include "app/main_window.h"
#include "app/params_tab.h"
#include "app/startup_dialogs.h"
#include "directory/add_indicatif_dialog.h"
#include "log/log_tab.h"
#include "core/constants.h"
#include "directory/directory_tab.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/directory/directory_entries.h"
#include "storage/schema/schema.h"

#include "layout_check.h"
#include "scripted.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Key order matters here: change_qra_saves_merged_settings compares the saved keys against this
// sequence. zz_extra stands for a key that the QRA dialog has no field for and that must survive a
// save. The data_dir value is not the folder the tests work in, because init() assigns DATA_DIR
// itself.
const QByteArray CONFIG = R"({
  "data_dir": "/tmp/kestrane-data",
  "my_call": "14 FRS 128",
  "theme": "sombre",
  "qra_mode": "Domicile",
  "qra_city": "Troyes",
  "qra_locator": "JN28AH",
  "zz_extra": 5
})";

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each data row of the
// functions that have a _data() partner. init() leaves the window unbuilt, so a test can first
// rewrite the settings file or add directory rows and then call make_window().
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void title_and_tabs();
    void status_text_data();
    void status_text();
    void clock_text_data();
    void clock_text();
    void clock_ticks();
    void parameters_tab_contents();
    void change_qra_ignored_changes_nothing_data();
    void change_qra_ignored_changes_nothing();
    void change_qra_saves_merged_settings();
    void change_qra_save_failure_is_reported();
    void home_change_recomputes_form_distance();
    void directory_edit_reaches_the_form_data();
    void directory_edit_reaches_the_form();
    void open_data_folder_data();
    void open_data_folder();
    void about_buttons_open_modal_about_data();
    void about_buttons_open_modal_about();
    void usable_at_1280_by_720_data();
    void usable_at_1280_by_720();

private:
    // Declared before window_, so that default destruction also takes the window down before the
    // temporary home.
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<MainWindow> window_;
    // The new window is constructed before the assignment destroys an old one. A test that wants a
    // second window therefore resets window_ first, so that the two do not exist side by side.
    void make_window()
    {
        window_ = std::make_unique<MainWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
};

// The steps build on each other: the settings file is written before load_config() reads it,
// DATA_DIR lies inside the temporary home, DB_PATH comes from the folder structure made there, and
// init_db(), which takes no path, comes last.
void TestMainWindow::init()
{
    // No automatic callsign lookup fires behind the tests' backs.
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "600000");
    home_ = std::make_unique<TempHome>();
    write_file(config_file_path(), CONFIG);
    APP_CONFIG = load_config();
    DATA_DIR = home_->file(QStringLiteral("Kestrane"));
    DB_PATH = ensure_data_structure(DATA_DIR);
    init_db();
}

// Runs after a failed test too. The window goes first, while the settings, the database path and
// the folder it was built on still exist; the globals are emptied next, so that nothing leaks into
// the next test, and the temporary home goes last.
void TestMainWindow::cleanup()
{
    window_.reset();
    APP_CONFIG = Settings::object();
    DB_PATH.clear();
    DATA_DIR.clear();
    home_.reset();
}

// The order of the checks matters: the pages must be counted as empty before a tab is selected or
// an accessor such as directory_tab() is called, since either may fill a page.
void TestMainWindow::title_and_tabs()
{
    make_window();
    QCOMPARE(window_->windowTitle(), QStringLiteral("Kestrane - Version 2.2"));
    QStringList labels;
    for (int i = 0; i < window_->tabs()->count(); ++i)
        labels << window_->tabs()->tabText(i);
    QCOMPARE(labels, (QStringList{"Log DX", "QSL", "Indicatifs", "Normes PMR446", "Statistiques", "Support", "Paramètres"}));
    // Only the log is built with the window; a tab is built in its own page when first shown.
    QCOMPARE(window_->tabs()->widget(0)->findChildren<LogTab *>().size(), 1);
    // Starts at 1 because page 0 already holds the log tab.
    for (int i = 1; i < window_->tabs()->count(); ++i)
        QVERIFY2(window_->tabs()->widget(i)->children().size() == 1, qPrintable(labels.at(i))); // its layout alone
    window_->tabs()->setCurrentIndex(2);
    QCOMPARE(window_->directory_tab()->parentWidget(), window_->tabs()->widget(2));
    QCOMPARE(window_->tabs()->widget(2)->findChildren<DirectoryTab *>().size(), 1);
    // Page 6 has not been selected at this point and held only its layout above, so asking for
    // params_tab() must be enough to put the tab into its page.
    QCOMPARE(window_->params_tab()->parentWidget(), window_->tabs()->widget(6));
    window_->tabs()->setCurrentIndex(0);
    // show_tab() takes the tab widget, not an index, and has to find the page that contains it,
    // here number 6.
    window_->show_tab(window_->params_tab());
    QCOMPARE(window_->tabs()->currentIndex(), 6);
    window_->tabs()->setCurrentIndex(0);

    QStringList banner;
    for (const QLabel *l : window_->banner()->findChildren<QLabel *>())
        banner << l->text();
    // findChildren() walks the object tree in child order, so these three labels must come first
    // and in this sequence. Further labels in the banner are not compared.
    QCOMPARE(banner.mid(0, 3), (QStringList{"Kestrane", "Version 2.2  •  " + AUTHOR_LINE, "QRA : Domicile Troyes JN28AH"}));
    QCOMPARE(window_->about_button()->text(), QStringLiteral("À propos"));
    // The directory table is filled at start.
    IndicatifValues entry;
    entry.indicatif = QStringLiteral("F4KQZ");
    save_indicatif_to_db(entry);
    // The entry was saved after the first window was built, so a fresh window is needed to show
    // that the table is loaded without any search or refresh.
    window_.reset();
    make_window();
    QCOMPARE(window_->directory_tab()->row_count(), 1);
}

// The expected text is "QRA : " followed by mode, city and locator joined by single spaces. With
// only a locator, that gives three spaces after the colon: one from the prefix and two separators.
void TestMainWindow::status_text_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("status");
    QTest::newRow("all values") << QByteArray(R"({"qra_mode":"Domicile","qra_city":"Troyes","qra_locator":"JN28AH"})")
                                << QStringLiteral("QRA : Domicile Troyes JN28AH");
    // Each absent value still brings its separating space.
    QTest::newRow("only the locator") << QByteArray(R"({"qra_locator":"JN28AH"})") << QStringLiteral("QRA :   JN28AH");
    QTest::newRow("nothing") << QByteArray("{}") << QStringLiteral("QRA :   ");
    // A number and a null count as absent values: neither is turned into text such as "3".
    QTest::newRow("values that are not texts") << QByteArray(R"({"qra_mode":3,"qra_city":null,"qra_locator":"JN18EU"})")
                                               << QStringLiteral("QRA :   JN18EU");
}

// Replaces the settings written by init() before the window exists, then checks the text twice:
// from the static function, and from the window, which must show the same thing as soon as it is
// built.
void TestMainWindow::status_text()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, status);
    write_file(config_file_path(), config);
    APP_CONFIG = load_config();
    QCOMPARE(MainWindow::qra_status_text(), status);
    make_window();
    QCOMPARE(window_->qra_status(), status);
}

void TestMainWindow::clock_text_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("morning") << QTime(9, 5, 3) << "09:05:03";
    QTest::newRow("midnight") << QTime(0, 0, 0) << "00:00:00";
    QTest::newRow("afternoon, 24-hour") << QTime(13, 7, 0) << "13:07:00";
    // The milliseconds are cut off, not rounded: 23:59:59.999 must not turn into 00:00:00.
    QTest::newRow("last second") << QTime(23, 59, 59, 999) << "23:59:59";
}

// The time is passed in, so the format can be checked without a window and without depending on
// the real clock.
void TestMainWindow::clock_text()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(MainWindow::clock_text_for(time), text);
}

void TestMainWindow::clock_ticks()
{
    make_window();
    // Accepts 00 to 23 for the hour and 00 to 59 for minutes and seconds, each with two digits.
    const QRegularExpression format(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$"));
    const QString first = window_->clock_text();
    QVERIFY2(format.match(first).hasMatch(), qPrintable(first));
    // The displayed time may lag by one second, because a second can pass between the last tick
    // and this line. If 09:05:03 is shown and it is now 09:05:04.2, secsTo() gives 1; a negative
    // value would mean a clock running ahead.
    const int shown = QTime::fromString(first, QStringLiteral("HH:mm:ss")).secsTo(QTime::currentTime());
    QVERIFY2(shown >= 0 && shown <= 1, qPrintable(first));
    // The next tick comes about a second later, on its own.
    QTRY_VERIFY_WITH_TIMEOUT(window_->clock_text() != first, 2500);
    QVERIFY(format.match(window_->clock_text()).hasMatch());
    // A changed text is not enough: after the tick the clock must again agree with the current
    // time, within the same one second.
    const int later = QTime::fromString(window_->clock_text(), QStringLiteral("HH:mm:ss")).secsTo(QTime::currentTime());
    QVERIFY(later >= 0 && later <= 1);
}

// Both lists are compared whole and in child order, so adding, removing or reordering a label or
// button in the tab means updating them here.
void TestMainWindow::parameters_tab_contents()
{
    make_window();
    ParamsTab *tab = window_->params_tab();
    QStringList labels;
    for (const QLabel *l : tab->findChildren<QLabel *>())
        labels << l->text();
    QCOMPARE(labels, (QStringList{"Paramètres", "Dossier de données : " + QDir::toNativeSeparators(DATA_DIR),
                                  "Journal QSO"}));
    QStringList buttons;
    for (const QPushButton *b : tab->findChildren<QPushButton *>())
        buttons << b->text();
    QCOMPARE(buttons, (QStringList{"Modifier le QRA de départ", "Ouvrir dossier données", "À propos / Licence",
                                   "Restaurer une sauvegarde…", "Importer CSV…", "Exporter ADIF…", "Exporter ADX…",
                                   "Importer ADIF/ADX…"}));
}

// The two ways out of the dialog without saving: its own button, and closing the window.
void TestMainWindow::change_qra_ignored_changes_nothing_data()
{
    QTest::addColumn<bool>("with_button");
    QTest::newRow("Ignorer") << true;
    QTest::newRow("closed") << false;
}

void TestMainWindow::change_qra_ignored_changes_nothing()
{
    QFETCH(bool, with_button);
    ScriptedPrompter prompts;
    make_window();
    // The file changed since start: the dialog shows what is on disk now.
    QByteArray on_disk = CONFIG;
    on_disk.replace("\"Troyes\"", "\"Reims\"");
    write_file(config_file_path(), on_disk);
    // Taken after the file was rewritten but before the dialog opens. APP_CONFIG still holds
    // Troyes while the disk says Reims, so reading the file for the dialog must not alter the
    // settings in memory.
    const Settings app_config = APP_CONFIG;
    const QString status = window_->qra_status();
    QSignalSpy changed(window_->params_tab(), &ParamsTab::home_position_changed);

    QString city_shown;
    QWidget *dialog_parent = nullptr;
    // Must be registered before the click, which returns only once the dialog is closed. That is
    // also why the lambda can fill local variables by reference and the checks can read them right
    // after the click.
    on_next_modal([&](QWidget *w) {
        auto *d = qobject_cast<QRADialog *>(w);
        if (d) {
            city_shown = d->city_edit()->text();
            dialog_parent = d->parentWidget();
            // Puts a real edit in the dialog, so that the checks below prove it was discarded.
            d->locator_edit()->setText(QStringLiteral("JN18EU"));
        }
        // close() also serves when the button is not found, so the modal dialog does not stay open
        // and block the test.
        if (QPushButton *skip = find_button(w, QStringLiteral("Ignorer")); skip && with_button)
            QTest::mouseClick(skip, Qt::LeftButton);
        else
            w->close();
    });
    QTest::mouseClick(window_->params_tab()->change_qra_button(), Qt::LeftButton);

    QCOMPARE(city_shown, QStringLiteral("Reims"));
    QCOMPARE(dialog_parent, static_cast<QWidget *>(window_.get()));
    // Compared byte for byte, so even rewriting the same settings with another layout would fail.
    QCOMPARE(read_file(config_file_path()), on_disk);
    QVERIFY(APP_CONFIG == app_config);
    QCOMPARE(window_->qra_status(), status);
    QCOMPARE(changed.size(), 0);
    QVERIFY(prompts.shown.isEmpty());
}

// Covers the full path of a confirmed change: dialog fields, settings file, APP_CONFIG, banner
// status and signal.
void TestMainWindow::change_qra_saves_merged_settings()
{
    ScriptedPrompter prompts;
    make_window();
    // Whoever reacts to the change sees the new settings already in place.
    QStringList seen_at_signal;
    // The values are read while the signal is being emitted. Reading them after the click would
    // not show whether the settings and the banner were updated before the signal or after it.
    connect(window_->params_tab(), &ParamsTab::home_position_changed, this, [&] {
        seen_at_signal << config_text(APP_CONFIG, "qra_locator") << window_->qra_status();
    });

    on_next_modal([&](QWidget *w) {
        if (auto *d = qobject_cast<QRADialog *>(w)) {
            d->mode_combo()->setCurrentText(QStringLiteral("Expédition"));
            d->city_edit()->setText(QStringLiteral("Paris"));
            // Locator and callsign are typed in lower case on purpose; the saved values below are
            // expected in upper case.
            d->locator_edit()->setText(QStringLiteral("jn18eu"));
            d->call_edit()->setText(QStringLiteral("f4kqz"));
        }
        if (QPushButton *ok = find_button(w, QStringLiteral("Valider")))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            w->close();
    });
    QTest::mouseClick(window_->params_tab()->change_qra_button(), Qt::LeftButton);

    // Read back from disk, so these checks cover the file itself; the comparison with APP_CONFIG
    // further down then shows that memory and file agree.
    const Settings saved = load_config();
    // Known keys take their new values in place; the unknown keys stay where they were.
    QCOMPARE(settings_keys(saved), (QStringList{"data_dir", "my_call", "theme", "qra_mode", "qra_city", "qra_locator", "zz_extra"}));
    QCOMPARE(config_text(saved, "qra_mode"), QStringLiteral("Expédition"));
    QCOMPARE(config_text(saved, "qra_city"), QStringLiteral("Paris"));
    QCOMPARE(config_text(saved, "qra_locator"), QStringLiteral("JN18EU"));
    QCOMPARE(config_text(saved, "my_call"), QStringLiteral("F4KQZ"));
    QCOMPARE(config_text(saved, "theme"), QStringLiteral("sombre"));
    QCOMPARE(saved["zz_extra"].get<int>(), 5);
    QVERIFY(APP_CONFIG == saved);
    QCOMPARE(window_->qra_status(), QStringLiteral("QRA : Expédition Paris JN18EU"));
    // Each emission adds two entries, so exactly two also means that the signal was sent once.
    QCOMPARE(seen_at_signal, (QStringList{"JN18EU", "QRA : Expédition Paris JN18EU"}));
    QVERIFY(prompts.shown.isEmpty());
}

void TestMainWindow::change_qra_save_failure_is_reported()
{
    ScriptedPrompter prompts;
    make_window();
    // A folder where the settings file should be: it can be neither read nor replaced.
    QFile::remove(config_file_path());
    // init() wrote a regular file at this path, so it has to be removed before a folder can take
    // its name.
    QVERIFY(QDir().mkpath(config_file_path()));
    const Settings app_config = APP_CONFIG;
    const QString status = window_->qra_status();
    QSignalSpy changed(window_->params_tab(), &ParamsTab::home_position_changed);

    on_next_modal([&](QWidget *w) {
        if (auto *d = qobject_cast<QRADialog *>(w))
            d->locator_edit()->setText(QStringLiteral("JN18EU"));
        if (QPushButton *ok = find_button(w, QStringLiteral("Valider")))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            w->close();
    });
    // Called directly instead of through the button; the call returns after the dialog and the
    // error box are done.
    window_->params_tab()->change_qra();

    QCOMPARE(prompts.shown.size(), 1);
    QCOMPARE(prompts.shown.first().kind, BoxKind::Error);
    QCOMPARE(prompts.shown.first().title, QStringLiteral("QRA de départ"));
    const QString prefix = QStringLiteral("Impossible d'enregistrer le QRA de départ.\n\n");
    QVERIFY2(prompts.shown.first().text.startsWith(prefix), qPrintable(prompts.shown.first().text));
    // Some reason must follow the fixed sentence, but its wording is left open.
    QVERIFY(prompts.shown.first().text.size() > prefix.size());
    // A failed save must leave no half-applied change: settings in memory, banner and signal all
    // stay as they were before the dialog.
    QVERIFY(APP_CONFIG == app_config);
    QCOMPARE(window_->qra_status(), status);
    QCOMPARE(changed.size(), 0);
    QVERIFY(QFileInfo(config_file_path()).isDir());
}

// Shows that a new home position reaches the log form without the user touching it. The form
// starts with the same locator as the home, JN28AH, which gives distance 0.0 and azimuth 0°.
void TestMainWindow::home_change_recomputes_form_distance()
{
    ScriptedPrompter prompts;
    make_window();
    QsoEntryForm *form = &window_->log_tab()->form();
    form->locator_var()->setText(QStringLiteral("JN28AH"));
    form->calc_dist_az();
    QCOMPARE(form->distance_var()->text(), QStringLiteral("0.0"));
    QCOMPARE(form->azimut_var()->text(), QStringLiteral("0°"));

    on_next_modal([](QWidget *w) {
        if (auto *d = qobject_cast<QRADialog *>(w))
            d->locator_edit()->setText(QStringLiteral("JN18EU"));
        if (QPushButton *ok = find_button(w, QStringLiteral("Valider")))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            w->close();
    });
    window_->params_tab()->change_qra();

    // calc_dist_az() is not called again by the test, so the new figures must result from the home
    // change. They run from the new home JN18EU to the form's JN28AH, and the form's own locator
    // must stay unchanged.
    QCOMPARE(form->distance_var()->text(), QStringLiteral("136.6"));
    QCOMPARE(form->azimut_var()->text(), QStringLiteral("116°"));
    QCOMPARE(form->locator_var()->text(), QStringLiteral("JN28AH"));
}

void TestMainWindow::directory_edit_reaches_the_form_data()
{
    QTest::addColumn<QString>("edited");
    QTest::addColumn<bool>("form_follows");
    QTest::newRow("the callsign in the form") << "14 FRS 128" << true;
    QTest::newRow("another callsign") << "F4KQZ" << false;
}

// Edits a directory entry while the log form holds a callsign, and compares the form before and
// after. The form may follow only when the edited entry is the one it shows.
void TestMainWindow::directory_edit_reaches_the_form()
{
    QFETCH(QString, edited);
    QFETCH(bool, form_follows);
    ScriptedPrompter prompts;
    for (const QStringList &e : {QStringList{"14 FRS 128", "Mathis", "Rocher", "Troyes", "10 - Aube", "France", "JN28AH"},
                                 QStringList{"F4KQZ", "Jean", "Dupont", "Lyon", "69 - Rhône", "France", "JN25KU"}}) {
        IndicatifValues v;
        v.indicatif = e[0], v.prenom = e[1], v.nom = e[2], v.ville = e[3], v.departement = e[4], v.pays = e[5], v.locator = e[6];
        save_indicatif_to_db(v);
    }
    make_window();
    QsoEntryForm *form = &window_->log_tab()->form();
    // Written without spaces and in lower case, yet it must be matched with the stored "14 FRS
    // 128".
    form->call_var()->setText(QStringLiteral("14frs128"));
    // Differs from the stored first name, Mathis, so a form that was refilled cannot be mistaken
    // for one left alone.
    form->prenom_var()->setText(QStringLiteral("Avant"));
    form->ville_var()->setText(QStringLiteral("Troyes"));
    form->locator_var()->setText(QStringLiteral("JN28AH"));
    form->calc_dist_az();
    const QStringList before{form->call_var()->text(),   form->prenom_var()->text(), form->ville_var()->text(),
                             form->locator_var()->text(), form->distance_var()->text(), form->azimut_var()->text()};

    DirectoryTab *dir = window_->directory_tab();
    // The search narrows the table to the entry under test, which makes row 0 the right one to
    // select. The row count is checked first for that reason.
    dir->search_edit()->setText(edited);
    dir->refresh_indicatifs();
    QCOMPARE(dir->row_count(), 1);
    dir->table_view()->selectRow(0);
    on_next_modal([](QWidget *w) {
        if (auto *d = qobject_cast<AddIndicatifDialog *>(w)) {
            d->prenom_edit()->setText(QStringLiteral("Mat"));
            d->ville_edit()->setText(QStringLiteral("Paris"));
            d->dept_edit()->setText(QStringLiteral("75 - Paris"));
            // With the locator emptied, the JN18EU expected below is typed nowhere in this test;
            // it has to be worked out from the new place.
            d->loc_edit()->clear();
        }
        if (QPushButton *ok = find_button(w, QStringLiteral("Enregistrer dans la base")))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            w->close();
    });
    dir->edit_selected_indicatif();

    const QStringList after{form->call_var()->text(),   form->prenom_var()->text(), form->ville_var()->text(),
                            form->locator_var()->text(), form->distance_var()->text(), form->azimut_var()->text()};
    // The home is still JN28AH here, so the direction is the reverse of
    // home_change_recomputes_form_distance: the same 136.6, but an azimuth of 297° instead of
    // 116°.
    if (form_follows)
        QCOMPARE(after, (QStringList{before[0], "Mat", "Paris", "JN18EU", "136.6", "297°"})); // the callsign stays as typed
    else
        QCOMPARE(after, before);
    // The confirmation is expected in both rows, whether or not the form follows. Each summary
    // entry joins the box title and its text with a bar.
    QCOMPARE(prompts.summary(), QStringList{QStringLiteral("Kestrane|Indicatif modifié et enregistré dans la base locale.")});
}

void TestMainWindow::open_data_folder_data()
{
    QTest::addColumn<bool>("opens");
    QTest::newRow("opened") << true;
    QTest::newRow("cannot be opened") << false;
}

// ScriptedDesktop takes the place of the real desktop, so no file manager opens; its answer
// decides whether opening the folder counts as successful.
void TestMainWindow::open_data_folder()
{
    QFETCH(bool, opens);
    ScriptedPrompter prompts;
    ScriptedDesktop desk;
    desk.answer = opens;
    make_window();
    QTest::mouseClick(window_->params_tab()->open_data_button(), Qt::LeftButton);
    // One request is expected in both rows, so a failure must not lead to a second try.
    QCOMPARE(desk.opened, QList<QUrl>{QUrl::fromLocalFile(DATA_DIR)});
    // Success stays silent. On failure the message names the folder with the platform's own
    // separators, while the URL above is built from DATA_DIR as it stands.
    const QStringList expected =
        opens ? QStringList{}
              : QStringList{"Dossier de données|Impossible d'ouvrir le dossier de données.\n\n" + QDir::toNativeSeparators(DATA_DIR)};
    QCOMPARE(prompts.summary(), expected);
    if (!opens)
        QCOMPARE(prompts.shown.first().kind, BoxKind::Warning);
}

void TestMainWindow::about_buttons_open_modal_about_data()
{
    QTest::addColumn<bool>("from_banner");
    QTest::newRow("banner") << true;
    QTest::newRow("parameters tab") << false;
}

// Both buttons must open the same dialog with the main window as parent, even when the click comes
// from inside the parameters tab.
void TestMainWindow::about_buttons_open_modal_about()
{
    QFETCH(bool, from_banner);
    make_window();
    QString title;
    QWidget *active_modal = nullptr;
    QWidget *opened = nullptr;
    QWidget *parent = nullptr;
    // Title, parent and active modal widget are read while the dialog is open. After it closes,
    // the test compares the stored pointers only as addresses and does not use what they point to.
    on_next_modal([&](QWidget *w) {
        opened = w;
        title = w->windowTitle();
        active_modal = QApplication::activeModalWidget();
        parent = w->parentWidget();
        w->close();
    });
    if (from_banner) {
        QTest::mouseClick(window_->about_button(), Qt::LeftButton);
    } else {
        window_->show_tab(window_->params_tab());
        QTest::mouseClick(window_->params_tab()->about_button(), Qt::LeftButton);
    }
    QVERIFY(opened);
    QCOMPARE(title, QStringLiteral("À propos de Kestrane"));
    QCOMPARE(active_modal, opened);
    QCOMPARE(parent, static_cast<QWidget *>(window_.get()));
}

// The numbers are page positions in the tab order that title_and_tabs checks, so moving a tab
// means changing them here as well.
void TestMainWindow::usable_at_1280_by_720_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("Indicatifs") << 2;
    QTest::newRow("Normes PMR446") << 3;
    QTest::newRow("Paramètres") << 6;
}

void TestMainWindow::usable_at_1280_by_720()
{
    QFETCH(int, tab);
    make_window();
    window_->resize(1280, 720);
    window_->tabs()->setCurrentIndex(tab);
    // The window system may apply the size later, hence the retry. A window whose minimum size is
    // larger than 1280 by 720 would not settle at this value and would fail here.
    QTRY_COMPARE(window_->size(), QSize(1280, 720));
    // Lets pending layout work finish before positions are examined.
    QCoreApplication::processEvents();

    // Every control of the banner and of the tab lies inside the window at its full size.
    QCOMPARE(hidden_controls(window_->banner()), QStringList());
    QCOMPARE(hidden_controls(window_->tabs()->widget(tab)), QStringList());
    // An empty list of hidden controls would also come from an area with no controls at all, so
    // the counts make sure there was something to examine. A new control in the banner changes the
    // 5.
    QCOMPARE(visible_controls(window_->banner()), 5);
    QVERIFY(visible_controls(window_->tabs()->widget(tab)) > 0);
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
