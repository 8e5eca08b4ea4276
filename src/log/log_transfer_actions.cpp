/*
 * Runs the import and export of the log from file choice to final message. The public functions
 * only pick a file and a title, then hand over to import_file() or export_adif(), which do the
 * long work through a TransferThread and show cancellations and failures to the user. An import
 * goes through two jobs on the same worker: stage() reads the file and yields the counts for a
 * question, and commit() stores the contacts once the user agrees. The import functions return
 * true only when at least one contact was stored.
 */
#include "log/log_transfer_actions.h"

#include "formats/log_file.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/db/db_health.h"
#include "storage/transfer/log_export.h"
#include "storage/transfer/log_import.h"
#include "widgets/prompter.h"
#include "widgets/transfer_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace kestrane {

namespace {

QString data_subfolder(const char *name)
{
    // Without a data folder the file dialog gets an empty start folder instead of a path relative
    // to the current directory.
    return DATA_DIR.isEmpty() ? QString() : QDir(DATA_DIR).filePath(QString::fromLatin1(name));
}

QString number(qsizetype n)
{
    return QLocale(QLocale::French, QLocale::France).toString(qlonglong(n));
}

const QString NOTHING_IMPORTED = QStringLiteral("Aucun QSO n'a été importé.");

AdifReading reading_from_settings()
{
    AdifReading r;
    r.home_locator = config_clean_text(APP_CONFIG, "qra_locator");
    return r;
}

QString question_text(const QString &path, const ImportPreview &p)
{
    // With 120 contacts in the file and 20 already in the log, 100 are offered. import_file()
    // returns earlier when nothing is left, so the question is not asked for zero.
    const qsizetype fresh = p.total - p.already_present;
    // Both texts go into one arg() call: chained calls would take a "%2" inside the path for a
    // placeholder.
    QString text = QStringLiteral("%1\n\nQSO dans le fichier : %2\n").arg(QDir::toNativeSeparators(path), number(p.total));
    if (!p.first_date.isEmpty())
        text += QStringLiteral("Période : du %1 au %2\n").arg(p.first_date, p.last_date);
    text += QStringLiteral("Déjà présents dans le journal (même indicatif, date et heure) : %1\n")
                .arg(number(p.already_present));
    if (!p.ignored.isEmpty())
        text += QStringLiteral("Champs ignorés : %1\n").arg(ignored_fields_text(p.ignored));
    text += u'\n';
    // A difference of exactly one gets the singular wording.
    text += fresh == 1 ? QStringLiteral("Importer le QSO absent du journal ?")
                       : QStringLiteral("Importer les %1 QSO absents du journal ?").arg(number(fresh));
    return text;
}

bool import_file(QWidget *parent, const QString &title, const QString &path)
{
    // The file is read into the worker's connection, then added from there: the import lives
    // and ends on the worker thread.
    TransferThread worker;
    // The outer holder is made here, but the LogImport inside it is created by the first job and
    // destroyed by the finally callback. The callback holds its own copy of the shared pointer,
    // because the local `import` is destroyed before `worker` when the function ends. If no import
    // was created, the reset does nothing.
    auto import = std::make_shared<std::unique_ptr<LogImport>>();
    worker.finally([import] { import->reset(); });
    // The settings are read here, before the job starts, and the job only uses the result.
    const AdifReading reading = reading_from_settings();

    ImportPreview preview;
    try {
        // A false result means the user cancelled. Failures arrive as exceptions instead, and the
        // two handlers below turn them into messages.
        const bool read = worker.run(parent, title, QStringLiteral("Lecture du fichier…"), [&](TransferControl &control) {
            *import = std::make_unique<LogImport>(path, reading);
            preview = (*import)->stage(control);
        });
        if (!read) {
            show_info(parent, title, QStringLiteral("Lecture annulée. ") + NOTHING_IMPORTED);
            return false;
        }
    } catch (const ImportError &e) {
        show_error(parent, title,
                   QStringLiteral("Fichier refusé : %1%2.\n\n%3\n\n%4")
                       .arg(e.text(), e.where(), QDir::toNativeSeparators(path), NOTHING_IMPORTED));
        return false;
    } catch (const DbError &e) {
        show_error(parent, title, QStringLiteral("Impossible de lire le journal QSO.\n\n%1").arg(database_failure_text(e)));
        return false;
    }

    // Must come before the next test: with an empty file both counts are 0, and the user would be
    // told that 0 contacts are already in the log.
    if (preview.total == 0) {
        show_info(parent, title, QStringLiteral("Ce fichier ne contient aucun QSO."));
        return false;
    }
    if (preview.total == preview.already_present) {
        show_info(parent, title,
                  QStringLiteral("Les %1 QSO de ce fichier sont déjà dans le journal. Rien à importer.")
                      .arg(number(preview.total)));
        return false;
    }
    // The import object stays alive while the question is open, since commit() is called on the
    // one that stage() filled. Refusing ends the function without calling commit().
    if (!ask_yes_no(parent, title, question_text(path, preview)))
        return false;

    qsizetype stored = 0;
    try {
        // Uses the same worker as the reading, so the import's connection stays on the thread
        // where it was created.
        const bool done = worker.run(parent, title, QStringLiteral("Import des QSO…"),
                                     [&](TransferControl &control) { stored = (*import)->commit(control); });
        if (!done) {
            show_info(parent, title, QStringLiteral("Import annulé. ") + NOTHING_IMPORTED);
            return false;
        }
    } catch (const DbError &e) {
        show_error(parent, title, QStringLiteral("Impossible d'importer les QSO.\n\n%1\n\n%2").arg(database_failure_text(e), NOTHING_IMPORTED));
        return false;
    }
    // The count comes from commit(), not from the preview shown in the question.
    QString done = stored == 1 ? QStringLiteral("1 QSO importé.") : QStringLiteral("%1 QSO importés.").arg(number(stored));
    if (!preview.ignored.isEmpty())
        done += QStringLiteral("\n\nChamps ignorés : %1").arg(ignored_fields_text(preview.ignored));
    show_info(parent, title, done);
    // When commit() stored nothing, the message says 0 and the caller gets false, as after a
    // cancellation.
    return stored > 0;
}

// Writes the log as ADX when `xml` is true, otherwise as ADIF; the flag sets the texts, the file
// filter, the suffix and the format written.
void export_adif(QWidget *parent, bool xml)
{
    const QString title = xml ? QStringLiteral("Exporter ADX") : QStringLiteral("Exporter ADIF");
    const QString path = prompter().choose_save_file(
        parent, xml ? QStringLiteral("Exporter le journal en ADX") : QStringLiteral("Exporter le journal en ADIF"),
        data_subfolder("Exports"), xml ? QStringLiteral("ADX (*.adx)") : QStringLiteral("ADIF (*.adi)"),
        xml ? QStringLiteral("adx") : QStringLiteral("adi"));
    if (path.isEmpty())
        return;
    // Read before the worker starts, so the job only receives a finished value.
    const AdifStation station = station_from_settings();
    AdifExportResult result;
    try {
        TransferThread worker;
        const bool done = worker.run(parent, title, QStringLiteral("Export du journal…"), [&](TransferControl &control) {
            result = write_adif_log(path, xml, station, &control);
        });
        // Cancelled: `result` is not used, and the message replaces the count shown at the end.
        if (!done) {
            show_info(parent, title, QStringLiteral("Export annulé : aucun fichier n'a été écrit."));
            return;
        }
    } catch (const TransferFileError &e) {
        show_error(parent, title, QStringLiteral("Impossible d'exporter le journal QSO.\n\n%1").arg(e.text()));
        return;
    } catch (const DbError &e) {
        show_error(parent, title, QStringLiteral("Impossible d'exporter le journal QSO.\n\n%1").arg(database_failure_text(e)));
        return;
    }
    QString text = QStringLiteral("%1 QSO exportés :\n%2").arg(number(result.records), QDir::toNativeSeparators(path));
    // The note about lost characters appears only when some were left out, and points to ADX as
    // the format that keeps them.
    if (result.dropped > 0)
        text += QStringLiteral("\n\n%1 caractère(s) sans équivalent ASCII omis (ADIF n'admet que l'ASCII ; "
                               "l'export ADX conserve le texte entier).")
                    .arg(number(result.dropped));
    show_info(parent, title, text);
}

} // namespace

bool restore_log_backup(QWidget *parent)
{
    // Both kinds of backup, CSV and database copy, go to the same import as the other files, with
    // the same question before anything is stored. Only the title, the start folder and the filter
    // differ.
    const QString path = prompter().choose_open_file(
        parent, QStringLiteral("Choisir la sauvegarde du journal QSO"), data_subfolder("Backups"),
        QStringLiteral("Sauvegardes Kestrane (*.csv *.db);;Sauvegarde CSV (*.csv);;Copie automatique de la base (*.db)"));
    if (path.isEmpty())
        return false;
    return import_file(parent, QStringLiteral("Restaurer une sauvegarde"), path);
}

bool import_log_csv(QWidget *parent)
{
    const QString path = prompter().choose_open_file(parent, QStringLiteral("Choisir le fichier CSV à importer"),
                                                     data_subfolder("Exports"), QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return false;
    return import_file(parent, QStringLiteral("Importer CSV"), path);
}

bool import_log_adif(QWidget *parent)
{
    const QString path = prompter().choose_open_file(
        parent, QStringLiteral("Choisir le fichier ADIF ou ADX à importer"), data_subfolder("Exports"),
        QStringLiteral("ADIF (*.adi *.adif *.adx);;Tous les fichiers (*)"));
    // An empty path means no file was chosen; the caller gets false without a message.
    if (path.isEmpty())
        return false;
    return import_file(parent, QStringLiteral("Importer ADIF"), path);
}

void export_log_adif(QWidget *parent)
{
    export_adif(parent, false);
}

void export_log_adx(QWidget *parent)
{
    export_adif(parent, true);
}

} // namespace kestrane
