#include "log/log_transfer_actions.h"

#include "storage/config.h"
#include "storage/database.h"
#include "storage/db_health.h"
#include "storage/log_transfer.h"
#include "widgets/prompter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <functional>

namespace kestrane {

namespace {

QString data_subfolder(const char *name)
{
    return DATA_DIR.isEmpty() ? QString() : QDir(DATA_DIR).filePath(QString::fromLatin1(name));
}

QString number(qsizetype n)
{
    return QLocale(QLocale::French, QLocale::France).toString(qlonglong(n));
}

// Shows a wait cursor while a long read or write runs.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

using Reader = std::function<QList<ContactRecord>(const QString &)>;

bool import_file(QWidget *parent, const QString &title, const QString &path, const Reader &read)
{
    QList<ContactRecord> contacts;
    ImportSummary summary;
    try {
        WaitCursor wait;
        contacts = read(path);
        if (!contacts.isEmpty())
            summary = summarize_import(contacts);
    } catch (const ImportError &e) {
        const QString where = e.line() > 0 ? QStringLiteral(" (ligne %1)").arg(e.line()) : QString();
        show_error(parent, title,
                   QStringLiteral("Fichier refusé : %1%2.\n\n%3\n\nAucun QSO n'a été importé.")
                       .arg(e.text(), where, QDir::toNativeSeparators(path)));
        return false;
    } catch (const DbError &e) {
        show_error(parent, title, QStringLiteral("Impossible de lire le journal QSO.\n\n%1").arg(database_failure_text(e)));
        return false;
    }

    if (contacts.isEmpty()) {
        show_info(parent, title, QStringLiteral("Ce fichier ne contient aucun QSO."));
        return false;
    }
    const qsizetype fresh = summary.total - summary.already_present;
    if (fresh == 0) {
        show_info(parent, title,
                  QStringLiteral("Les %1 QSO de ce fichier sont déjà dans le journal. Rien à importer.")
                      .arg(number(summary.total)));
        return false;
    }

    QString text = QStringLiteral("%1\n\nQSO dans le fichier : %2\n").arg(QDir::toNativeSeparators(path), number(summary.total));
    if (!summary.first_date.isEmpty())
        text += QStringLiteral("Période : du %1 au %2\n").arg(summary.first_date, summary.last_date);
    text += QStringLiteral("Déjà présents dans le journal (même indicatif, date et heure) : %1\n\n")
                .arg(number(summary.already_present));
    text += fresh == 1 ? QStringLiteral("Importer le QSO absent du journal ?")
                       : QStringLiteral("Importer les %1 QSO absents du journal ?").arg(number(fresh));
    if (!ask_yes_no(parent, title, text))
        return false;

    qsizetype stored = 0;
    try {
        WaitCursor wait;
        stored = import_contacts(contacts, summary.present);
    } catch (const DbError &e) {
        show_error(parent, title,
                   QStringLiteral("Impossible d'importer les QSO.\n\n%1\n\nAucun QSO n'a été importé.")
                       .arg(database_failure_text(e)));
        return false;
    }
    show_info(parent, title,
              stored == 1 ? QStringLiteral("1 QSO importé.") : QStringLiteral("%1 QSO importés.").arg(number(stored)));
    return stored > 0;
}

} // namespace

bool restore_log_backup(QWidget *parent)
{
    const QString title = QStringLiteral("Restaurer une sauvegarde");
    const QString path = prompter().choose_open_file(
        parent, QStringLiteral("Choisir la sauvegarde du journal QSO"), data_subfolder("Backups"),
        QStringLiteral("Sauvegardes Kestrane (*.csv *.db);;Sauvegarde CSV (*.csv);;Copie automatique de la base (*.db)"));
    if (path.isEmpty())
        return false;
    const bool database = QFileInfo(path).suffix().compare(QLatin1String("db"), Qt::CaseInsensitive) == 0;
    return import_file(parent, title, path, database ? Reader(read_log_database_file) : Reader(read_log_csv_file));
}

bool import_log_csv(QWidget *parent)
{
    const QString path = prompter().choose_open_file(parent, QStringLiteral("Choisir le fichier CSV à importer"),
                                                     data_subfolder("Exports"), QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return false;
    return import_file(parent, QStringLiteral("Importer CSV"), path, read_log_csv_file);
}

bool import_log_adif(QWidget *parent)
{
    const QString path = prompter().choose_open_file(parent, QStringLiteral("Choisir le fichier ADIF à importer"),
                                                     data_subfolder("Exports"),
                                                     QStringLiteral("ADIF (*.adi *.adif);;Tous les fichiers (*)"));
    if (path.isEmpty())
        return false;
    return import_file(parent, QStringLiteral("Importer ADIF"), path, read_adif_file);
}

void export_log_adif(QWidget *parent)
{
    const QString path = prompter().choose_save_file(parent, QStringLiteral("Exporter le journal en ADIF"),
                                                     data_subfolder("Exports"), QStringLiteral("ADIF (*.adi)"),
                                                     QStringLiteral("adi"));
    if (path.isEmpty())
        return;
    try {
        WaitCursor wait;
        write_adif_file(path);
    } catch (const ImportError &e) {
        show_error(parent, QStringLiteral("Exporter ADIF"),
                   QStringLiteral("Impossible d'exporter le journal QSO.\n\n%1").arg(e.text()));
    } catch (const DbError &e) {
        show_error(parent, QStringLiteral("Exporter ADIF"),
                   QStringLiteral("Impossible d'exporter le journal QSO.\n\n%1").arg(database_failure_text(e)));
    }
}

} // namespace kestrane
