/*
 * Builds the About and version windows and the tab with the PMR446 channel table. Each make_
 * function returns a finished dialog that has not been shown, and the matching show_ function runs
 * it until it is closed and then deletes it. The tab fills a read-only text box from norms_text(),
 * whose columns depend on the fixed-width font chosen there.
 */
#include "support/info_windows.h"

#include "widgets/window_util.h"
#include "core/build_settings.h"
#include "core/constants.h"

#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrane {

namespace {

// Who wrote Kestrane and the publisher's rights notice, as the About window shows them.
const QString AUTHOR_IDENTIFICATION = QStringLiteral("14 FRS 128 / F4KQZ");
const QString RIGHTS_NOTICE = QStringLiteral("© Tarvelis Créations. Tous droits réservés.");
// The data and page scripts of others that travel with Kestrane, and their licences.
const QString DATA_CREDITS = QStringLiteral(
    "Données : fond de carte Natural Earth (domaine public, via world-atlas) ; départements "
    "© Victor Cazanave, svg-maps (CC BY 4.0) ; lieux © GeoNames (CC BY 4.0) ; "
    "scripts des pages : Leaflet (BSD), html2canvas (MIT).");

QPushButton *close_button(QDialog *dialog)
{
    auto *b = plain_button(QStringLiteral("Fermer"));
    // accept() ends the dialog's exec(), which lets the show_ functions go on to delete it.
    QObject::connect(b, &QPushButton::clicked, dialog, &QDialog::accept);
    return b;
}

} // namespace

QDialog *make_about_window(QWidget *parent)
{
    // The parent owns the dialog in Qt's sense, but a caller who is done with it earlier must
    // delete it, or it lives as long as the parent.
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("À propos de %1").arg(APP_NAME));
    dialog->setWindowModality(Qt::ApplicationModal);

    auto *box = new QVBoxLayout(dialog);
    box->setContentsMargins(18, 18, 18, 18);
    // With the layout's own spacing at zero, the gaps are exactly those added by hand below.
    box->setSpacing(0);
    box->addWidget(styled_label(APP_NAME, 20, true, QStringLiteral("#003366")), 0, Qt::AlignHCenter);
    box->addSpacing(8);
    box->addWidget(styled_label(QStringLiteral("%1 - Version %2").arg(APP_NAME, APP_VERSION), 11, true), 0, Qt::AlignHCenter);
    box->addSpacing(14);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    box->addWidget(line);
    box->addSpacing(14);

    const QStringList lines{
        QStringLiteral("Éditeur : ") + APP_PUBLISHER,
        QStringLiteral("Auteur : ") + AUTHOR_IDENTIFICATION,
        QStringLiteral("Support : ") + build::support_email(),
        QStringLiteral("Licence : logiciel destiné aux opérateurs PMR/DX et radioamateurs."),
        RIGHTS_NOTICE,
        DATA_CREDITS,
    };
    // Each line has 3 pixels above and below, so neighbouring lines stand 6 apart. Long texts wrap
    // at the width of 460.
    for (const QString &text : lines) {
        box->addSpacing(3);
        box->addWidget(wrapped_label(text, 460));
        box->addSpacing(3);
    }
    // The button follows the last line; the room left over stays below it.
    box->addWidget(close_button(dialog), 0, Qt::AlignHCenter);
    box->addStretch(1);

    center_window(dialog, parent, 520, 360);
    return dialog;
}

QDialog *make_version_window(QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Version logiciel"));
    dialog->setWindowModality(Qt::ApplicationModal);

    auto *box = new QVBoxLayout(dialog);
    box->setContentsMargins(18, 18, 18, 18);
    box->setSpacing(0);
    box->addWidget(styled_label(APP_NAME, 18, true, QStringLiteral("#003b66")), 0, Qt::AlignLeft);
    box->addSpacing(8);
    box->addWidget(styled_label(QStringLiteral("Version %1 • %2").arg(APP_VERSION, AUTHOR_LINE), 11, true, QStringLiteral("#9b0000")),
                   0, Qt::AlignLeft);
    box->addSpacing(12);
    box->addWidget(wrapped_label(QStringLiteral("Logiciel de log PMR446 / FRS avec journal QSO, carte QSO, carte QSL numérique, "
                                                "base d'indicatifs et DX Cluster PMR."),
                                 520));
    // 32 pixels in all between the description and the button.
    box->addSpacing(14 + 18);
    box->addWidget(close_button(dialog), 0, Qt::AlignRight);
    box->addStretch(1);

    // The size is fixed here, and the same figures go to center_window(); change both together.
    dialog->setFixedSize(600, 280);
    center_window(dialog, parent, 600, 280);
    return dialog;
}

void show_about_window(QWidget *parent)
{
    QDialog *dialog = make_about_window(parent);
    // exec() returns only once the window is closed, so the dialog can be deleted right after it.
    // Otherwise every opening would leave one more hidden child on the parent.
    dialog->exec();
    delete dialog;
}

void show_version_info(QWidget *parent)
{
    QDialog *dialog = make_version_window(parent);
    dialog->exec();
    delete dialog;
}

QString norms_text()
{
    QString text = QStringLiteral("NORMES PMR446\n\n"
                                  "Bande UHF 446 MHz • FM • 16 canaux • Espacement 12,5 kHz • Puissance généralement 500 mW ERP.\n\n");
    // Channel numbers are padded to two characters, " 1" beside "16", so that the colons line up
    // in a fixed-width font.
    for (const auto &[canal, frequence] : PMR_CHANNELS)
        text += QStringLiteral("Canal %1 : %2\n").arg(canal.rightJustified(2), frequence);
    return text;
}

NormsTab::NormsTab(QWidget *parent) : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(10, 10, 10, 10);
    // Created without a parent; adding it to the layout below gives it to the tab, which then
    // deletes it.
    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("normsText"));
    // A fixed-width font keeps the channel numbers and colons in columns. Some platforms
    // (the offscreen one among them) report a proportional "fixed" system font.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo describes the font really chosen on this machine, whereas QFont only tells what
    // was asked for.
    if (!QFontInfo(fixed).fixedPitch()) {
        // The families are tried in this order, from ones common on Windows and Linux to the
        // generic name.
        fixed.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                           QStringLiteral("Liberation Mono"), QStringLiteral("Courier New"), QStringLiteral("monospace")});
        // The hint and the fixed pitch guide Qt's choice if none of these families is installed.
        fixed.setStyleHint(QFont::TypeWriter);
        fixed.setFixedPitch(true);
    }
    text_->setFont(fixed);
    // Long lines, such as the one on band and power, wrap between words at the edge of the box, so
    // no sideways scrolling is needed.
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WordWrap);
    text_->setPlainText(norms_text());
    // Read-only still lets the user select and copy the table.
    text_->setReadOnly(true);
    box->addWidget(text_);
}

} // namespace kestrane
