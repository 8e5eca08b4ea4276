#include "app/startup.h"

#include "widgets/prompter.h"
#include "app/startup_dialogs.h"
#include "core/callsign.h"
#include "core/constants.h"
#include "storage/config.h"
#include "storage/database.h"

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

void prepare()
{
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

    try {
        init_db();
    } catch (const std::exception &e) {
        throw StartupError(QStringLiteral("Impossible d'ouvrir la base de données %1.\n\n%2")
                               .arg(QDir::toNativeSeparators(DB_PATH), QString::fromStdString(e.what())));
    }
    try {
        import_indicatifs();
    } catch (const std::exception &e) {
        show_warning(nullptr, APP_NAME,
                     QStringLiteral("Impossible d'importer la liste des indicatifs. La base d'indicatifs reste inchangée.\n\n%1")
                         .arg(QString::fromStdString(e.what())));
    }
}

} // namespace kestrane
