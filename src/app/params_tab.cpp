/*
 * Builds a settings page from a heading, the data folder's path and two columns of buttons, then
 * wires each button in the constructor. Changing the home position goes through a modal dialog,
 * the settings file and APP_CONFIG before home_position_changed is emitted, so listeners can read
 * the new values. Imports and exports are handed to the log transfer functions, and only an import
 * that reports success emits log_imported. DATA_DIR must be set before the tab is built, because
 * the label takes its text once.
 */
#include "app/params_tab.h"

#include "widgets/prompter.h"
#include "app/startup_dialogs.h"
#include "log/log_transfer_actions.h"
#include "storage/files/config.h"
#include "widgets/window_util.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrane {

namespace {

QPushButton *left_button(const QString &text)
{
    auto *b = new QPushButton(text);
    b->setAutoDefault(false);
    // Fixed in both directions, the button keeps the size its text asks for instead of stretching
    // with the page.
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

} // namespace

ParamsTab::ParamsTab(QWidget *parent) : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(10, 10, 10, 10);
    box->setSpacing(0);

    auto *heading = new QLabel(QStringLiteral("Paramètres"));
    QFont f(QStringLiteral("Segoe UI"));
    f.setPointSize(18);
    f.setBold(true);
    heading->setFont(f);
    set_text_colour(heading, QStringLiteral("#003366"));
    box->addWidget(heading, 0, Qt::AlignLeft);

    data_dir_label_ = new QLabel(QStringLiteral("Dossier de données : %1").arg(QDir::toNativeSeparators(DATA_DIR)));
    // Plain text, so that a folder name containing something like <b> is shown as it is and not
    // read as markup.
    data_dir_label_->setTextFormat(Qt::PlainText);
    data_dir_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addSpacing(8);
    box->addWidget(data_dir_label_, 0, Qt::AlignLeft);
    box->addSpacing(8);

    change_qra_btn_ = left_button(QStringLiteral("Modifier le QRA de départ"));
    open_data_btn_ = left_button(QStringLiteral("Ouvrir dossier données"));
    about_btn_ = left_button(QStringLiteral("À propos / Licence"));
    for (QPushButton *b : {change_qra_btn_, open_data_btn_, about_btn_}) {
        box->addSpacing(5);
        box->addWidget(b, 0, Qt::AlignLeft);
        box->addSpacing(5);
    }

    // The log's files: backups and exchange with other logging programs.
    auto *log_heading = new QLabel(QStringLiteral("Journal QSO"));
    QFont hf = log_heading->font();
    hf.setBold(true);
    log_heading->setFont(hf);
    box->addSpacing(14);
    box->addWidget(log_heading, 0, Qt::AlignLeft);
    box->addSpacing(3);
    restore_btn_ = left_button(QStringLiteral("Restaurer une sauvegarde…"));
    import_csv_btn_ = left_button(QStringLiteral("Importer CSV…"));
    export_adif_btn_ = left_button(QStringLiteral("Exporter ADIF…"));
    export_adx_btn_ = left_button(QStringLiteral("Exporter ADX…"));
    import_adif_btn_ = left_button(QStringLiteral("Importer ADIF/ADX…"));
    for (QPushButton *b : {restore_btn_, import_csv_btn_, export_adif_btn_, export_adx_btn_, import_adif_btn_}) {
        box->addSpacing(5);
        box->addWidget(b, 0, Qt::AlignLeft);
        box->addSpacing(5);
    }
    box->addStretch(1);

    // Turns an import function into a click handler that emits log_imported only when the function
    // returns true. The handler copies `this` and the function pointer, because this helper is a
    // local that is gone once the constructor returns.
    const auto importing = [this](bool (*action)(QWidget *)) {
        return [this, action] {
            if (action(this))
                emit log_imported();
        };
    };
    connect(restore_btn_, &QPushButton::clicked, this, importing(restore_log_backup));
    connect(import_csv_btn_, &QPushButton::clicked, this, importing(import_log_csv));
    connect(import_adif_btn_, &QPushButton::clicked, this, importing(import_log_adif));
    // An export leaves the log's contacts as they are, so its handler emits nothing.
    connect(export_adif_btn_, &QPushButton::clicked, this, [this] { export_log_adif(this); });
    connect(export_adx_btn_, &QPushButton::clicked, this, [this] { export_log_adx(this); });

    connect(change_qra_btn_, &QPushButton::clicked, this, &ParamsTab::change_qra);
    connect(open_data_btn_, &QPushButton::clicked, this, &ParamsTab::open_data_dir);
    connect(about_btn_, &QPushButton::clicked, this, &ParamsTab::about_requested);
}

void ParamsTab::change_qra()
{
    // The file is read afresh so that the answer is merged into what is on disk now.
    Settings cfg = load_config();
    QRADialog dialog(window(), cfg);
    dialog.exec();
    // No answer (Ignorer or Escape) leaves the file and APP_CONFIG untouched and emits nothing.
    if (!dialog.answer())
        return;

    // The answer holds only qra_mode, qra_city, qra_locator and my_call, so the callsign can
    // change here along with the position.
    merge_settings(cfg, *dialog.answer());
    try {
        save_config(cfg);
    } catch (const std::exception &e) {
        show_error(this, QStringLiteral("QRA de départ"),
                   QStringLiteral("Impossible d'enregistrer le QRA de départ.\n\n%1").arg(QString::fromStdString(e.what())));
        // Only the local copy has changed at this point, so after a failed save APP_CONFIG still
        // holds the previous position.
        return;
    }
    // Must come before the signal: a slot that reads APP_CONFIG would otherwise still see the old
    // position.
    APP_CONFIG = load_config();
    emit home_position_changed();
}

void ParamsTab::open_data_dir()
{
    if (!desktop().open_url(QUrl::fromLocalFile(DATA_DIR))) {
        show_warning(this, QStringLiteral("Dossier de données"),
                     QStringLiteral("Impossible d'ouvrir le dossier de données.\n\n%1").arg(QDir::toNativeSeparators(DATA_DIR)));
    }
}

} // namespace kestrane
