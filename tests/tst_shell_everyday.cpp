// The window and the first-run dialogs in everyday use: the main window stays within small
// screens, Escape cannot answer a first-run dialog, Qt's standard texts are French, and a
// callsign typed as a number in the settings file counts.

#include "app/main_window.h"
#include "app/startup.h"
#include "app/startup_dialogs.h"
#include "app/translations.h"
#include "log/log_tab.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "widgets/flags.h"
#include "scripted.h"
#include "storage/schema/schema.h"

#include <QApplication>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

// The window tests share the globals DATA_DIR and DB_PATH, which must be set before init_db and
// cleared once the window is gone. TempHome gives each test that needs files a folder of its own.
class TestShellEveryday : public QObject {
    Q_OBJECT

private slots:
    void window_fits_the_screen_data();
    void window_fits_the_screen();
    void main_window_starts_in_the_callsign();
    void escape_does_not_answer_first_run_dialogs();
    void standard_texts_are_french();
    void number_typed_in_settings_counts_as_callsign();
};

void TestShellEveryday::window_fits_the_screen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("own_size");
    // Available areas: the screen less a 40 px task bar.
    QTest::newRow("1280 x 720 laptop") << QRect(0, 0, 1280, 680) << false;
    // The window opens at 1360 x 860, as checked below. Here the width would just do, but 860 does
    // not fit into 728, so one side that is too long is enough to refuse the window its own size.
    QTest::newRow("1366 x 768 laptop") << QRect(0, 0, 1366, 728) << false;
    QTest::newRow("1920 x 1080 screen") << QRect(0, 0, 1920, 1040) << true;
    QTest::newRow("2560 x 1440 screen") << QRect(0, 0, 2560, 1400) << true;
}

void TestShellEveryday::window_fits_the_screen()
{
    QFETCH(QRect, available);
    QFETCH(bool, own_size);
    QCOMPARE(MainWindow::fits(MainWindow::preferred_size(), available), own_size);

    // Where the window is maximised, its content must fit the screen's available area
    // (less the title bar), or the window would still run past the screen's edge.
    TempHome home;
    ScriptedPrompter prompts;
    // The order matters: ensure_data_structure makes the folders and returns the database path,
    // and init_db and DbConnection are given no path of their own.
    DATA_DIR = home.file(QStringLiteral("data"));
    DB_PATH = ensure_data_structure(DATA_DIR);
    init_db();
    init_flag_images();
    {
        // The row must exist before the window is built, so that the table has a contact to
        // select. The block ends the connection's life first.
        DbConnection conn;
        conn.exec(QStringLiteral("INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif) "
                                 "VALUES (123456, '05/03/2025', '18:45', '14 FRS 128')"));
    }
    {
        MainWindow window;
        // The window and the log tab it holds (whose own least size the window takes on once
        // its layout runs again).
        const auto fits = [&window](const char *when) {
            for (const QWidget *w : {static_cast<const QWidget *>(&window), static_cast<const QWidget *>(window.log_tab())}) {
                const QSize least = w->minimumSizeHint();
                // The limits come from the smallest screen whichever row is running: 1264 wide and
                // 640 high.
                QVERIFY2(least.width() <= 1280 - 16 && least.height() <= 680 - 40,
                         qPrintable(QStringLiteral("%1, %2: %3 x %4")
                                        .arg(QLatin1String(when), QLatin1String(w->metaObject()->className()))
                                        .arg(least.width()).arg(least.height())));
            }
        };
        fits("new contact");
        QCOMPARE(window.size(), QSize(1360, 860));
        // Editing a stored contact shows a notice in the form; it must not widen the window.
        window.show();
        // The window has to be on screen for its layout to run again, which is when the tab's
        // least size can push the window wider.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // load_selected_qso takes no argument and works on the table's selection, so the row is
        // selected first.
        window.log_tab()->table()->selectRow(0);
        window.log_tab()->load_selected_qso();
        // isVisibleTo asks whether the label would show if the tab did, so the answer does not
        // depend on the tab itself being on screen.
        QVERIFY(window.log_tab()->form().editing_label()->isVisibleTo(window.log_tab()));
        fits("contact being edited");
        QCOMPARE(window.size(), QSize(1360, 860));
    }
    // The window's block has ended by now, so no window is left that could still use these paths.
    DB_PATH.clear();
    DATA_DIR.clear();
}

void TestShellEveryday::main_window_starts_in_the_callsign()
{
    TempHome home;
    ScriptedPrompter prompts;
    DATA_DIR = home.file(QStringLiteral("data"));
    DB_PATH = ensure_data_structure(DATA_DIR);
    init_db();
    init_flag_images();
    {
        MainWindow window;
        window.show_fitted();
        // Exposure is not enough here, as only the active window has a focus widget.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Focus may arrive a few events later, so the comparison is retried. The cast gives both
        // sides the same type, which QCOMPARE needs.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(window.log_tab()->form().call_var()));
        // The keys go to whatever holds the focus, as a user's would, and the next check finds
        // them in the callsign field in capitals.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("f4kqz"));
        QCOMPARE(window.log_tab()->form().call_var()->text(), QStringLiteral("F4KQZ"));
    }
    DB_PATH.clear();
    DATA_DIR.clear();
}

void TestShellEveryday::escape_does_not_answer_first_run_dialogs()
{
    TempHome home;
    ScriptedPrompter prompts;
    {
        SetupDialog setup;
        setup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&setup));
        // QDialog by default rejects and closes on Escape, so staying visible shows that the
        // dialog overrides this.
        QTest::keyClick(&setup, Qt::Key_Escape);
        QVERIFY(setup.isVisible());
        QVERIFY(!setup.answer());
    }
    {
        ProfileDialog profile(nullptr, Settings::object());
        profile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&profile));
        // With a callsign already typed, there is something that could be mistaken for an answer,
        // both on Escape and on closing.
        QTest::keyClicks(profile.call_edit(), QStringLiteral("f4kqz"));
        QTest::keyClick(profile.call_edit(), Qt::Key_Escape);
        QVERIFY(profile.isVisible());
        QVERIFY(!profile.answer());
        // Closing the window keeps its meaning: no answer.
        profile.close();
        QVERIFY(!profile.isVisible());
        QVERIFY(!profile.answer());
    }
}

void TestShellEveryday::standard_texts_are_french()
{
    const QString loaded = install_french_translations();
    QVERIFY2(!loaded.isEmpty(), "qtbase_fr.qm not found");
    // translate gives back the source text when it finds no translation, so a missing catalogue
    // would show as "Cancel". Context and source text must match Qt's own exactly.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Voir dans :"));
}

void TestShellEveryday::number_typed_in_settings_counts_as_callsign()
{
    TempHome home;
    ScriptedPrompter prompts;
    const QString data = home.file(QStringLiteral("data"));
    QDir().mkpath(data);
    QFile file(config_file_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is written by hand so that my_call is the bare number 14, without quotes.
    file.write(QStringLiteral("{\n  \"data_dir\": \"%1\",\n  \"my_call\": 14,\n  \"qra_locator\": \"JN28AH\"\n}")
                   .arg(data)
                   .toUtf8());
    file.close();
    // The bytes are kept to show that starting up does not rewrite the file, not even to turn the
    // number into a string.
    const QByteArray before = [] {
        QFile f(config_file_path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    // The callback holds its own share of the list, so the list stays valid whenever it runs. A
    // dialog that did open would leave its title here and be closed, and prepare() would not hang
    // in it.
    auto shown = std::make_shared<QStringList>();
    on_next_modal([shown](QWidget *w) { *shown << w->windowTitle(); w->close(); }, 300);
    prepare();
    // The wait runs the event loop, so a callback still pending can fire before the list is read.
    QTest::qWait(400);
    QVERIFY2(shown->isEmpty(), qPrintable(shown->join(u',')));
    QCOMPARE(config_clean_text(APP_CONFIG, "my_call"), QStringLiteral("14"));
    QFile after(config_file_path());
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
    // prepare() fills these globals for the whole program, so they are emptied again for whatever
    // runs next.
    APP_CONFIG = Settings::object();
    DB_PATH.clear();
    DATA_DIR.clear();
}

QTEST_MAIN(TestShellEveryday)
#include "tst_shell_everyday.moc"
