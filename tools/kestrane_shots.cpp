// Renders Kestrane's main window on each tab, and its windows and dialogs, to PNG files, with
// a throw-away home folder and a small sample directory. Used by tools/screenshots.sh.
//
//   kestrane_shots <output folder> [width height]

#include "app/main_window.h"
#include "log/log_search_bar.h"
#include "log/log_tab.h"
#include "widgets/style.h"
#include "app/startup_dialogs.h"
#include "directory/add_indicatif_dialog.h"
#include "directory/directory_tab.h"
#include "storage/config.h"
#include "storage/database.h"
#include "support/info_windows.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>

using namespace kestrane;

namespace {

void settle(QWidget *w)
{
    w->show();
    for (int i = 0; i < 200 && (!w->windowHandle() || !w->windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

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

QString slug(const QString &label)
{
    QString s = label.toLower();
    s.replace(QStringLiteral("è"), QStringLiteral("e"));
    s.replace(QLatin1Char(' '), QLatin1Char('_'));
    return s;
}

void add_sample_entries()
{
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing leaves the machine while the cluster panel starts.
    if (qEnvironmentVariableIsEmpty("KESTRANE_SUPABASE_BASE_URL"))
        qputenv("KESTRANE_SUPABASE_BASE_URL", "http://127.0.0.1:9/rest/v1");
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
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
    const int width = args.size() > 3 ? args.at(2).toInt() : 1360;
    const int height = args.size() > 3 ? args.at(3).toInt() : 860;
    const QString size_tag = QStringLiteral("%1x%2").arg(width).arg(height);

    try {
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

    bool ok = true;
    MainWindow window;
    window.resize(width, height);
    settle(&window);
    if (window.size() != QSize(width, height))
        std::fprintf(stderr, "warning: the main window is %dx%d, not %s\n", window.width(), window.height(), qPrintable(size_tag));
    for (int i = 0; i < window.tabs()->count(); ++i) {
        window.tabs()->setCurrentIndex(i);
        ok &= save(&window, out.filePath(QStringLiteral("main_%1_%2_%3.png").arg(size_tag).arg(i + 1).arg(slug(window.tabs()->tabText(i)))));
    }
    // The log after a search, one contact loaded for editing.
    window.tabs()->setCurrentWidget(window.log_tab());
    window.log_tab()->search_bar()->edit()->setText(QStringLiteral("troy"));
    window.log_tab()->refresh_log();
    window.log_tab()->table()->selectRow(0);
    window.log_tab()->load_selected_qso();
    ok &= save(&window, out.filePath(QStringLiteral("main_%1_log_search.png").arg(size_tag)));
    window.log_tab()->clear_form();

    // The directory after a search, with a row selected.
    window.tabs()->setCurrentWidget(window.directory_tab());
    window.directory_tab()->search_edit()->setText(QStringLiteral("14 frs 12"));
    window.directory_tab()->refresh_indicatifs();
    window.directory_tab()->table_view()->selectRow(1);
    ok &= save(&window, out.filePath(QStringLiteral("main_%1_indicatifs_search.png").arg(size_tag)));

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

    QRADialog qra(&window, APP_CONFIG);
    ok &= save(&qra, out.filePath(QStringLiteral("qra_dialog.png")));
    qra.hide();
    return ok ? 0 : 1;
}
