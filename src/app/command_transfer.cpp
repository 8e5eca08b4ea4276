/*
 * Runs one export or import of the contact log from start to end and turns the outcome into an
 * exit status. run_command_transfer settles the format from the file name, then open_data_folder
 * fills the shared APP_CONFIG, DATA_DIR and DB_PATH, which has to happen before export_to or
 * import_from runs. Both of these hand a TransferControl to the storage code, whose observer draws
 * the progress line. They return 0 or throw, and the exceptions are turned into messages in
 * run_command_transfer.
 */
#include "app/command_transfer.h"

#include "formats/log_file.h"
#include "storage/transfer/log_csv.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/db/db_health.h"
#include "storage/transfer/log_export.h"
#include "storage/transfer/log_import.h"
#include "storage/schema/schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>

namespace kestrane {

namespace {

QString number(qint64 n)
{
    // The locale is fixed, so digits are grouped the French way whatever the system's language.
    return QLocale(QLocale::French, QLocale::France).toString(n);
}

void say(FILE *stream, const QString &text)
{
    std::fputs(qUtf8Printable(text + u'\n'), stream);
    std::fflush(stream);
}

// A progress line on the terminal, rewritten at most a few times a second.
class TerminalProgress {
public:
    explicit TerminalProgress(const QString &what) : what_(what) { clock_.start(); }
    ~TerminalProgress()
    {
        // Ends the progress line only if one was drawn. When a transfer throws, this runs before
        // the caller's handler prints, so the error message starts on a fresh line.
        if (shown_)
            std::fputs("\n", stderr);
    }
    void attach(TransferControl &control)
    {
        // The observer keeps a pointer to this object, so control must not call it after this
        // object is destroyed.
        control.observer = [this](const TransferControl &c) {
            // next_ms_ starts at 0, so the first call prints at once. If that call comes at 100
            // ms, the next line waits until 350 ms and calls in between are dropped. The last
            // count may therefore go unshown here; the result line gives it.
            if (clock_.elapsed() < next_ms_)
                return;
            next_ms_ = clock_.elapsed() + 250;
            const qint64 total = c.total.load();
            const QString line = total > 0 ? QStringLiteral("%1 : %2 / %3 QSO").arg(what_, number(c.done.load()), number(total))
                                           : QStringLiteral("%1 : %2 QSO").arg(what_, number(c.done.load()));
            // The carriage return takes the cursor back to the start of the line, so each update
            // overwrites the one before.
            std::fputs(qUtf8Printable(u'\r' + line), stderr);
            std::fflush(stderr);
            shown_ = true;
        };
    }

private:
    QString what_;
    QElapsedTimer clock_;
    qint64 next_ms_ = 0;
    bool shown_ = false;
};

// The configured data folder and its database, as the program itself finds them.
bool open_data_folder()
{
    APP_CONFIG = load_config();
    DATA_DIR = config_text(APP_CONFIG, "data_dir");
    // A folder that was chosen but has since disappeared is treated like a missing setting, before
    // anything tries to create files in it.
    if (DATA_DIR.isEmpty() || !QFileInfo::exists(DATA_DIR)) {
        say(stderr, QStringLiteral("Kestrane n'est pas encore configuré : lancez-le une première fois pour choisir le "
                                   "dossier de données."));
        return false;
    }
    try {
        // DB_PATH must be set first: the two calls after it take no path. The health check comes
        // before init_db, so a database that fails it by throwing is not touched by init_db.
        DB_PATH = ensure_data_structure(DATA_DIR);
        check_database_health();
        init_db();
    } catch (const std::exception &e) {
        say(stderr, QStringLiteral("Impossible d'ouvrir la base de données du dossier %1.\n%2")
                        .arg(QDir::toNativeSeparators(DATA_DIR), QString::fromStdString(e.what())));
        return false;
    }
    return true;
}

int export_to(const QString &path, LogFileKind kind)
{
    TransferControl control;
    TerminalProgress progress(QStringLiteral("Export"));
    progress.attach(control);
    // dropped stays 0 for CSV, since only the ADIF writer reports omitted characters.
    qsizetype rows = 0;
    qsizetype dropped = 0;
    if (kind == LogFileKind::Csv) {
        rows = write_contacts_csv(path, ContactDump::Export, &control);
    } else {
        // The second argument chooses between the two ADIF forms: true for .adx, false for .adi.
        // The caller has already refused every other kind.
        const AdifExportResult r = write_adif_log(path, kind == LogFileKind::Adx, station_from_settings(), &control);
        rows = r.records;
        dropped = r.dropped;
    }
    say(stdout, QStringLiteral("%1 QSO exportés dans %2").arg(number(rows), QDir::toNativeSeparators(path)));
    if (dropped > 0)
        say(stdout, QStringLiteral("%1 caractère(s) sans équivalent ASCII omis.").arg(number(dropped)));
    return 0;
}

int import_from(const QString &path)
{
    TransferControl control;
    TerminalProgress progress(QStringLiteral("Import"));
    progress.attach(control);
    AdifReading reading;
    // Must be set before LogImport is constructed, as reading is handed over there.
    reading.home_locator = config_clean_text(APP_CONFIG, "qra_locator");
    LogImport import(path, reading);
    const ImportPreview preview = import.stage(control);
    // Staging counts first, and commit runs only if something is new. With 120 contacts in the
    // file and 120 already present, commit is skipped and 0 is reported; with 100 present, it runs
    // and its own count is reported.
    const qsizetype stored = preview.total > preview.already_present ? import.commit(control) : 0;
    say(stdout, QStringLiteral("QSO dans le fichier : %1 ; déjà présents : %2 ; importés : %3")
                    .arg(number(preview.total), number(preview.already_present), number(stored)));
    if (!preview.ignored.isEmpty())
        say(stdout, QStringLiteral("Champs ignorés : %1").arg(ignored_fields_text(preview.ignored)));
    return 0;
}

} // namespace

int run_command_transfer(CommandTransfer what, const QString &path)
{
    // Checked before the settings are loaded, so a wrong extension gives status 2 even when no
    // data folder is configured.
    const LogFileKind kind = log_file_kind(path);
    if (kind != LogFileKind::Csv && kind != LogFileKind::Adi && kind != LogFileKind::Adx) {
        say(stderr, QStringLiteral("Format inconnu pour %1 : le nom du fichier doit finir par .adi, .adx ou .csv.")
                        .arg(QDir::toNativeSeparators(path)));
        return 2;
    }
    if (!open_data_folder())
        return 1;
    // Resolved against the current directory, so the result message names the full location of the
    // file.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Handlers are tried in order, so the two specific types stand before std::exception. Each one
    // prints its message and falls through to the final return of 1.
    try {
        return what == CommandTransfer::Export ? export_to(absolute, kind) : import_from(absolute);
    } catch (const ImportError &e) {
        say(stderr, QStringLiteral("Fichier refusé : %1%2. Aucun QSO n'a été importé.").arg(e.text(), e.where()));
    } catch (const DbError &e) {
        say(stderr, what == CommandTransfer::Export
                        ? QStringLiteral("Impossible d'exporter le journal QSO : %1").arg(e.text())
                        : QStringLiteral("Impossible d'importer les QSO : %1. Aucun QSO n'a été importé.").arg(e.text()));
    } catch (const std::exception &e) {
        say(stderr, QStringLiteral("Impossible d'exporter le journal QSO : %1").arg(QString::fromStdString(e.what())));
    }
    return 1;
}

} // namespace kestrane
