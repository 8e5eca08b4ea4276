#include "log/qso_entry_form.h"

#include "widgets/db_notice.h"
#include "widgets/flags.h"
#include "widgets/prompter.h"
#include "widgets/window_util.h"
#include "core/build_settings.h"
#include "core/callsign.h"
#include "core/constants.h"
#include "core/country.h"
#include "core/locator.h"
#include "directory/add_indicatif_dialog.h"
#include "places/geocoding.h"
#include "storage/log/contacts.h"
#include "storage/files/config.h"
#include "storage/directory/directory_entries.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTimer>
#include <algorithm>

namespace kestrane {

namespace {

const QString TITLE_LOCATOR = QStringLiteral("Locator");
// How often the date and time of a contact not yet started follow the clock.
constexpr int CLOCK_TICK_MS = 1000;

// Writes `upper` back into `edit` when typing left lower case in it, keeping the cursor.
void write_back_upper(QLineEdit *edit, const QString &upper, bool &updating)
{
    const int cursor = edit->cursorPosition();
    updating = true;
    edit->setText(upper);
    updating = false;
    edit->setCursorPosition(std::min(cursor, int(upper.size())));
}

} // namespace

QsoEntryForm::QsoEntryForm(QWidget *parent) : QGroupBox(QStringLiteral("Saisie rapide QSO"), parent)
{
    setObjectName(QStringLiteral("form_frame"));
    geocoder_ = new Geocoder(this);
    saver_ = new ContactSaver(this, {[this] { return form_values(); }, [this] { complete_lookup_before_saving(); },
                                     [this](ContactSaver::Field field) { select_for_correction(field); },
                                     [this] { return add_from_editor().has_value(); }});
    connect(saver_, &ContactSaver::directory_changed, this, &QsoEntryForm::directory_changed);
    auto_lookup_after_ = new_lookup_timer();
    clock_ = new QTimer(this);
    clock_->setInterval(CLOCK_TICK_MS);
    connect(clock_, &QTimer::timeout, this, &QsoEntryForm::on_clock_tick);

    f_ = QsoFormFields::build(this);
    wire();
    update_contact_flag_canvas();

    set_now();
    clock_->start();
    try {
        f_.progressive_var->setText(QString::number(next_progressive()));
    } catch (const DbError &e) {
        // The number stays empty until the next clearing.
        report_database_read_failure(this, QStringLiteral("Impossible de calculer le prochain numéro de QSO."), e);
    }
}

QsoEntryForm::~QsoEntryForm()
{
    // Drop a running search before the form it would fill goes away.
    delete geocoder_;
    geocoder_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Building

void QsoEntryForm::wire()
{
    connect(f_.btn_save_qso, &QPushButton::clicked, this, &QsoEntryForm::save_contact);
    const auto shortcut = [this](const QKeySequence &keys, void (QsoEntryForm::*slot)()) {
        auto *s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    // Saving from anywhere in the form; Ctrl+N and Escape start a new contact.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)})
        shortcut(keys, &QsoEntryForm::save_contact);
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::Key_Escape)})
        shortcut(keys, &QsoEntryForm::clear_form);
    connect(f_.btn_add_indicatif, &QPushButton::clicked, this, &QsoEntryForm::add_current_indicatif);
    connect(f_.btn_locator, &QPushButton::clicked, this, &QsoEntryForm::generate_locator_from_call);
    connect(f_.btn_new, &QPushButton::clicked, this, &QsoEntryForm::clear_form);

    connect(f_.pays_var, &QLineEdit::textChanged, this, &QsoEntryForm::update_contact_flag_canvas);
    connect(f_.call_var, &QLineEdit::textChanged, this, &QsoEntryForm::update_contact_flag_canvas);
    connect(f_.call_var, &QLineEdit::textChanged, this, &QsoEntryForm::on_call_typing);
    connect(f_.locator_var, &QLineEdit::textChanged, this, &QsoEntryForm::on_locator_typing);
    // The operator's own keystrokes: the contact has started, the time stays; a distance or
    // azimuth typed by hand is theirs.
    connect(f_.call_var, &QLineEdit::textEdited, this, &QsoEntryForm::stop_clock);
    connect(f_.date_var, &QLineEdit::textEdited, this, &QsoEntryForm::stop_clock);
    connect(f_.time_var, &QLineEdit::textEdited, this, &QsoEntryForm::stop_clock);
    for (QLineEdit *typed : {f_.distance_var, f_.azimut_var})
        connect(typed, &QLineEdit::textEdited, this, [this] { distance_computed_ = false; });
    // A channel chosen again (even the one shown) sets its frequency again.
    connect(f_.canal_var, &QComboBox::currentTextChanged, this, &QsoEntryForm::update_freq);
    connect(f_.canal_var, &QComboBox::activated, this, &QsoEntryForm::update_freq);
    // Once the user picks a channel of the plan, a stored channel outside it leaves the list.
    connect(f_.canal_var, &QComboBox::activated, this, [this] { f_.drop_channels_outside_plan(); });
    connect(f_.call_var, &QLineEdit::returnPressed, this, [this] {
        auto_lookup_after_->stop();
        search_call(false);
    });
    f_.call_var->installEventFilter(this);
}

bool QsoEntryForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == f_.call_var && event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason
        && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
        // Only the user leaving the field counts: a question box or another window taking
        // the activation leaves the cursor where it was, and must not fill the form.
        // The lookup runs now; the pending one would only repeat it later, over whatever
        // the user has typed into the other fields meanwhile.
        auto_lookup_after_->stop();
        search_call(true);
    }
    return QGroupBox::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Fields

void QsoEntryForm::set_now()
{
    const QDateTime now = QDateTime::currentDateTime();
    f_.date_var->setText(now.date().toString(QStringLiteral("dd/MM/yyyy")));
    f_.time_var->setText(now.time().toString(QStringLiteral("HH:mm")));
}

void QsoEntryForm::on_clock_tick()
{
    if (clock_running_)
        set_now();
}

void QsoEntryForm::stop_clock()
{
    clock_running_ = false;
}

void QsoEntryForm::update_contact_flag_canvas()
{
    QString code = country_code_from_country(f_.pays_var->text());
    if (code == QLatin1String("WORLD"))
        code = country_code_from_callsign(f_.call_var->text());
    contact_flag_code_ = code;
    QPixmap canvas(24, 16);
    canvas.fill(QColor(0xd9, 0xd9, 0xd9));
    QPainter painter(&canvas);
    painter.drawImage(QPoint(1, 1), get_flag_image(code));
    painter.end();
    f_.contact_flag_canvas->setPixmap(canvas);
}

// ---------------------------------------------------------------------------------------
// Callsign typing and lookup

void QsoEntryForm::set_call_programmatically(const QString &text)
{
    call_updating_ = true;
    f_.call_var->setText(text);
    call_updating_ = false;
}

void QsoEntryForm::write_call_as_typed(const QString &text)
{
    if (f_.call_var->text() != text) {
        f_.call_var->setText(text);
        return;
    }
    // Writing the same text again changes nothing in the entry, so it reports no change;
    // it is still a write, and the flag and the typing rules follow it.
    update_contact_flag_canvas();
    on_call_typing();
}

void QsoEntryForm::on_call_typing()
{
    if (call_updating_)
        return;
    const QString text = f_.call_var->text();
    const QString upper = text.toUpper();
    if (upper != text)
        write_back_upper(f_.call_var, upper, call_updating_);
    static const QRegularExpression separators(QStringLiteral("[ _/-]"));
    if (QString(upper).remove(separators).size() >= 5) {
        // Restarting the timer cancels the pending lookup: one lookup after the last keystroke.
        auto_lookup_after_->setInterval(build::lookup_debounce_ms());
        auto_lookup_after_->start();
    }
}

bool QsoEntryForm::lookup_pending() const
{
    if (auto_lookup_after_->isActive())
        return true;
    return std::any_of(forgotten_lookups_.cbegin(), forgotten_lookups_.cend(),
                       [](const QPointer<QTimer> &timer) { return timer && timer->isActive(); });
}

QTimer *QsoEntryForm::new_lookup_timer()
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(build::lookup_debounce_ms());
    connect(timer, &QTimer::timeout, this, &QsoEntryForm::run_auto_lookup);
    return timer;
}

void QsoEntryForm::forget_pending_lookup()
{
    if (!auto_lookup_after_->isActive())
        return;
    QTimer *forgotten = auto_lookup_after_;
    connect(forgotten, &QTimer::timeout, forgotten, &QObject::deleteLater);
    forgotten_lookups_.removeAll(QPointer<QTimer>());
    forgotten_lookups_.append(forgotten);
    auto_lookup_after_ = new_lookup_timer();
}

void QsoEntryForm::run_auto_lookup()
{
    ++auto_lookup_count_;
    search_call(true);
}

void QsoEntryForm::search_call(bool silent)
{
    const QString typed = f_.call_var->text();
    // A blank field is nothing to look up (nor to add).
    if (normalize_call(typed).isEmpty())
        return;
    std::optional<DirectoryEntry> entry;
    try {
        entry = lookup_call(typed);
    } catch (const DbError &) {
        notify_database_damage(this);
        return;
    }
    if (!entry) {
        drop_details_of_another_station();
        if (!silent
            && ask_yes_no(this, APP_NAME, QStringLiteral("Indicatif inconnu. Voulez-vous l'ajouter à la base ?")))
            add_current_indicatif();
        return;
    }
    set_call_programmatically(clean_value(entry->indicatif));
    fill_details(entry->indicatif, entry->prenom, entry->nom, entry->ville, entry->departement, entry->pays,
                 entry->locator);
}

void QsoEntryForm::fill_details(const QString &call, const QString &prenom, const QString &nom,
                                const QString &ville, const QString &departement, const QString &pays,
                                const QString &locator)
{
    LookupDetails details{compact_call(clean_value(call)), clean_value(prenom), clean_value(nom),
                          clean_value(ville),              clean_value(departement), clean_value(pays),
                          clean_value(locator)};
    if (details.locator.isEmpty())
        details.locator = city_locator(details.ville, details.departement);
    f_.prenom_var->setText(details.prenom);
    f_.nom_var->setText(details.nom);
    f_.ville_var->setText(details.ville);
    f_.dept_var->setText(details.departement);
    f_.pays_var->setText(details.pays);
    f_.locator_var->setText(details.locator);
    // As the field shows it (upper case).
    details.locator = f_.locator_var->text();
    looked_up_ = details;
    calc_dist_az();
}

void QsoEntryForm::drop_details_of_another_station()
{
    if (!looked_up_ || looked_up_->call == compact_call(f_.call_var->text()))
        return;
    const LookupDetails details = *looked_up_;
    looked_up_.reset();
    const auto drop = [](QLineEdit *field, const QString &written) {
        if (field->text() == written)
            field->clear();
    };
    drop(f_.prenom_var, details.prenom);
    drop(f_.nom_var, details.nom);
    drop(f_.ville_var, details.ville);
    drop(f_.dept_var, details.departement);
    drop(f_.pays_var, details.pays);
    // Its distance and azimuth go with it (calc_dist_az).
    drop(f_.locator_var, details.locator);
}

// ---------------------------------------------------------------------------------------
// Locator, distance and azimuth

void QsoEntryForm::on_locator_typing()
{
    if (locator_updating_)
        return;
    const QString upper = f_.locator_var->text().toUpper();
    if (upper != f_.locator_var->text())
        write_back_upper(f_.locator_var, upper, locator_updating_);
    calc_dist_az();
}

void QsoEntryForm::calc_dist_az()
{
    const auto [distance, azimut] = distance_azimuth(config_text(APP_CONFIG, "qra_locator"), f_.locator_var->text());
    if (!distance.isEmpty() && !azimut.isEmpty()) {
        f_.distance_var->setText(distance);
        f_.azimut_var->setText(azimut);
        distance_computed_ = true;
    } else if (distance_computed_) {
        // Computed from a locator the form no longer holds: it would be stored beside the
        // wrong one.
        f_.distance_var->clear();
        f_.azimut_var->clear();
        distance_computed_ = false;
    }
}

bool QsoEntryForm::locator_search_running() const
{
    return geocoder_ && geocoder_->busy();
}

void QsoEntryForm::generate_locator_from_call()
{
    const QString call = normalize_call(f_.call_var->text()).toUpper();
    if (call.isEmpty()) {
        show_warning(this, TITLE_LOCATOR, QStringLiteral("Renseigne d'abord l'indicatif dans la page Log DX."));
        return;
    }
    if (geocoder_->busy())
        return;
    // One search at a time: the button stays off until this one has its answer.
    f_.btn_locator->setEnabled(false);
    try {
        geocoder_->resolve_locator_from_indicatif(
            call, [this](const LocatorResolution &resolution) { finish_locator_search(resolution); });
    } catch (const DbError &) {
        f_.btn_locator->setEnabled(true);
    }
}

void QsoEntryForm::finish_locator_search(const LocatorResolution &resolution)
{
    f_.btn_locator->setEnabled(true);
    if (!resolution.entry) {
        show_warning(this, TITLE_LOCATOR,
                     QStringLiteral("Indicatif introuvable dans la base locale. Ajoute d'abord l'indicatif avec "
                                    "sa ville, puis relance Locator."));
        return;
    }
    const DirectoryEntry &entry = *resolution.entry;
    const QString locator = resolution.locator.toUpper();
    QString pays = clean_value(entry.pays);
    if (pays.isEmpty())
        pays = QStringLiteral("France");

    set_call_programmatically(clean_value(entry.indicatif).toUpper());
    fill_details(entry.indicatif, entry.prenom, entry.nom, entry.ville, entry.departement, pays, QString());
    f_.locator_var->setText(locator);
    looked_up_->locator = f_.locator_var->text();

    if (!locator.isEmpty() && locator != clean_value(entry.locator).toUpper()) {
        try {
            IndicatifValues values;
            values.indicatif = entry.indicatif;
            values.prenom = entry.prenom;
            values.nom = entry.nom;
            values.ville = entry.ville;
            values.departement = entry.departement;
            values.pays = pays;
            values.locator = locator;
            save_indicatif_to_db(values);
            emit directory_changed();
        } catch (const std::exception &) {
            // The form has the locator anyway; the directory keeps its old one.
        }
    }

    calc_dist_az();

    if (!locator.isEmpty())
        show_info(this, TITLE_LOCATOR,
                  QStringLiteral("Locator trouvé pour %1 : %2").arg(clean_value(entry.indicatif), locator));
    else if (const QString reason = geocoding_failure_reason(resolution.outcome); !reason.isEmpty())
        // The town may well exist: say what stopped the search rather than "not found".
        show_warning(this, TITLE_LOCATOR,
                     QStringLiteral("La fiche indicatif est trouvée, mais sa ville « %1 » n'est pas dans la liste "
                                    "intégrée et la recherche en ligne n'a pas abouti : %2.\n\nSaisis le locator à "
                                    "la main, ou relance Locator une fois le réseau revenu.")
                         .arg(clean_value(entry.ville), reason));
    else
        show_warning(this, TITLE_LOCATOR,
                     QStringLiteral("La fiche indicatif est trouvée, mais aucune ville exploitable n'a permis de "
                                    "calculer le locator."));
}

// ---------------------------------------------------------------------------------------
// The directory

std::optional<IndicatifValues> QsoEntryForm::add_from_editor()
{
    QString pays = f_.pays_var->text();
    if (pays.isEmpty())
        pays = QStringLiteral("France");
    std::optional<IndicatifValues> answer;
    {
        AddIndicatifDialog dialog(this, normalize_call(f_.call_var->text()), f_.prenom_var->text(), f_.nom_var->text(),
                                  f_.ville_var->text(), f_.dept_var->text(), pays, f_.locator_var->text(), false);
        dialog.exec();
        answer = dialog.answer();
    }
    if (!answer)
        return std::nullopt;
    try {
        save_indicatif_to_db(*answer);
    } catch (const DbError &) {
        return std::nullopt;
    }
    set_call_programmatically(answer->indicatif.toUpper());
    fill_details(answer->indicatif, answer->prenom, answer->nom, answer->ville, answer->departement, answer->pays,
                 answer->locator);
    emit directory_changed();
    return answer;
}

void QsoEntryForm::add_current_indicatif()
{
    if (add_from_editor())
        show_info(this, APP_NAME, QStringLiteral("Indicatif ajouté à la base locale."));
}

void QsoEntryForm::apply_directory_edit(const IndicatifValues &saved)
{
    const QString in_form = normalize_call(f_.call_var->text()).toUpper();
    if (in_form.isEmpty() || in_form != normalize_call(saved.indicatif).toUpper())
        return;
    fill_details(saved.indicatif, saved.prenom, saved.nom, saved.ville, saved.departement, saved.pays,
                 saved.locator);
}

// ---------------------------------------------------------------------------------------
// Saving, and a stored contact for editing

void QsoEntryForm::save_contact()
{
    const std::optional<qlonglong> saved_id = saver_->save(editing_id_);
    if (!saved_id)
        return;
    emit contact_saved(*saved_id, !editing_id_);
    clear_form();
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

void QsoEntryForm::select_for_correction(ContactSaver::Field field)
{
    QLineEdit *edit = f_.locator_var;
    switch (field) {
    case ContactSaver::Field::Callsign: edit = f_.call_var; break;
    case ContactSaver::Field::Date: edit = f_.date_var; break;
    case ContactSaver::Field::Time: edit = f_.time_var; break;
    case ContactSaver::Field::Locator: break;
    }
    edit->setFocus();
    edit->selectAll();
}

bool QsoEntryForm::load_contact(qlonglong id)
{
    const std::optional<Contact> stored = contact_for_editing(id);
    if (!stored)
        return false;
    const Contact &c = *stored;

    editing_id_ = id;
    // A stored contact keeps its own date and time.
    clock_running_ = false;
    looked_up_.reset();
    f_.progressive_var->setText(c.progressive);
    f_.date_var->setText(c.date_qso);
    f_.time_var->setText(c.heure_qso);
    // Written like typed text: the typing rules schedule the directory lookup.
    write_call_as_typed(c.indicatif.toUpper());
    f_.prenom_var->setText(c.prenom);
    f_.nom_var->setText(c.nom);
    f_.ville_var->setText(c.ville);
    f_.dept_var->setText(c.departement);
    f_.pays_var->setText(c.pays);
    f_.locator_var->setText(c.locator);
    f_.set_canal(c.canal);
    f_.freq_var->setText(c.frequence);
    f_.rx_var->setText(c.signal_recu);
    f_.pwr_var->setText(c.pwr);
    f_.distance_var->setText(c.distance_km);
    f_.azimut_var->setText(c.azimut);
    f_.expedition_var->setText(c.expedition);
    f_.notes->setPlainText(c.notes);
    f_.set_mode(c.mode);
    // The stored distance counts as typed: a usable locator gives its own, the one stored
    // beside it; without one the stored figures stay.
    distance_computed_ = false;
    calc_dist_az();
    show_editing_state();
    return true;
}

// ---------------------------------------------------------------------------------------
// A new contact

void QsoEntryForm::clear_form()
{
    // A pending lookup is left to run; it then looks up whatever the callsign field holds by
    // then, and the next keystrokes can no longer cancel it.
    editing_id_.reset();
    call_updating_ = false;
    forget_pending_lookup();
    looked_up_.reset();

    for (QLineEdit *e : {f_.call_var, f_.prenom_var, f_.nom_var, f_.ville_var, f_.dept_var, f_.pays_var, f_.locator_var,
                         f_.distance_var, f_.azimut_var, f_.expedition_var})
        e->clear();
    distance_computed_ = false;
    f_.rx_var->setText(QStringLiteral("59"));
    f_.pwr_var->setText(QStringLiteral("0.5w"));
    f_.set_mode(QStringLiteral("FM"));
    f_.notes->clear();
    try {
        f_.progressive_var->setText(QString::number(next_progressive()));
    } catch (const DbError &e) {
        // The number is left as it was.
        report_database_read_failure(this, QStringLiteral("Impossible de calculer le prochain numéro de QSO."), e);
    }
    set_now();
    clock_running_ = true;
    show_editing_state();
    f_.call_var->setFocus();
}

void QsoEntryForm::show_editing_state()
{
    if (!editing_id_) {
        f_.editing_label->hide();
        return;
    }
    f_.editing_label->setText(QStringLiteral("Modification du QSO n° %1 (base %2) - « Nouveau » pour une nouvelle saisie")
                                .arg(f_.progressive_var->text())
                                .arg(*editing_id_));
    f_.editing_label->show();
}

} // namespace kestrane
