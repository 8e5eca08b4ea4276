// Renders Kestrane's main window on each tab, and its windows and dialogs, to PNG files, with
// a throw-away home folder and a small sample directory. Used by tools/screenshots.sh.
//
//   kestrane_shots <output folder> [width height]

#include "app/main_window.h"
#include "log/log_search_bar.h"
#include "cluster/cluster_panel.h"
#include "cluster/spot_client.h"
#include "cluster/spot_dialogs.h"
#include "log/log_tab.h"
#include "widgets/style.h"
#include "app/startup_dialogs.h"
#include "directory/add_indicatif_dialog.h"
#include "directory/directory_tab.h"
#include "maps/qso_map_canvas.h"
#include "maps/qso_map_page.h"
#include "widgets/prompter.h"
#include "widgets/transfer_dialog.h"
#include "maps/stats_details.h"
#include "maps/stats_tab.h"
#include "maps/tile_cache.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "support/info_windows.h"
#include "storage/directory/directory_entries.h"
#include "storage/schema/schema.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTreeWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>

using namespace kestrane;

namespace {

// Keeps the address of a page instead of opening a browser.
class KeptDesktop : public Desktop {
public:
    // Stays an empty address until a page is opened, which main() uses to tell whether there is a
    // map to copy.
    QUrl last;
    // Returning true tells the caller that the page was opened.
    bool open_url(const QUrl &url) override
    {
        last = url;
        return true;
    }
};

// Shows the widget and lets it reach its final look before it is grabbed. The native window may
// not exist at first, hence the test on windowHandle(). The wait is bounded, 200 rounds of at most
// 5 ms or about a second, so a window that is never exposed does not hang the tool; the last five
// passes deliver the events that showing and layout have queued.
void settle(QWidget *w)
{
    w->show();
    for (int i = 0; i < 200 && (!w->windowHandle() || !w->windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Grabs the widget into a file and prints the path on standard output, with failures on standard
// error. The widget is left visible, so callers hide or close the dialogs themselves. A failure is
// returned rather than ending the run.
bool save(QWidget *w, const QString &path)
{
    settle(w);
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Turns a tab's label into a part of a file name: "Très Long" becomes "tres_long". Only è loses
// its accent; other accented letters are kept, in lower case.
QString slug(const QString &label)
{
    QString s = label.toLower();
    s.replace(QStringLiteral("è"), QStringLiteral("e"));
    s.replace(QLatin1Char(' '), QLatin1Char('_'));
    return s;
}

void add_sample_entries()
{
    // The values are read by position: call, first name, surname, town, département, country,
    // locator. Every row needs all seven, with an empty string where there is nothing. Two calls
    // begin with "14 FRS 12", the text that main() searches for before it selects the second row.
    const QList<QStringList> rows{
        {"14 FRS 128", "Mathis", "Rocher", "Troyes", "10 - Aube", "France", "JN28AH"},
        {"14 FRS 012", "Paul", "Martin", "Reims", "51 - Marne", "France", ""},
        {"14 FRS 120", "Léa", "Perrin", "Paris", "75 - Paris", "France", ""},
        {"F4KQZ", "Jean", "Dupont", "Lyon", "69 - Rhône", "France", ""},
        {"26 FRS 001", "Oliver", "Smith", "London", "", "Royaume-Uni", "IO91WM"},
        {"1 FRS 345", "Giulia", "Rossi", "Roma", "", "Italie", "JN61FV"},
    };
    for (const QStringList &r : rows) {
        IndicatifValues v;
        v.indicatif = r[0];
        v.prenom = r[1];
        v.nom = r[2];
        v.ville = r[3];
        v.departement = r[4];
        v.pays = r[5];
        v.locator = r[6];
        save_indicatif_to_db(v);
    }
}

// A few contacts so the log table has rows to show.
void add_sample_contacts()
{
    // Each row has 18 values in the order of the columns named in the INSERT below, and the
    // creation time added in the loop makes the 19th, one for each placeholder. Adding a column
    // means changing the rows, the column list and the placeholders together.
    const QList<QStringList> rows{
        {"1", "02/12/2026", "18:05", "14 FRS 128", "Mathis", "Rocher", "Troyes", "10 - Aube", "France", "JN28AH", "8", "446.09375 MHz", "59", "0.5w", "0.0", "0°", "", "Portable au lac"},
        {"2", "03/12/2026", "20:41", "14 FRS 120", "Léa", "Perrin", "Paris", "75 - Paris", "France", "JN18EU", "3", "446.03125 MHz", "57", "0.5w", "136.6", "297°", "Montmartre", ""},
        {"3", "05/12/2026", "09:12", "1 FRS 345", "Giulia", "Rossi", "Roma", "", "Italie", "JN61FV", "16", "446.19375 MHz", "55", "0.5w", "1034.2", "145°", "", "Tropo"},
    };
    DbConnection conn;
    for (const QStringList &r : rows) {
        QVariantList values;
        for (const QString &v : r)
            values << v;
        values << QStringLiteral("2026-12-05 09:12:00");
        conn.exec(QStringLiteral("INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, prenom, nom, ville, "
                                 "departement, pays, locator, canal, frequence, signal_recu, pwr, distance_km, azimut, "
                                 "expedition, notes, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  values);
    }
}

// A loopback spot service (tests/peers/spot_service_peer.py, without its database) answering
// every read with a few recent sample spots, so the cluster panel has rows to show.
class SampleSpotService {
public:
    // Starts the peer, reads its port from the first line it prints, gives it the answer to serve,
    // then points the environment at it. This has to be finished before the main window is built,
    // so that the cluster panel finds the address. If no port comes, it returns early and leaves
    // the environment as main() set it.
    SampleSpotService()
    {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments({QStringLiteral(KESTRANE_PEERS_DIR "/spot_service_peer.py"), QStringLiteral("shots"),
                               QStringLiteral("--no-db")});
        process_.start();
        QByteArray line;
        // Waits for a complete line, for 100 rounds of 100 ms or about ten seconds at most, and
        // stops early if the process ends, for instance when Python cannot be started.
        for (int i = 0; i < 100 && !line.contains('\n') && process_.state() != QProcess::NotRunning; ++i) {
            process_.waitForReadyRead(100);
            line += process_.readAllStandardOutput();
        }
        const int port = QJsonDocument::fromJson(line.left(line.indexOf('\n'))).object().value(QStringLiteral("port")).toInt();
        if (port <= 0)
            return;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Gives the time so many minutes ago in UTC, with the offset written out: at 12:00,
        // stamp(12) ends in "T11:48:00.000+00:00" instead of "Z".
        const auto stamp = [&now](int minutes) {
            return now.addSecs(-60 * minutes).toString(Qt::ISODateWithMs).replace(QLatin1Char('Z'), QStringLiteral("+00:00"));
        };
        // The last value of each row is the spot's age in minutes. The rows go from newest to
        // oldest, and the ids count down from 100 beside them, so the newest spot also has the
        // highest id.
        const QList<QStringList> spots{
            {"14 FRS 128", "QRV", "France", "8", "FM", "59", "QRV canal 8 depuis Troyes", "3"},
            {"16 FRS 042", "14 FRS 120", "Belgique", "3", "FM", "57", "Entendu fort via Reims", "12"},
            {"F4KQZ", "26 FRS 001", "", "16", "FM", "55", "Tropo vers la Manche", "25"},
            {"1 FRS 345", "QRV", "Italie", "5", "FM", "59", "J'appelle DX", "41"},
            {"14 FRS 012", "30 FRS 118", "Espagne", "1", "FM", "53", "Station entendue faible", "77"},
            {"15 FRS 021", "QRV", "Suisse", "7", "FM", "59", "Depuis le Chasseral", "130"},
        };
        QJsonArray body;
        int id = 100;
        for (const QStringList &s : spots)
            body.append(QJsonObject{{"id", id--}, {"created_at", stamp(s[7].toInt())}, {"callsign_from", s[0]},
                                    {"callsign_dx", s[1]}, {"pays", s[2]}, {"canal", s[3]}, {"mode", s[4]},
                                    {"signal", s[5]}, {"commentaire", s[6]}, {"azimut", QJsonValue()}});
        // The list of spots travels as base64 inside a one-line JSON command, so nothing in it can
        // be mistaken for the newline that ends the command.
        const QJsonObject canned{{"cmd", "canned"}, {"status", 200},
                                 {"body_b64", QString::fromLatin1(QJsonDocument(body).toJson(QJsonDocument::Compact).toBase64())}};
        process_.write(QJsonDocument(canned).toJson(QJsonDocument::Compact) + '\n');
        process_.waitForBytesWritten(3000);
        // Waits up to about five seconds for the peer to acknowledge the command, so that the
        // panel's first read finds the sample spots; after that it goes on without the
        // acknowledgement.
        for (int i = 0; i < 50 && !process_.readAllStandardOutput().contains("reply"); ++i)
            process_.waitForReadyRead(100);
        // Set without testing for an earlier value, so the peer's address replaces both the
        // default from main() and one given by the caller.
        qputenv("KESTRANE_SUPABASE_BASE_URL", QStringLiteral("http://127.0.0.1:%1/rest/v1").arg(port).toUtf8());
        qputenv("KESTRANE_SUPABASE_KEY", "shots");
    }
    // Closing its input comes first, which gives the peer five seconds to end by itself before it
    // is killed.
    ~SampleSpotService()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }

private:
    QProcess process_;
};

} // namespace

// Prepares the environment and the sample data, then goes through the windows one after the other
// in a single process, each step building on the state the last one left. The dialogs are shown by
// save() and never run modally, so nothing waits for a user. It exits with 0 when every picture
// was written, 1 when at least one failed, and 2 when the preparation did not succeed.
int main(int argc, char **argv)
{
    // The platform plugin is chosen when QApplication is constructed, so this has to be set before
    // it. A value from the caller is kept, for instance to render on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing leaves the machine while the cluster panel starts.
    if (qEnvironmentVariableIsEmpty("KESTRANE_SUPABASE_BASE_URL"))
        qputenv("KESTRANE_SUPABASE_BASE_URL", "http://127.0.0.1:9/rest/v1");
    // Map tiles come from a local tile server when the script starts one, else none are drawn.
    if (qEnvironmentVariableIsEmpty("KESTRANE_TILE_BASE"))
        qputenv("KESTRANE_TILE_BASE", "http://127.0.0.1:9");
    // Declared before the application and the windows, so the folder is removed only after they
    // are gone.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    // Set before the application starts and the settings are saved, so that paths worked out from
    // the home folder land in the temporary one.
    qputenv("HOME", home.path().toUtf8());

    QApplication app(argc, argv);
    apply_visual_style_21(&app);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: kestrane_shots <output folder> [width height]\n");
        return 2;
    }
    const QDir out(args.at(1));
    QDir().mkpath(out.path());
    // Width and height count only when both are given; a single number is ignored and the picture
    // is 1360 x 860.
    const int width = args.size() > 3 ? args.at(2).toInt() : 1360;
    const int height = args.size() > 3 ? args.at(3).toInt() : 860;
    const QString size_tag = QStringLiteral("%1x%2").arg(width).arg(height);

    try {
        // The order matters: the settings are saved and read back, the data folder comes from
        // them, the database path from the data folder, and the tables must exist before the
        // entries and contacts are inserted. An exception on the way ends the run before a window
        // opens.
        Settings cfg = Settings::object();
        cfg["data_dir"] = home.filePath(QStringLiteral("Kestrane")).toStdString();
        cfg["my_call"] = "14 FRS 128";
        cfg["prenom"] = "Mathis";
        cfg["email"] = "";
        cfg["qra_mode"] = "Domicile";
        cfg["qra_city"] = "Troyes";
        cfg["qra_locator"] = "JN28AH";
        save_config(cfg);
        APP_CONFIG = load_config();
        DATA_DIR = config_text(APP_CONFIG, "data_dir");
        DB_PATH = ensure_data_structure(DATA_DIR);
        init_db();
        import_indicatifs();
        add_sample_entries();
        add_sample_contacts();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot prepare the sample data: %s\n", e.what());
        return 2;
    }

    // Combined with &=, which always evaluates its right side, so one failed picture does not keep
    // the following ones from being taken.
    bool ok = true;
    // Declared before the main window for both ends of its life: the address is in the environment
    // when the panel is built, and the peer is still there while the window is destroyed.
    SampleSpotService spots;
    MainWindow window;
    window.resize(width, height);
    settle(&window);
    ClusterPanel *panel = window.log_tab()->cluster_panel();
    // Lets the panel's first refresh finish so that its rows are in the pictures, for at most 300
    // rounds of 20 ms, about six seconds.
    for (int i = 0; i < 300 && panel->refresh_running(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settle(&window);
    // Only a warning: the window may not accept the size asked for, and the file names carry the
    // requested size, not the real one.
    if (window.size() != QSize(width, height))
        std::fprintf(stderr, "warning: the main window is %dx%d, not %s\n", window.width(), window.height(), qPrintable(size_tag));
    for (int i = 0; i < window.tabs()->count(); ++i) {
        window.tabs()->setCurrentIndex(i);
        // The number starts at 1 and keeps the files in the order of the tabs, for example
        // "main_1360x860_1_" followed by the first tab's label.
        ok &= save(&window, out.filePath(QStringLiteral("main_%1_%2_%3.png").arg(size_tag).arg(i + 1).arg(slug(window.tabs()->tabText(i)))));
    }
    // The statistics after "Actualiser", once the map's tiles have arrived.
    window.show_tab(window.stats_tab());
    window.stats_tab()->refresh_stats();
    // Each round really lasts about 20 ms, because the local loop runs until its timer quits it,
    // so the limit is some six seconds.
    for (int i = 0; i < 300; ++i) {
        QEventLoop wait;
        QTimer::singleShot(20, &wait, &QEventLoop::quit);
        wait.exec();
        const TileCache *tiles = window.stats_tab()->qso_map_canvas()->tile_cache();
        // Empty queues count only from the 22nd round, after about 0.44 s; before that they may
        // just mean that the map has not asked for its tiles yet.
        if (i > 20 && tiles->running() == 0 && tiles->queued() == 0)
            break;
    }
    ok &= save(&window, out.filePath(QStringLiteral("main_%1_statistiques_map.png").arg(size_tag)));
    // The records, départements, squares and activity pages below the map.
    StatsDetails *details = window.stats_tab()->details();
    for (int page = 0; page < details->count(); ++page) {
        details->setCurrentIndex(page);
        ok &= save(&window, out.filePath(QStringLiteral("main_%1_statistiques_%2.png").arg(size_tag).arg(slug(details->tabText(page)))));
    }
    details->setCurrentIndex(0);

    // The map page of the log, copied beside the screenshots for a browser to render.
    KeptDesktop kept;
    // Replaces the desktop only around the call that opens the map. The object lives on the stack,
    // so its address is taken out again straight after.
    set_desktop(&kept);
    open_qso_map(&window);
    set_desktop(nullptr);
    if (kept.last.isLocalFile()) {
        // QFile::copy() does not overwrite, so a page left by an earlier run would make the copy
        // fail.
        QFile::remove(out.filePath(QStringLiteral("carte_qso.html")));
        ok &= QFile::copy(kept.last.toLocalFile(), out.filePath(QStringLiteral("carte_qso.html")));
    }

    // The log after a search, one contact loaded for editing.
    window.show_tab(window.log_tab());
    window.log_tab()->search_bar()->edit()->setText(QStringLiteral("troy"));
    window.log_tab()->refresh_log();
    // The row has to be selected first, since the next call loads the selected contact into the
    // form.
    window.log_tab()->table()->selectRow(0);
    window.log_tab()->load_selected_qso();
    ok &= save(&window, out.filePath(QStringLiteral("main_%1_log_search.png").arg(size_tag)));
    // Empties the form so that the contact loaded here does not show up in the posting dialog,
    // which is filled from the same form further down.
    window.log_tab()->form().clear_form();

    // The directory after a search, with a row selected.
    window.show_tab(window.directory_tab());
    window.directory_tab()->search_edit()->setText(QStringLiteral("14 frs 12"));
    window.directory_tab()->refresh_indicatifs();
    window.directory_tab()->table_view()->selectRow(1);
    ok &= save(&window, out.filePath(QStringLiteral("main_%1_indicatifs_search.png").arg(size_tag)));

    // Declared after the main window and therefore deleted before it, which also takes the dialog
    // off its parent's list, so it is not deleted twice.
    std::unique_ptr<QDialog> about(make_about_window(&window));
    ok &= save(about.get(), out.filePath(QStringLiteral("about.png")));
    about->hide();
    std::unique_ptr<QDialog> version(make_version_window(&window));
    ok &= save(version.get(), out.filePath(QStringLiteral("version.png")));
    version->hide();

    AddIndicatifDialog add(&window, QStringLiteral("dupont"));
    ok &= save(&add, out.filePath(QStringLiteral("editor_add.png")));
    add.hide();
    AddIndicatifDialog edit(&window, QStringLiteral("14 FRS 128"), QStringLiteral("Mathis"), QStringLiteral("Rocher"),
                            QStringLiteral("Troyes"), QStringLiteral("10 - Aube"), QStringLiteral("France"),
                            QStringLiteral("JN28AH"), true);
    ok &= save(&edit, out.filePath(QStringLiteral("editor_edit.png")));
    edit.hide();

    // The cluster's posting dialog, from the log form, and the detail of the first spot.
    window.show_tab(window.log_tab());
    // Filled before the dialog is built, because form_values() is read at that moment.
    window.log_tab()->form().ville_var()->setText(QStringLiteral("Troyes"));
    window.log_tab()->form().locator_var()->setText(QStringLiteral("JN28AH"));
    // The dialog is given its address, so it is declared first and outlives the dialog.
    SpotClient client;
    SpotPostDialog post(window.log_tab()->form().form_values(), config_text(APP_CONFIG, "my_call"), &client, &window);
    ok &= save(&post, out.filePath(QStringLiteral("cluster_post.png")));
    post.hide();
    // Without any spot, for example when the peer did not start, this picture is skipped and the
    // run does not count as failed.
    if (!panel->cluster_spots_cache().isEmpty()) {
        auto *detail = new SpotDetailWindow(panel->cluster_spots_cache().first(), &window);
        ok &= save(detail, out.filePath(QStringLiteral("cluster_detail.png")));
        detail->close();
    }

    QRADialog qra(&window, APP_CONFIG);
    ok &= save(&qra, out.filePath(QStringLiteral("qra_dialog.png")));
    qra.hide();

    // The first-run dialogs: the data folder, then the operator's identity.
    SetupDialog setup(&window);
    ok &= save(&setup, out.filePath(QStringLiteral("first_run_folder.png")));
    setup.hide();
    ProfileDialog profile(&window, APP_CONFIG);
    ok &= save(&profile, out.filePath(QStringLiteral("first_run_profile.png")));
    profile.hide();

    // The progress window of a long transfer, part-way, then stopped.
    TransferThread::on_show() = [&ok, &out](QWidget *dialog, TransferControl &) {
        // With at least 5 ms per step, 1.2 s allows about 240 steps of 1500, or 360000 of the
        // million: the bar is caught at roughly a third.
        QTimer::singleShot(1200, dialog, [&ok, &out, dialog] {
            ok &= save(dialog, out.filePath(QStringLiteral("transfer_progress.png")));
            dialog->close();
        });
    };
    TransferThread worker;
    worker.run(&window, QStringLiteral("Restaurer une sauvegarde"), QStringLiteral("Import des QSO…"),
               [](TransferControl &control) {
                   control.total.store(1000000);
                   // The loop has no end of its own: once the dialog has been closed, it is up to
                   // advance() to leave it.
                   for (qint64 n = 0;; n += 1500) {
                       QThread::msleep(5);
                       control.advance(n);
                   }
               });
    // The hook holds references to locals of main(), so it is removed before they go out of scope.
    TransferThread::on_show() = nullptr;
    return ok ? 0 : 1;
}
