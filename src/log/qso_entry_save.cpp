// The entry form's saving side: the checks and questions before a contact is stored, storing
// or updating it, and loading a stored contact back for editing.

#include "log/qso_entry_form.h"

#include "widgets/db_notice.h"
#include "widgets/prompter.h"
#include "core/callsign.h"
#include "core/constants.h"
#include "core/qso_checks.h"
#include "storage/contacts.h"
#include "storage/db_health.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

namespace kestrane {

namespace {

const QString TITLE_CHECK = QStringLiteral("Vérification du QSO");
const QString SAVE_ANYWAY = QStringLiteral("\n\nVoulez-vous enregistrer ce QSO quand même ?");

QString stamp_now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

bool QsoEntryForm::plausible_or_confirmed()
{
    // Each doubt is a question: the operator may know better. "Non" puts the cursor on the
    // value to correct.
    const auto confirmed = [this](bool doubtful, const QString &text, QLineEdit *field) {
        if (!doubtful || ask_yes_no(this, TITLE_CHECK, text + SAVE_ANYWAY))
            return true;
        field->setFocus();
        field->selectAll();
        return false;
    };
    const QString call = f_.call_var->text().trimmed();
    if (!confirmed(!looks_like_callsign(call), QStringLiteral("« %1 » ne ressemble pas à un indicatif.").arg(call),
                   f_.call_var))
        return false;

    const QString date_text = f_.date_var->text();
    const QString time_text = f_.time_var->text();
    const std::optional<QDate> date = qso_date(date_text);
    const std::optional<QTime> time = qso_time(time_text);
    if (!confirmed(!date,
                   QStringLiteral("La date « %1 » n'est pas une date réelle au format jj/mm/aaaa.").arg(date_text),
                   f_.date_var))
        return false;
    if (!confirmed(!time,
                   QStringLiteral("L'heure « %1 » n'est pas une heure réelle au format hh:mm.").arg(time_text),
                   f_.time_var))
        return false;
    if (date
        && !confirmed(qso_in_future(*date, time, QDateTime::currentDateTime()),
                      QStringLiteral("La date et l'heure du QSO (%1 à %2) sont dans le futur.").arg(date_text, time_text),
                      f_.date_var))
        return false;

    const QString locator = f_.locator_var->text().trimmed();
    return confirmed(!locator.isEmpty() && !is_maidenhead_locator(locator),
                     QStringLiteral("Le locator « %1 » n'est pas un locator Maidenhead valide (4, 6 ou 8 caractères, "
                                    "par exemple JN18 ou JN18EU).")
                         .arg(locator),
                     f_.locator_var);
}

void QsoEntryForm::complete_lookup_before_saving()
{
    // The debounce has not run yet: what it would fill belongs to this contact.
    if (auto_lookup_after_->isActive()) {
        auto_lookup_after_->stop();
        run_auto_lookup();
    }
    // Details written for another callsign than the one saved: the lookup of this one
    // replaces them, or takes them away when it has no entry.
    if (looked_up_ && looked_up_->call != compact_call(f_.call_var->text()))
        search_call(true);
}

void QsoEntryForm::ask_update_operator_if_changed()
{
    const QString call = normalize_call(f_.call_var->text()).toUpper();
    if (call.isEmpty())
        return;
    try {
        const std::optional<DirectoryEntry> entry = lookup_call(call);
        if (!entry)
            return;

        struct Field {
            QString label;
            QString form;
            QString stored;
        };
        QList<Field> fields{
            {QStringLiteral("Prénom"), clean_value(f_.prenom_var->text()), clean_value(entry->prenom)},
            {QStringLiteral("Nom"), clean_value(f_.nom_var->text()), clean_value(entry->nom)},
            {QStringLiteral("Ville"), clean_value(f_.ville_var->text()), clean_value(entry->ville)},
            {QStringLiteral("Département"), clean_value(f_.dept_var->text()), clean_value(entry->departement)},
            {QStringLiteral("Pays"), clean_value(f_.pays_var->text()), clean_value(entry->pays)},
            {QStringLiteral("Locator"), clean_value(f_.locator_var->text()).toUpper(),
             clean_value(entry->locator).toUpper()},
        };

        QStringList lines;
        for (const Field &f : std::as_const(fields)) {
            if (f.form.isEmpty())
                continue;
            if (f.form.trimmed().toUpper() == f.stored.trimmed().toUpper())
                continue;
            lines << QStringLiteral("%1 : %2  →  %3")
                         .arg(f.label, f.stored.isEmpty() ? QStringLiteral("vide") : f.stored, f.form);
        }
        if (lines.isEmpty())
            return;

        const QString text =
            QStringLiteral("L'indicatif %1 existe déjà dans la base avec des informations différentes.\n\n%2\n\n"
                           "Voulez-vous mettre à jour la fiche opérateur dans la base de données ?")
                .arg(call, lines.join(QLatin1Char('\n')));
        if (!ask_yes_no(this, QStringLiteral("Mettre à jour la base indicatifs ?"), text))
            return;

        const auto pick = [](const Field &f) { return f.form.isEmpty() ? f.stored : f.form; };
        IndicatifValues values;
        values.indicatif = entry->indicatif;
        values.prenom = pick(fields[0]);
        values.nom = pick(fields[1]);
        values.ville = pick(fields[2]);
        values.departement = pick(fields[3]);
        values.pays = pick(fields[4]);
        if (values.pays.isEmpty())
            values.pays = QStringLiteral("France");
        values.locator = pick(fields[5]);
        save_indicatif_to_db(values);
        emit directory_changed();
    } catch (const DbError &e) {
        show_warning(this, QStringLiteral("Base indicatifs"),
                     QStringLiteral("Impossible de vérifier la mise à jour opérateur.\n\n%1").arg(e.text()));
    }
}

void QsoEntryForm::save_contact()
{
    if (normalize_call(f_.call_var->text()).isEmpty()) {
        show_warning(this, APP_NAME, QStringLiteral("Indicatif obligatoire."));
        return;
    }

    const auto failed = [this](const DbError &e) {
        show_error(this, APP_NAME, QStringLiteral("Impossible d'enregistrer le QSO.\n\n%1").arg(e.text()));
        notify_database_damage(this);
    };
    // Nothing more goes into a damaged file; better said before the questions than after.
    if (database_damaged()) {
        failed(DbError(write_refused_text()));
        return;
    }

    complete_lookup_before_saving();
    if (!plausible_or_confirmed())
        return;
    // The lookup may have written the directory's form of the callsign.
    QString call = normalize_call(f_.call_var->text()).toUpper();

    try {
        bool mute = false;
        // Return answers yes and Return in the filled editor saves the entry; what was added
        // shows in the form, so no box says so.
        if (!directory_offer_muted_ && !lookup_call(call)
            && prompter().ask_yes_no_with_check(
                this, APP_NAME,
                QStringLiteral("Cet indicatif n'existe pas encore dans la base. Voulez-vous l'ajouter maintenant ?"),
                QStringLiteral("Ne plus demander jusqu'à la fermeture de Kestrane"), mute)) {
            if (add_from_editor()) {
                const QString again = normalize_call(f_.call_var->text()).toUpper();
                if (!again.isEmpty())
                    call = again;
            }
        }
        directory_offer_muted_ = directory_offer_muted_ || mute;
    } catch (const DbError &e) {
        failed(e);
        return;
    }

    ask_update_operator_if_changed();

    try {
        if (contact_duplicate_exists(call, f_.date_var->text(), editing_id_)
            && !ask_yes_no(this, APP_NAME,
                           QStringLiteral("Doublon détecté : même indicatif déjà loggé ce jour. Voulez-vous "
                                          "enregistrer quand même ?")))
            return;
    } catch (const DbError &e) {
        failed(e);
        return;
    }

    // Read after the last question: a lookup may have filled the form meanwhile.
    ContactValues values;
    values.progressive = f_.progressive_var->text();
    values.date_qso = f_.date_var->text();
    values.heure_qso = f_.time_var->text();
    values.indicatif = call;
    values.prenom = f_.prenom_var->text();
    values.nom = f_.nom_var->text();
    values.ville = f_.ville_var->text();
    values.departement = f_.dept_var->text();
    values.pays = f_.pays_var->text();
    values.locator = f_.locator_var->text().toUpper();
    values.canal = f_.canal_var->currentText();
    values.frequence = f_.freq_var->text();
    values.signal_recu = f_.rx_var->text();
    values.pwr = f_.pwr_var->text();
    values.distance_km = f_.distance_var->text();
    values.azimut = f_.azimut_var->text();
    values.expedition = f_.expedition_var->text();
    values.notes = f_.notes->toPlainText().trimmed();
    values.mode = f_.mode_var->currentText();

    qlonglong saved_id = 0;
    try {
        if (editing_id_) {
            saved_id = *editing_id_;
            update_contact(saved_id, values, stamp_now());
        } else {
            saved_id = insert_contact(values, stamp_now());
        }
    } catch (const DbError &e) {
        // The form keeps every value, so the contact can be saved again.
        failed(e);
        return;
    }

    emit contact_saved(saved_id, !editing_id_);
    clear_form();
}

bool QsoEntryForm::load_contact(qlonglong id)
{
    const std::optional<QStringList> stored = contact_for_editing(id);
    if (!stored)
        return false;
    const QStringList &v = *stored;

    editing_id_ = id;
    // A stored contact keeps its own date and time.
    clock_running_ = false;
    looked_up_.reset();
    f_.progressive_var->setText(v[1]);
    f_.date_var->setText(v[2]);
    f_.time_var->setText(v[3]);
    // Written like typed text: the typing rules schedule the directory lookup.
    write_call_as_typed(v[4].toUpper());
    f_.prenom_var->setText(v[5]);
    f_.nom_var->setText(v[6]);
    f_.ville_var->setText(v[7]);
    f_.dept_var->setText(v[8]);
    f_.pays_var->setText(v[9]);
    f_.locator_var->setText(v[10]);
    set_canal(v[11]);
    f_.freq_var->setText(v[12]);
    f_.rx_var->setText(v[13]);
    f_.pwr_var->setText(v[14]);
    f_.distance_var->setText(v[15]);
    f_.azimut_var->setText(v[16]);
    f_.expedition_var->setText(v[17]);
    f_.notes->setPlainText(v[18]);
    set_mode(v[19]);
    // The stored distance counts as typed: a usable locator gives its own, the one stored
    // beside it; without one the stored figures stay.
    distance_computed_ = false;
    calc_dist_az();
    show_editing_state();
    return true;
}

} // namespace kestrane
