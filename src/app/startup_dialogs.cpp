/*
 * Asks in three modal dialogs for what the settings need: the data folder, the operator's identity
 * and the home position. Each one fills its fields from defaults or from the settings given to it,
 * and on validation puts the result in answer_ before closing. None of them writes the settings
 * file: the caller runs exec(), then reads answer(), merges it and saves. An answer left unset
 * means that the user gave none, and the caller decides what follows. The first two dialogs ignore
 * the Escape key, while the third can be skipped.
 */
#include "app/startup_dialogs.h"

#include <QKeyEvent>

#include "widgets/prompter.h"
#include "widgets/window_util.h"
#include "core/callsign.h"
#include "core/locator.h"
#include "places/town_locator_finder.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrane {

namespace {

// Settings values are stored as std::string, and toStdString() encodes as UTF-8, so accented towns
// and first names keep their letters.
std::string utf8(const QString &s) { return s.toStdString(); }

} // namespace

// ---------------------------------------------------------------- data folder

SetupDialog::SetupDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Installation - Kestrane"));
    setModal(true);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(18, 18, 18, 18);
    box->setSpacing(0);
    box->addWidget(styled_label(QStringLiteral("Configuration du dossier de données"), 15, true, QStringLiteral("#003366")));
    box->addSpacing(8);
    box->addWidget(wrapped_label(QStringLiteral("Choisissez l'emplacement où seront stockés votre base locale, vos QSL, exports et sauvegardes."), 560));
    box->addSpacing(12 + 8);

    auto *row = new QHBoxLayout;
    // Filled with the default folder from the start, so pressing Return straight away accepts it.
    folder_var_ = new QLineEdit(QDir::toNativeSeparators(default_data_dir()));
    // Half the width of 62 characters plus a margin: if they measure 500 pixels, the minimum is
    // (500 + 12) / 2 = 256. The stretch factor below gives the field the rest of the row.
    folder_var_->setMinimumWidth((chars_width(folder_var_, 62) + 12) / 2);
    auto *browse_btn = plain_button(QStringLiteral("Parcourir"));
    row->addWidget(folder_var_, 1);
    row->addSpacing(8);
    row->addWidget(browse_btn);
    box->addLayout(row);
    box->addSpacing(8 + 4);

    auto *tip = new QLabel(QStringLiteral("Conseil : laissez le dossier proposé si vous ne savez pas quoi choisir."));
    set_text_colour(tip, QStringLiteral("#555"));
    box->addWidget(tip);
    box->addSpacing(12);
    box->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok_btn = plain_button(QStringLiteral("Valider"));
    // Return validates the folder shown.
    ok_btn->setDefault(true);
    folder_var_->setAccessibleName(QStringLiteral("Dossier de données"));
    auto *default_btn = plain_button(QStringLiteral("Utiliser le dossier par défaut"));
    buttons->addWidget(ok_btn);
    buttons->addSpacing(8);
    buttons->addWidget(default_btn);
    box->addLayout(buttons);

    connect(browse_btn, &QPushButton::clicked, this, &SetupDialog::browse);
    connect(ok_btn, &QPushButton::clicked, this, &SetupDialog::ok);
    connect(default_btn, &QPushButton::clicked, this, &SetupDialog::use_default);

    // The window cannot be resized, and center_window() is given the same figures, so both lines
    // change together.
    setFixedSize(640, 240);
    center_window(this, parent, 640, 240);
}

// Only fills in the field: nothing is answered until Valider is pressed, and an empty result keeps
// the folder already shown.
void SetupDialog::browse()
{
    const QString chosen = prompter().choose_folder(this, QStringLiteral("Choisir le dossier de données Kestrane"), QDir::homePath());
    if (!chosen.isEmpty())
        folder_var_->setText(QDir::toNativeSeparators(chosen));
}

// A field that is empty or holds only spaces counts as the default folder, so this path always
// leaves an answer. The folder is not looked for here; prepare_settings() has it created and
// reports a failure.
void SetupDialog::ok()
{
    const QString text = folder_var_->text().trimmed();
    answer_ = text.isEmpty() ? QDir::toNativeSeparators(default_data_dir()) : text;
    accept();
}

// Answers with the default folder whatever has been typed in the field.
void SetupDialog::use_default()
{
    answer_ = QDir::toNativeSeparators(default_data_dir());
    accept();
}

// ---------------------------------------------------------------- identity

ProfileDialog::ProfileDialog(QWidget *parent, const Settings &cfg) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Bienvenue dans Kestrane"));
    setModal(true);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(20, 20, 20, 20);
    box->setSpacing(0);
    box->addWidget(styled_label(QStringLiteral("Bienvenue dans Kestrane"), 17, true, QStringLiteral("#003b66")));
    box->addSpacing(8);
    box->addWidget(wrapped_label(QStringLiteral("Avant de démarrer, indiquez votre identité radio. L'indicatif est obligatoire et peut être un indicatif PMR/FRS ou un autre indicatif radio."), 600, QStringLiteral("#333")));
    box->addSpacing(14);

    // The key's presence decides, not its content: with an empty prenom and a first_name of "Luc",
    // the field stays blank. So a first name erased by the user does not come back from
    // first_name.
    const bool has_prenom = cfg.is_object() && cfg.contains("prenom");
    call_var_ = new QLineEdit(config_text(cfg, "my_call"));
    prenom_var_ = new QLineEdit(has_prenom ? config_text(cfg, "prenom") : config_text(cfg, "first_name"));
    email_var_ = new QLineEdit(config_text(cfg, "email"));
    keep_upper_case(call_var_);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    const QList<std::pair<QString, QLineEdit *>> rows{
        {QStringLiteral("Indicatif / Call sign *"), call_var_},
        {QStringLiteral("Prénom / Pseudo"), prenom_var_},
        {QStringLiteral("Email"), email_var_},
    };
    for (int r = 0; r < rows.size(); ++r) {
        auto *label = new QLabel(rows[r].first);
        label->setBuddy(rows[r].second);
        rows[r].second->setAccessibleName(rows[r].first);
        label->setMinimumWidth((chars_width(label, 24) + 12) * 3 / 4);
        grid->addWidget(label, r, 0);
        grid->addWidget(rows[r].second, r, 1);
    }
    grid->setColumnStretch(1, 1);
    box->addLayout(grid);
    box->addSpacing(6);
    auto *examples = new QLabel(QStringLiteral("Exemples acceptés : 14 FRS 128, 14 VL 377, F4KQZ, Mathis."));
    set_text_colour(examples, QStringLiteral("#666"));
    box->addWidget(examples);
    box->addSpacing(10 + 12);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok_btn = new QPushButton(QStringLiteral("Continuer"));
    ok_btn->setDefault(true);
    buttons->addWidget(ok_btn);
    box->addLayout(buttons);
    box->addStretch(1);
    connect(ok_btn, &QPushButton::clicked, this, &ProfileDialog::ok);

    setFixedSize(680, 310);
    center_window(this, parent, 680, 310);
    call_var_->setFocus();
}

// The test is made on the normalised callsign, so input that comes down to nothing is refused as
// well. In that case the dialog stays open, with no answer set, for the user to try again.
void ProfileDialog::ok()
{
    const QString call = normalize_call(call_var_->text()).toUpper().trimmed();
    if (call.isEmpty()) {
        show_warning(this, QStringLiteral("Indicatif obligatoire"), QStringLiteral("Veuillez saisir votre indicatif, pseudo ou call sign."));
        return;
    }
    // A fresh object with just these three keys, to be merged by the caller into the full
    // settings. It always writes prenom, even empty, which from then on takes precedence over
    // first_name.
    Settings a = Settings::object();
    a["my_call"] = utf8(call);
    a["prenom"] = utf8(clean_value(prenom_var_->text()).trimmed());
    a["email"] = utf8(clean_value(email_var_->text()).trimmed());
    answer_ = a;
    accept();
}

// ---------------------------------------------------------------- home position

QRADialog::QRADialog(QWidget *parent, const Settings &cfg) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("QRA de départ"));
    setModal(true);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(18, 18, 18, 18);
    box->setSpacing(0);
    box->addWidget(styled_label(QStringLiteral("QRA de départ"), 16, true));
    box->addSpacing(8);
    box->addWidget(new QLabel(QStringLiteral("Indiquez votre position de départ pour calculer la distance et l’azimut.")));
    box->addSpacing(8);

    // A missing or empty setting is shown as its fallback, and the fallback is a real value: with
    // no locator saved the field reads JN28AH, and Valider stores it as the home position. The
    // settings are captured by reference, so this helper must not outlive the constructor.
    const auto text_or = [&cfg](const char *key, const QString &fallback) {
        const QString v = config_text(cfg, key);
        return v.isEmpty() ? fallback : v;
    };
    mode_ = new QComboBox;
    // Editable, so that setCurrentText() can show a saved mode that is not in the list; a fixed
    // list would ignore it.
    mode_->setEditable(true);
    mode_->addItems({QStringLiteral("Domicile"), QStringLiteral("Expédition")});
    mode_->setCurrentText(text_or("qra_mode", QStringLiteral("Domicile")));
    city_ = new QLineEdit(text_or("qra_city", QStringLiteral("Troyes")));
    loc_ = new QLineEdit(text_or("qra_locator", QStringLiteral("JN28AH")));
    my_call_ = new QLineEdit(text_or("my_call", QStringLiteral("14 FRS 128")));
    auto *find_btn = plain_button(QStringLiteral("Trouver locator"));

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    const QList<std::pair<QString, QWidget *>> rows{
        {QStringLiteral("Mode"), mode_},
        {QStringLiteral("Ville"), city_},
        {QStringLiteral("Locator"), loc_},
        {QStringLiteral("Mon indicatif"), my_call_},
    };
    for (int r = 0; r < rows.size(); ++r) {
        auto *label = new QLabel(rows[r].first);
        label->setBuddy(rows[r].second);
        rows[r].second->setAccessibleName(rows[r].first);
        label->setMinimumWidth((chars_width(label, 18) + 12) * 3 / 4);
        grid->addWidget(label, r, 0);
        grid->addWidget(rows[r].second, r, 1, Qt::AlignLeft);
    }
    mode_->setMinimumWidth((chars_width(mode_, 20) + 12));
    city_->setMinimumWidth((chars_width(city_, 35) + 12));
    loc_->setMinimumWidth((chars_width(loc_, 20) + 12));
    my_call_->setMinimumWidth((chars_width(my_call_, 20) + 12));
    // Row 1 is the "Ville" line of the list above; reordering that list means changing this number
    // too.
    grid->addWidget(find_btn, 1, 2, Qt::AlignLeft);
    // Column 3 holds no widget: it takes the spare width, so the fields and the button stay
    // together on the left.
    grid->setColumnStretch(3, 1);
    box->addLayout(grid);
    box->addSpacing(18);

    auto *buttons = new QHBoxLayout;
    auto *ok_btn = plain_button(QStringLiteral("Valider"));
    // Return validates the position shown.
    ok_btn->setDefault(true);
    auto *skip_btn = plain_button(QStringLiteral("Ignorer"));
    buttons->addWidget(ok_btn);
    buttons->addSpacing(10);
    buttons->addWidget(skip_btn);
    buttons->addStretch(1);
    box->addLayout(buttons);
    box->addStretch(1);

    finder_ = new TownLocatorFinder(this, find_btn, loc_, QStringLiteral("Saisissez le locator manuellement."));
    connect(find_btn, &QPushButton::clicked, this, &QRADialog::find);
    connect(ok_btn, &QPushButton::clicked, this, &QRADialog::ok);
    connect(skip_btn, &QPushButton::clicked, this, &QRADialog::skip);
    // Tab follows the lines: "Trouver locator" right after the town it searches.
    setTabOrder(mode_, city_);
    setTabOrder(city_, find_btn);
    setTabOrder(find_btn, loc_);
    setTabOrder(loc_, my_call_);
    setTabOrder(my_call_, ok_btn);
    setTabOrder(ok_btn, skip_btn);

    // Centred on the screen as a 560 x 320 window, then grown to 650 x 330 in place.
    center_window(this, nullptr, 560, 320);
    resize(650, 330);
}

// Passes on the town as typed at this moment. The finder was given the button and the locator
// field when it was built, so nothing is returned here.
void QRADialog::find()
{
    finder_->find(city_->text());
}

// Takes the fields as they stand, with the locator in capitals: "jn28ah" is stored as "JN28AH". A
// locator left empty is stored empty, and prepare_settings() then asks for the position again at
// the next start.
void QRADialog::ok()
{
    Settings a = Settings::object();
    a["qra_mode"] = utf8(mode_->currentText());
    a["qra_city"] = utf8(city_->text());
    a["qra_locator"] = utf8(loc_->text().toUpper());
    a["my_call"] = utf8(normalize_call(my_call_->text()).toUpper());
    answer_ = a;
    accept();
}

// Leaves no answer, which callers read as "change nothing": start-up saves no position and asks
// again next time. Escape comes to the same result through QDialog's own reject(), since answer_
// is set only by ok().
void QRADialog::skip()
{
    answer_.reset();
    reject();
}

} // namespace kestrane

namespace kestrane {

namespace {

// Matches Escape pressed alone; with Shift or another modifier the key goes on to QDialog.
bool is_escape(QKeyEvent *event)
{
    return event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
}

} // namespace

// QDialog would close on Escape, so the key is consumed here and a stray press cannot dismiss the
// choice of folder. The other keys must still reach QDialog, which makes Return press the default
// button.
void SetupDialog::keyPressEvent(QKeyEvent *event)
{
    if (is_escape(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Keeps Escape from closing the dialog without a callsign; when it ends with no answer,
// prepare_settings() records "USER" as the callsign.
void ProfileDialog::keyPressEvent(QKeyEvent *event)
{
    if (is_escape(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kestrane
