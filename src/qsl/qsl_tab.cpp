/*
 * Builds the QSL tab and carries a request from the log form to a page open in the browser.
 * create_qsl takes a copy of the form and passes it to create_qsl_from, which checks the callsign,
 * gathers the values, composes the page, writes it with its script copies and only then opens it.
 * A step that reports a failure shows a warning and ends the request, leaving the text area and
 * last_page_ as they were.
 */
#include "qsl/qsl_tab.h"

#include "core/build_settings.h"
#include "core/callsign.h"
#include "core/constants.h"
#include "qsl/qsl_card.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/files/page_scripts.h"
#include "storage/files/safe_file.h"
#include "widgets/prompter.h"
#include "widgets/window_util.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrane {

QslTab::QslTab(QWidget *parent) : QWidget(parent)
{
    build_qsl();
}

void QslTab::build_qsl()
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(10, 10, 10, 10);
    box->setSpacing(0);
    box->addWidget(styled_label(QStringLiteral("Générateur QSL"), 18, true, QStringLiteral("#003366")), 0,
                   Qt::AlignLeft);
    box->addSpacing(10);
    create_button_ = plain_button(QStringLiteral("Créer QSL depuis le QSO en cours"));
    create_button_->setObjectName(QStringLiteral("btn_create_qsl_tab"));
    box->addWidget(create_button_, 0, Qt::AlignLeft);
    box->addSpacing(10);
    qsl_text_ = new QPlainTextEdit;
    qsl_text_->setObjectName(QStringLiteral("qsl_text"));
    box->addWidget(qsl_text_, 1);
    connect(create_button_, &QPushButton::clicked, this, &QslTab::create_qsl);
}

void QslTab::create_qsl()
{
    // Without a form source, a default Contact goes through the same checks as a real one.
    create_qsl_from(form_source_ ? form_source_() : Contact{});
}

void QslTab::create_qsl_from(const Contact &form)
{
    // Tested on the normalised callsign and before the directory is read, so a text that
    // normalises to nothing is refused too.
    if (normalize_call(clean_value(form.indicatif)).isEmpty()) {
        show_warning(this, APP_NAME, QStringLiteral("Indicatif du correspondant obligatoire."));
        return;
    }
    QslCardValues values;
    try {
        values = make_card_values(lookup_owner_from_config(), form);
    } catch (const DbError &e) {
        show_warning(this, APP_NAME, QStringLiteral("Impossible de créer la carte QSL.\n\n%1").arg(e.text()));
        return;
    }
    const QByteArray page = build_qsl_page(values, build::html2canvas_cdn_base());
    // The folder is made at start; one removed since then is made again.
    const QString folder = QDir(DATA_DIR).filePath(QStringLiteral("QSL"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(qsl_file_name(values, QDateTime::currentDateTime()));
    // An empty text means success. The script copies come first, so the page is saved only once
    // the fallback script it refers to is in the same folder.
    QString why = write_page_script_copies(folder, html2canvas_package());
    if (why.isEmpty())
        why = save_file_atomically(path, page);
    if (!why.isEmpty()) {
        show_warning(this, APP_NAME, QStringLiteral("Impossible d'écrire la carte QSL.\n\n%1").arg(why));
        return;
    }
    // Kept in the platform's notation for display, while the URL below is made from `path` with
    // Qt's forward slashes.
    last_page_ = QDir::toNativeSeparators(path);
    desktop().open_url(QUrl::fromLocalFile(path));
    qsl_text_->setPlainText(QStringLiteral("QSL générée automatiquement :\n%1\n\nToutes les infos viennent du Log DX. "
                                           "Clique sur 'Sauver en PNG' ou 'Sauver en PDF / Imprimer'.")
                                .arg(last_page_));
}

} // namespace kestrane
