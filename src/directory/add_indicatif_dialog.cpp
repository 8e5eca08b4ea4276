/*
 * Shows the modal form that adds or edits one directory entry. The constructor fills the fields
 * with tidied values, lays them out in a window of fixed size and connects the buttons. Saving
 * goes through validate(), which rebuilds the entry from the fields, keeps it in answer_ and
 * accepts the dialog; writing it to storage is not done here. The locator search is handed to a
 * TownLocatorFinder, which is given the button and the locator field.
 */
#include "directory/add_indicatif_dialog.h"

#include "widgets/prompter.h"
#include "widgets/window_util.h"
#include "core/callsign.h"
#include "core/locator.h"
#include "places/town_locator_finder.h"
#include "storage/directory/directory_entries.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrane {

namespace {

// In pixels. The window cannot be resized, so an added row or a longer text has to fit within this
// size.
constexpr int DIALOG_WIDTH = 640;
constexpr int DIALOG_HEIGHT = 450;
constexpr int PADDING = 18;

// Cleaned again on reading, since the operator may have typed or pasted untidy text after the
// constructor cleaned the first values.
QString tidy(const QLineEdit *edit)
{
    return clean_value(edit->text()).trimmed();
}

} // namespace

// `edit_mode` changes only the window title and the heading; the fields, the checks and the answer
// are the same in both modes.
AddIndicatifDialog::AddIndicatifDialog(QWidget *parent, const QString &indicatif, const QString &prenom,
                                       const QString &nom, const QString &ville, const QString &departement,
                                       const QString &pays, const QString &locator, bool edit_mode)
    : QDialog(parent)
{
    setWindowTitle(edit_mode ? QStringLiteral("Modifier un indicatif") : QStringLiteral("Ajouter un nouvel indicatif"));
    setWindowModality(Qt::ApplicationModal);

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
    // No automatic spacing: the gaps between lines come from the addSpacing calls, so a new line
    // needs its own.
    box->setSpacing(0);

    auto *heading = styled_label(edit_mode ? QStringLiteral("Modifier l'indicatif sélectionné")
                                           : QStringLiteral("Ajouter un nouvel indicatif"),
                                 16, true);
    box->addWidget(heading, 0, Qt::AlignLeft);

    auto *intro = new QLabel(QStringLiteral("Modifie les renseignements puis enregistre dans la base locale."));
    intro->setWordWrap(true);
    intro->setMaximumWidth(580);
    box->addSpacing(4);
    box->addWidget(intro); // whole width up to the wrap width, so the height fits the lines
    box->addSpacing(14);

    const QString pays_text = clean_value(pays);
    // The same tidying as in validate(), so a callsign left untouched is shown the way it will be
    // saved.
    ind_var_ = new QLineEdit(normalize_call(indicatif).toUpper());
    prenom_var_ = new QLineEdit(clean_value(prenom));
    nom_var_ = new QLineEdit(clean_value(nom));
    ville_var_ = new QLineEdit(clean_value(ville));
    dept_var_ = new QLineEdit(clean_value(departement));
    // An empty country is shown as France, and validate() applies the same default if the field is
    // cleared.
    pays_var_ = new QLineEdit(pays_text.isEmpty() ? QStringLiteral("France") : pays_text);
    loc_var_ = new QLineEdit(clean_value(locator).toUpper());
    keep_upper_case(ind_var_);

    auto *find_btn = plain_button(QStringLiteral("Trouver locator"));

    // The grid and the fields have no parent yet. Adding the grid to `box` below hands them to the
    // dialog, which then deletes them with itself.
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(8);
    // The order matters beyond display: the search button is placed by number on row 3, the Ville
    // line, so a row inserted above it means changing that number too.
    const QList<std::pair<QString, QLineEdit *>> rows{
        {QStringLiteral("Indicatif"), ind_var_},   {QStringLiteral("Prénom"), prenom_var_},
        {QStringLiteral("Nom"), nom_var_},         {QStringLiteral("Ville"), ville_var_},
        {QStringLiteral("Département"), dept_var_}, {QStringLiteral("Pays"), pays_var_},
        {QStringLiteral("Locator"), loc_var_},
    };
    // Labels take 18 characters and fields 44, as long as the Ville line (field, then
    // "Trouver locator" with 6 px either side) still fits in the window.
    const int label_w = chars_width(this, 18);
    // The 12 is the left and right margins of find_cell, and the two must change together.
    const int button_w = find_btn->sizeHint().width() + 12;
    // The side margins leave 604 px. With labels of 130 px and a button cell of 132 px, for
    // example, 342 px remain and a wider field is cut to that.
    const int room = DIALOG_WIDTH - 2 * PADDING - label_w - button_w;
    const int field_w = std::min(chars_width(this, 44), room);
    for (int r = 0; r < rows.size(); ++r) {
        auto *label = new QLabel(rows[r].first);
        // The buddy ties the label to its field, and the accessible name lets a screen reader
        // announce the field by the same text.
        label->setBuddy(rows[r].second);
        rows[r].second->setAccessibleName(rows[r].first);
        label->setFixedWidth(label_w);
        grid->addWidget(label, r, 0);
        rows[r].second->setFixedWidth(field_w);
        grid->addWidget(rows[r].second, r, 1);
    }
    auto *find_cell = new QHBoxLayout;
    find_cell->setContentsMargins(6, 0, 6, 0);
    find_cell->addWidget(find_btn);
    grid->addLayout(find_cell, 3, 2);
    // The empty column 3 takes the spare width, which keeps the fields and the button together on
    // the left.
    grid->setColumnStretch(3, 1);
    box->addSpacing(4);
    box->addLayout(grid);
    box->addSpacing(4);

    save_btn_ = plain_button(QStringLiteral("Enregistrer dans la base"));
    // Return in any field saves.
    save_btn_->setDefault(true);
    auto *cancel_btn = plain_button(QStringLiteral("Annuler"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(save_btn_);
    buttons->addSpacing(8);
    buttons->addWidget(cancel_btn);
    buttons->addStretch(1);
    box->addSpacing(16);
    box->addLayout(buttons);
    box->addSpacing(16);
    box->addStretch(1);

    // Created only now because it needs the button and the locator field to exist.
    finder_ = new TownLocatorFinder(this, find_btn, loc_var_, QStringLiteral("Saisis le locator manuellement."));
    connect(find_btn, &QPushButton::clicked, this, &AddIndicatifDialog::find_locator);
    connect(save_btn_, &QPushButton::clicked, this, &AddIndicatifDialog::validate);
    for (QPushButton *b : {find_btn, save_btn_, cancel_btn})
        b->setAccessibleName(b->text());
    // Tab follows the lines: "Trouver locator" right after the town it searches.
    setTabOrder(ind_var_, prenom_var_);
    setTabOrder(prenom_var_, nom_var_);
    setTabOrder(nom_var_, ville_var_);
    setTabOrder(ville_var_, find_btn);
    setTabOrder(find_btn, dept_var_);
    setTabOrder(dept_var_, pays_var_);
    setTabOrder(pays_var_, loc_var_);
    setTabOrder(loc_var_, save_btn_);
    setTabOrder(save_btn_, cancel_btn);
    // Cancelling does not pass through validate(), so it puts nothing in answer_.
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);

    // Only the size is set: the window system chooses where the editor opens (see showEvent).
    setFixedSize(DIALOG_WIDTH, DIALOG_HEIGHT);
}

void AddIndicatifDialog::showEvent(QShowEvent *event)
{
    // QDialog::showEvent would move the editor to the centre of its parent; skipping it
    // leaves the position to the window system, as for any other new window.
    QWidget::showEvent(event);
}

void AddIndicatifDialog::find_locator()
{
    // The fields are read at each click, so the search uses the town and department as they stand
    // now, saved or not.
    finder_->find(ville_var_->text(), dept_var_->text());
}

void AddIndicatifDialog::validate()
{
    // Tested after normalizing, so a text that tidies to nothing counts as missing.
    const QString call = normalize_call(ind_var_->text()).toUpper();
    if (call.isEmpty()) {
        show_warning(this, QStringLiteral("Indicatif"), QStringLiteral("L'indicatif est obligatoire."));
        // Leaving without accept() keeps the form open with everything that was typed.
        return;
    }
    IndicatifValues v;
    v.indicatif = call;
    v.prenom = tidy(prenom_var_);
    v.nom = tidy(nom_var_);
    v.ville = tidy(ville_var_);
    v.departement = tidy(dept_var_);
    const QString pays = tidy(pays_var_);
    v.pays = pays.isEmpty() ? QStringLiteral("France") : pays;
    v.locator = tidy(loc_var_).toUpper();
    // Stored before accept(), which closes the dialog and signals its end, so whoever reacts to
    // that finds the answer complete.
    answer_ = v;
    accept();
}

} // namespace kestrane
