/*
 * Takes a contact from the entry form to the log through a fixed series of checks: callsign
 * present, database sound, values plausible, callsign known to the directory, directory details
 * current, no duplicate that day. A missing callsign, a damaged database, a value sent back for
 * correction or a declined duplicate ends the save with nothing stored; declining either directory
 * question does not. The steps share one cached copy of the form, dropped once a question, the
 * editor or the lookup has run the event loop, so a later step works on what the form shows by
 * then.
 */
#include "log/contact_saver.h"

#include "widgets/db_notice.h"
#include "widgets/prompter.h"
#include "core/callsign.h"
#include "core/constants.h"
#include "core/qso_checks.h"
#include "storage/log/contacts.h"
#include "storage/db/connection.h"
#include "storage/db/db_health.h"
#include "storage/directory/directory_entries.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QWidget>

namespace kestrane {

namespace {

const QString TITLE_CHECK = QStringLiteral("Vérification du QSO");
const QString SAVE_ANYWAY = QStringLiteral("\n\nVoulez-vous enregistrer ce QSO quand même ?");

// Local time to the second, written without a zone; it goes with the contact on both insert and
// update.
QString stamp_now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

ContactSaver::ContactSaver(QWidget *form, Hooks hooks) : QObject(form), form_(form), hooks_(std::move(hooks)) {}

// The reference points into `shown_` and dies at the next forget_shown(), so a caller that needs a
// value across a question must copy it first.
const Contact &ContactSaver::shown()
{
    if (!shown_)
        shown_ = hooks_.values();
    return *shown_;
}

// Asks in the order callsign, date, time, future, locator and stops at the first "Non"; the
// questions after it are not asked until the next save.
bool ContactSaver::plausible_or_confirmed()
{
    // Each doubt is a question: the operator may know better. "Non" puts the cursor on the
    // value to correct.
    const auto confirmed = [this](bool doubtful, const QString &text, Field field) {
        if (!doubtful)
            return true;
        // The question drops the cached form, so the next shown() reads it afresh.
        if (through_event_loop([&] { return ask_yes_no(form_, TITLE_CHECK, text + SAVE_ANYWAY); }))
            return true;
        hooks_.select(field);
        return false;
    };
    const QString call = shown().indicatif.trimmed();
    if (!confirmed(!looks_like_callsign(call), QStringLiteral("« %1 » ne ressemble pas à un indicatif.").arg(call),
                   Field::Callsign))
        return false;

    // Both questions about the date and the time tell the values read before the first of them.
    const QString date_text = shown().date_qso;
    // Kept as copies, since a question about the date would invalidate references into the cached
    // form.
    const QString time_text = shown().heure_qso;
    const std::optional<QDate> date = qso_date(date_text);
    const std::optional<QTime> time = qso_time(time_text);
    if (!confirmed(!date,
                   QStringLiteral("La date « %1 » n'est pas une date réelle au format jj/mm/aaaa.").arg(date_text),
                   Field::Date))
        return false;
    if (!confirmed(!time,
                   QStringLiteral("L'heure « %1 » n'est pas une heure réelle au format hh:mm.").arg(time_text),
                   Field::Time))
        return false;
    // A date that is not real but was accepted by the operator cannot be compared with now, so the
    // question is skipped. An unreadable time does not skip it: it is passed on as an empty
    // optional.
    if (date
        && !confirmed(qso_in_future(*date, time, QDateTime::currentDateTime()),
                      QStringLiteral("La date et l'heure du QSO (%1 à %2) sont dans le futur.").arg(date_text, time_text),
                      Field::Date))
        return false;

    // Read now and not with the date, because a lookup may have filled the locator during the
    // questions above. An empty locator is accepted without a question.
    const QString locator = shown().locator.trimmed();
    return confirmed(!locator.isEmpty() && !is_maidenhead_locator(locator),
                     QStringLiteral("Le locator « %1 » n'est pas un locator Maidenhead valide (4, 6 ou 8 caractères, "
                                    "par exemple JN18 ou JN18EU).")
                         .arg(locator),
                     Field::Locator);
}

// The cached form may date from an earlier save, so it is dropped before the comparison.
void ContactSaver::ask_update_operator_if_changed()
{
    forget_shown();
    update_operator_if_changed();
}

void ContactSaver::update_operator_if_changed()
{
    // A full copy: the question below drops the cached form, and the values written must be the
    // ones the operator was shown.
    const Contact form = shown();
    const QString call = normalize_call(form.indicatif).toUpper();
    if (call.isEmpty())
        return;
    try {
        const std::optional<DirectoryEntry> entry = lookup_call(call);
        if (!entry)
            return;

        struct Detail {
            QString label;
            QString form;
            QString stored;
        };
        // The order matters: the values to store are picked from this list by index further down.
        QList<Detail> details{
            {QStringLiteral("Prénom"), clean_value(form.prenom), clean_value(entry->prenom)},
            {QStringLiteral("Nom"), clean_value(form.nom), clean_value(entry->nom)},
            {QStringLiteral("Ville"), clean_value(form.ville), clean_value(entry->ville)},
            {QStringLiteral("Département"), clean_value(form.departement), clean_value(entry->departement)},
            {QStringLiteral("Pays"), clean_value(form.pays), clean_value(entry->pays)},
            {QStringLiteral("Locator"), clean_value(form.locator).toUpper(), clean_value(entry->locator).toUpper()},
        };

        QStringList lines;
        for (const Detail &d : std::as_const(details)) {
            // An empty field in the form is not a difference, so a half-filled form does not offer
            // to blank the stored details.
            if (d.form.isEmpty())
                continue;
            // Case and outer spaces do not count: "PARIS" in the form against "Paris" in the
            // directory raises no question.
            if (d.form.trimmed().toUpper() == d.stored.trimmed().toUpper())
                continue;
            // With Lyon in the form and no town stored, the line reads "Ville : vide  →  Lyon".
            lines << QStringLiteral("%1 : %2  →  %3")
                         .arg(d.label, d.stored.isEmpty() ? QStringLiteral("vide") : d.stored, d.form);
        }
        if (lines.isEmpty())
            return;

        const QString text =
            QStringLiteral("L'indicatif %1 existe déjà dans la base avec des informations différentes.\n\n%2\n\n"
                           "Voulez-vous mettre à jour la fiche opérateur dans la base de données ?")
                .arg(call, lines.join(QLatin1Char('\n')));
        if (!through_event_loop(
                [&] { return ask_yes_no(form_, QStringLiteral("Mettre à jour la base indicatifs ?"), text); }))
            return;

        // Once the operator agrees, the form's non-empty values replace the stored ones, including
        // those that differ only in case; empty ones keep what was stored.
        const auto pick = [](const Detail &d) { return d.form.isEmpty() ? d.stored : d.form; };
        IndicatifValues values;
        // The entry keeps its own spelling of the callsign, not the form's.
        values.indicatif = entry->indicatif;
        values.prenom = pick(details[0]);
        values.nom = pick(details[1]);
        values.ville = pick(details[2]);
        values.departement = pick(details[3]);
        values.pays = pick(details[4]);
        // Reached when neither the form nor the entry names a country.
        if (values.pays.isEmpty())
            values.pays = QStringLiteral("France");
        values.locator = pick(details[5]);
        save_indicatif_to_db(values);
        emit directory_changed();
    } catch (const DbError &e) {
        // The error ends here and is not passed on: inside save(), the contact still goes on to
        // the duplicate check and to storage.
        through_event_loop([&] {
            show_warning(form_, QStringLiteral("Base indicatifs"),
                         QStringLiteral("Impossible de vérifier la mise à jour opérateur.\n\n%1").arg(e.text()));
        });
    }
}

std::optional<qlonglong> ContactSaver::save(std::optional<qlonglong> editing_id)
{
    // Starts from a fresh reading, whatever an earlier call left in the cache.
    forget_shown();
    if (normalize_call(shown().indicatif).isEmpty()) {
        show_warning(form_, APP_NAME, QStringLiteral("Indicatif obligatoire."));
        return std::nullopt;
    }

    const auto failed = [this](const DbError &e) {
        show_error(form_, APP_NAME, QStringLiteral("Impossible d'enregistrer le QSO.\n\n%1").arg(e.text()));
        notify_database_damage(form_);
    };
    // Nothing more goes into a damaged file; better said before the questions than after.
    if (database_damaged()) {
        // Wrapped in a DbError so that the refusal takes the same path as a real failure: the
        // error box, then the damage notice.
        failed(DbError(write_refused_text()));
        return std::nullopt;
    }

    // Completed before the checks, so that they judge the values the lookup brings and not the
    // ones it is about to replace.
    through_event_loop(hooks_.complete_lookup);
    if (!plausible_or_confirmed())
        return std::nullopt;
    // The lookup may have written the directory's form of the callsign.
    QString call = normalize_call(shown().indicatif).toUpper();

    try {
        bool mute = false;
        // Return answers yes and Return in the filled editor saves the entry; what was added
        // shows in the form, so no box says so.
        if (!directory_offer_muted_ && !lookup_call(call)) {
            const bool add = through_event_loop([&] {
                return prompter().ask_yes_no_with_check(
                    form_, APP_NAME,
                    QStringLiteral("Cet indicatif n'existe pas encore dans la base. Voulez-vous l'ajouter maintenant ?"),
                    QStringLiteral("Ne plus demander jusqu'à la fermeture de Kestrane"), mute);
            });
            if (add && through_event_loop(hooks_.add_to_directory)) {
                // The operator may have changed the callsign in the editor, so the form's is taken
                // again; if it is now empty, the one already checked stays.
                const QString again = normalize_call(shown().indicatif).toUpper();
                if (!again.isEmpty())
                    call = again;
            }
        }
        // The tick counts with either answer, and a later save cannot undo it.
        directory_offer_muted_ = directory_offer_muted_ || mute;
    } catch (const DbError &e) {
        failed(e);
        return std::nullopt;
    }

    update_operator_if_changed();

    try {
        // The date is read from the form again, as the questions since the first check may have
        // let a lookup change it.
        if (contact_duplicate_exists(call, shown().date_qso, editing_id)) {
            if (!through_event_loop([&] {
                    return ask_yes_no(form_, APP_NAME,
                                      QStringLiteral("Doublon détecté : même indicatif déjà loggé ce jour. Voulez-vous "
                                                     "enregistrer quand même ?"));
                }))
                return std::nullopt;
        }
    } catch (const DbError &e) {
        failed(e);
        return std::nullopt;
    }

    // Read after the last question: a lookup may have filled the form meanwhile.
    Contact contact = shown();
    // Stored under the callsign that the duplicate check used, normalized and in capitals, not as
    // typed.
    contact.indicatif = call;
    contact.locator = contact.locator.toUpper();
    contact.notes = contact.notes.trimmed();

    qlonglong saved_id = 0;
    try {
        if (editing_id) {
            // An update keeps the contact's id; an insert returns a new one.
            saved_id = *editing_id;
            update_contact(saved_id, contact, stamp_now());
        } else {
            saved_id = insert_contact(contact, stamp_now());
        }
    } catch (const DbError &e) {
        // The form keeps every value, so the contact can be saved again.
        failed(e);
        return std::nullopt;
    }
    return saved_id;
}

} // namespace kestrane
