#include "app/startup.h"

#include "widgets/db_notice.h"
#include "widgets/prompter.h"
#include "app/desktop_identity.h"
#include "app/single_instance.h"
#include "app/startup_dialogs.h"
#include "app/translations.h"
#include "widgets/style.h"
#include "core/callsign.h"
#include "core/constants.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/db/db_health.h"
#include "storage/search/log_search.h"
#include "storage/directory/directory_entries.h"
#include "storage/schema/schema.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace kestrane {

namespace {

void save_or_fail(const Settings &cfg)
{
    try {
        save_config(cfg);
    } catch (const std::exception &e) {
        throw StartupError(QStringLiteral("Impossible d'enregistrer les paramètres dans %1.\n\n%2")
                               .arg(QDir::toNativeSeparators(config_file_path()), QString::fromStdString(e.what())));
    }
}

} // namespace

void set_up_application(QApplication *app)
{
    QApplication::setApplicationName(APP_NAME);
    QApplication::setApplicationVersion(APP_VERSION);
    QApplication::setOrganizationName(APP_PUBLISHER);
    QGuiApplication::setDesktopFileName(DESKTOP_FILE_NAME);
    install_french_translations();
    apply_visual_style_21(app);
}

void prepare_settings()
{
    // Every window from here on bears the program's icon.
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(application_icon());
    Settings cfg = load_config();

    // Data folder.
    const QString data_dir = config_text(cfg, "data_dir");
    if (data_dir.isEmpty() || !QFileInfo::exists(data_dir)) {
        SetupDialog dialog;
        dialog.exec();
        cfg["data_dir"] = dialog.answer().value_or(QDir::toNativeSeparators(default_data_dir())).toStdString();
        save_or_fail(cfg);
    }

    // Operator identity.
    if (config_clean_text(cfg, "my_call").trimmed().isEmpty()) {
        ProfileDialog dialog(nullptr, cfg);
        dialog.exec();
        if (dialog.answer())
            merge_settings(cfg, *dialog.answer());
        else
            cfg["my_call"] = "USER";
        save_or_fail(cfg);
    }

    // Home position: skipped means asked again next time.
    if (config_clean_text(cfg, "qra_locator").trimmed().isEmpty()) {
        QRADialog dialog(nullptr, cfg);
        dialog.exec();
        if (dialog.answer()) {
            merge_settings(cfg, *dialog.answer());
            save_or_fail(cfg);
        }
    }

    APP_CONFIG = load_config();
    DATA_DIR = config_text(APP_CONFIG, "data_dir");
    if (DATA_DIR.isEmpty())
        DATA_DIR = default_data_dir();
    try {
        DB_PATH = ensure_data_structure(DATA_DIR);
    } catch (const std::exception &e) {
        throw StartupError(QStringLiteral("Impossible de créer le dossier de données %1.\n\n%2")
                               .arg(QDir::toNativeSeparators(DATA_DIR), QString::fromStdString(e.what())));
    }

    // One Kestrane per data folder: a second one would find the database locked at every save.
    switch (claim_data_folder(DATA_DIR)) {
    case Claim::Ours:
        break;
    case Claim::FirstRaised:
        throw AlreadyOpen(QString());
    case Claim::FirstSilent:
        throw AlreadyOpen(already_open_message(DATA_DIR));
    }
}

DatabasePreparation prepare_database()
{
    DatabasePreparation ready;
    // A new start: what an earlier run in this process learnt about the file is checked again.
    forget_database_health();
    try {
        // First the cheap check, so that an upgrade never writes into a damaged file.
        check_database_health();
        init_db();
    } catch (const DbError &e) {
        QString text = QStringLiteral("Impossible d'ouvrir ou de mettre à jour la base de données %1.")
                           .arg(QDir::toNativeSeparators(DB_PATH));
        const QString cause = database_failure_cause(e);
        if (database_damaged())
            text += QStringLiteral("\n\nLa base de données est endommagée et Kestrane ne peut pas s'en servir. "
                                   "Remplacez le fichier kestrane.db par une copie de sauvegarde, ou déplacez-le "
                                   "hors du dossier de données pour repartir d'une base neuve.");
        else if (!cause.isEmpty())
            text += QStringLiteral("\n\n") + cause;
        ready.failure = text + QStringLiteral("\n\n") + e.text();
        return ready;
    }
    // A damaged file is said once, and the directory is left alone: seeding or correcting it
    // would write into the file.
    ready.damaged = database_damaged();
    if (ready.damaged)
        return ready;
    try {
        import_indicatifs();
    } catch (const std::exception &e) {
        ready.import_failure = QString::fromStdString(e.what());
    }
    return ready;
}

void finish_database_preparation(const DatabasePreparation &ready)
{
    if (ready.failure)
        throw StartupError(*ready.failure);
    if (ready.damaged) {
        notify_database_damage(nullptr);
        return;
    }
    if (ready.import_failure)
        show_warning(nullptr, APP_NAME,
                     QStringLiteral("Impossible d'importer la liste des indicatifs. La base d'indicatifs reste inchangée.\n\n%1")
                         .arg(*ready.import_failure));
}

void prepare()
{
    prepare_settings();
    finish_database_preparation(prepare_database());
}

std::function<std::future<LogSearchResult>()> prepare_database_behind()
{
    // The log's newest contacts are read on the same thread once the file is ready, through
    // the connection the preparation opened.
    auto newest = std::make_shared<std::promise<LogSearchResult>>();
    auto rows = std::make_shared<std::future<LogSearchResult>>(newest->get_future());
    auto ready = std::make_shared<std::future<DatabasePreparation>>(std::async(std::launch::async, [newest] {
        DatabasePreparation found = prepare_database();
        if (!found.failure) {
            try {
                newest->set_value(search_log(QString()));
            } catch (...) {
                newest->set_exception(std::current_exception());
            }
        }
        return found;
    }));
    return [ready, rows] {
        finish_database_preparation(ready->get());
        return std::move(*rows);
    };
}

} // namespace kestrane
