/*
 * Builds the cluster's two dialogs in code: one posts a spot, the other shows one. In the posting
 * dialog the contact's values fill the inputs once; publish() then reads them back through
 * draft(), has make_spot_record turn them into the record, checks that record and hands it to the
 * SpotClient. reply_ ties the rest together: set while a post runs, it blocks a second one, and
 * the callback, reject() and the destructor each deal with it. The detail window lays out the
 * texts of a ClusterRow and keeps a copy of them.
 */
#include "cluster/spot_dialogs.h"

#include "cluster/spot_client.h"
#include "core/callsign.h"
#include "core/constants.h"
#include "widgets/prompter.h"
#include "widgets/window_util.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <algorithm>

namespace kestrane {

namespace {

const QString TITLE_CLUSTER = QStringLiteral("DX Cluster PMR");

// The field has no parent yet: adding it to the dialog's grid gives it one, so a field made here
// must be placed there.
QLineEdit *entry(const char *name, int chars, const QString &text)
{
    auto *e = new QLineEdit(text);
    e->setObjectName(QString::fromLatin1(name));
    e->setMinimumWidth(chars_width(e, chars) + 12);
    // Setting a text leaves the cursor at its end, which would scroll a long value; position 0
    // shows its beginning.
    e->setCursorPosition(0);
    return e;
}

QComboBox *read_only_list(const char *name, const QStringList &items)
{
    auto *c = new QComboBox;
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    // The width follows the 16 characters set below rather than the items, so adding or dropping
    // an extra item does not resize the list.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(16);
    return c;
}

// Shows `text` in a read-only list: its item when the list has it, an extra item at the end
// otherwise (its index returned), nothing selected for an empty text.
int show_in_list(QComboBox *list, const QString &text)
{
    // Handled first, since the search below would not find an empty text and would add it as a
    // blank item.
    if (text.isEmpty()) {
        list->setCurrentIndex(-1);
        return -1;
    }
    const int found = list->findText(text, Qt::MatchExactly);
    if (found >= 0) {
        list->setCurrentIndex(found);
        return -1;
    }
    // With the five modes FM to Digital, "DMR" is not found, is added as item 5, and 5 is returned
    // for drop_extra to remove later.
    list->addItem(text);
    list->setCurrentIndex(list->count() - 1);
    return list->count() - 1;
}

// Once the user picks an item of the list, the extra item leaves it.
void drop_extra(QComboBox *list, int &extra, int chosen)
{
    // A negative index means there is no extra item. Picking the extra item itself keeps it, as it
    // is then the user's choice.
    if (extra < 0 || chosen == extra)
        return;
    // The choice is held by its text, so it can be found again whatever the removal does to the
    // indexes.
    const QString keep = list->itemText(chosen);
    list->removeItem(extra);
    // Must be reset with the removal: a stale index could make a later pick remove an item that
    // belongs to the list.
    extra = -1;
    // Selecting from code does not emit activated, so the slot that called this is not entered
    // again.
    list->setCurrentIndex(list->findText(keep, Qt::MatchExactly));
}

} // namespace

SpotPostDialog::SpotPostDialog(const Contact &form, const QString &my_call, SpotClient *client, QWidget *parent)
    : QDialog(parent), client_(client)
{
    setObjectName(QStringLiteral("spot_post_dialog"));
    setWindowTitle(QStringLiteral("Poster un spot DX PMR"));
    setModal(true);

    // These three are cleaned ahead of the fields because each has a fallback when empty: France,
    // channel "1" and the plan's first frequency. The mode has none and then shows no selection.
    const QString form_pays = clean_value(form.pays);
    const QString form_canal = clean_value(form.canal);
    const QString form_freq = clean_value(form.frequence);

    spotter_var_ = entry("spotter_var", 18, my_call);
    dx_var_ = entry("dx_var", 18, QStringLiteral("QRV"));
    ville_var_ = entry("ville_var", 18, clean_value(form.ville));
    locator_var_ = entry("locator_var", 18, clean_value(form.locator).toUpper());
    pays_var_ = entry("pays_var", 18, form_pays.isEmpty() ? QStringLiteral("France") : form_pays);
    // The plan's first entry has to be channel 1 for this fallback to agree with the channel
    // fallback further down.
    freq_var_ = entry("freq_var", 18, form_freq.isEmpty() ? PMR_CHANNELS[0].second : form_freq);
    rx_var_ = entry("rx_var", 18, clean_value(form.signal_recu));
    pwr_var_ = entry("pwr_var", 18, clean_value(form.pwr));
    azimut_var_ = entry("azimut_var", 18, QString());
    commentaire_var_ = entry("commentaire_var", 56, QStringLiteral("QRV / appel DX PMR"));

    QStringList channels;
    for (const auto &channel : PMR_CHANNELS)
        channels << channel.first;
    canal_var_ = read_only_list("canal_var", channels);
    // This happens before activated is connected, and that signal ignores changes made in code
    // anyway, so the form's own frequency is not overwritten by the plan's.
    canal_extra_ = show_in_list(canal_var_, form_canal.isEmpty() ? QStringLiteral("1") : form_canal);
    mode_var_ = read_only_list("mode_var", {QStringLiteral("FM"), QStringLiteral("AM"), QStringLiteral("USB"),
                                            QStringLiteral("LSB"), QStringLiteral("Digital")});
    mode_extra_ = show_in_list(mode_var_, clean_value(form.mode));

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(14, 14, 14, 14);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);

    auto *heading = styled_label(QStringLiteral("Publier un spot DX PMR"), 12, true);
    grid->addWidget(heading, 0, 0, 1, 4, Qt::AlignLeft);
    // Reads the spacing set just above, so it must come after it. With a spacing of 8 the last two
    // terms cancel and the row is at least the heading's height plus 12.
    grid->setRowMinimumHeight(0, heading->sizeHint().height() + 12 - grid->verticalSpacing() + 8);

    // A pair takes two columns, the label in `col` and its input in the next, so `col` is 0 for
    // the left half and 2 for the right.
    const auto place = [grid](int row, int col, const QString &label, QWidget *input) {
        auto *l = new QLabel(label);
        l->setBuddy(input);
        grid->addWidget(l, row, col, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(input, row, col + 1, Qt::AlignLeft | Qt::AlignVCenter);
    };
    place(1, 0, QStringLiteral("Spotter / Qui publie"), spotter_var_);
    place(1, 2, QStringLiteral("DX / Indicatif entendu"), dx_var_);
    place(2, 0, QStringLiteral("Ville"), ville_var_);
    place(2, 2, QStringLiteral("Locator"), locator_var_);
    place(3, 0, QStringLiteral("Pays"), pays_var_);
    place(3, 2, QStringLiteral("Canal"), canal_var_);
    place(4, 0, QStringLiteral("Fréquence"), freq_var_);
    place(4, 2, QStringLiteral("Mode"), mode_var_);
    place(5, 0, QStringLiteral("Signal RX"), rx_var_);
    place(5, 2, QStringLiteral("Puissance"), pwr_var_);
    place(6, 2, QStringLiteral("Azimut"), azimut_var_);

    auto *message_label = new QLabel(QStringLiteral("Message / commentaire"));
    message_label->setBuddy(commentaire_var_);
    grid->addWidget(message_label, 7, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // Given no alignment, the field fills the three columns it spans instead of keeping its
    // minimum width.
    grid->addWidget(commentaire_var_, 7, 1, 1, 3);

    auto *example = new QLabel(
        QStringLiteral("Exemple : QRV canal 8 depuis Troyes / J'appelle DX / Station entendue fort"));
    example->setObjectName(QStringLiteral("example"));
    set_text_colour(example, QStringLiteral("#555"));
    example->setContentsMargins(0, 2, 0, 12);
    grid->addWidget(example, 8, 0, 1, 4, Qt::AlignLeft);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    btn_publish_ = plain_button(QStringLiteral("Publier sur le cluster"));
    btn_cancel_ = plain_button(QStringLiteral("Annuler"));
    buttons->addWidget(btn_publish_);
    buttons->addWidget(btn_cancel_);
    grid->addLayout(buttons, 9, 0, 1, 4);
    // Row 10 holds nothing: it soaks up the spare height of the fixed window so that the rows
    // above stay packed together.
    grid->setRowStretch(10, 1);
    grid->setColumnStretch(3, 1);

    connect(btn_publish_, &QPushButton::clicked, this, &SpotPostDialog::publish);
    connect(btn_cancel_, &QPushButton::clicked, this, &SpotPostDialog::reject);
    // activated reports picks by the user only, which is what lets the prefilled values stand
    // until someone touches the list.
    connect(canal_var_, &QComboBox::activated, this, &SpotPostDialog::on_channel_chosen);
    connect(mode_var_, &QComboBox::activated, this, &SpotPostDialog::on_mode_chosen);

    setFixedSize(650, 430);
    center_window(this, parent ? parent->window() : nullptr, 650, 430);
}

SpotPostDialog::~SpotPostDialog()
{
    // The post's callback captures this dialog, so a post still running is cancelled before the
    // dialog goes. This uses client_, which therefore has to be alive even now.
    if (reply_)
        client_->cancel(reply_);
}

// Takes the raw texts; cleaning and defaults are left to make_spot_record. A list with nothing
// selected gives an empty text.
SpotDraft SpotPostDialog::draft() const
{
    SpotDraft d;
    d.spotter = spotter_var_->text();
    d.dx = dx_var_->text();
    d.ville = ville_var_->text();
    d.locator = locator_var_->text();
    d.pays = pays_var_->text();
    d.canal = canal_var_->currentText();
    d.frequence = freq_var_->text();
    d.mode = mode_var_->currentText();
    d.signal = rx_var_->text();
    d.pwr = pwr_var_->text();
    d.commentaire = commentaire_var_->text();
    return d;
}

void SpotPostDialog::on_channel_chosen(int index)
{
    drop_extra(canal_var_, canal_extra_, index);
    // Read back from the list rather than through `index`, which was valid before the extra item
    // was dropped.
    const QString canal = canal_var_->currentText();
    for (const auto &channel : PMR_CHANNELS) {
        if (channel.first == canal) {
            // Replaces whatever frequency was typed. An extra channel is not in the plan, so
            // picking it again finds no match and leaves the frequency alone.
            freq_var_->setText(channel.second);
            return;
        }
    }
}

void SpotPostDialog::on_mode_chosen(int index)
{
    drop_extra(mode_var_, mode_extra_, index);
}

void SpotPostDialog::publish()
{
    // The disabled button stops clicks, but this is a public slot and can be called directly; a
    // second post would overwrite reply_ and lose track of the first.
    if (posting())
        return;
    // The checks below look at the finished record, not the fields, so what is tested is exactly
    // what is sent. get<std::string>() relies on make_spot_record storing both callsigns as text.
    const SpotJson record = make_spot_record(draft());
    if (record["callsign_from"].get<std::string>().empty()) {
        show_warning(this, TITLE_CLUSTER, QStringLiteral("Indicatif spotter obligatoire."));
        return;
    }
    if (record["callsign_dx"].get<std::string>().empty()) {
        show_warning(this, TITLE_CLUSTER, QStringLiteral("Indicatif DX ou message QRV obligatoire."));
        return;
    }
    btn_publish_->setEnabled(false);
    // The callback has to run after this call has returned: run earlier, its reset of reply_ would
    // be undone by the assignment and posting() would stay true.
    reply_ = client_->supabase_post_spot(record, [this](const SpotResult &result) {
        // Cleared before the outcome is handled, so that neither reject() nor the destructor
        // cancels a finished reply, and a failed post can be tried again.
        reply_ = nullptr;
        btn_publish_->setEnabled(true);
        if (result.ok) {
            accept();
            return;
        }
        show_error(this, TITLE_CLUSTER, QStringLiteral("Impossible de publier le spot.\n\n%1").arg(result.error));
    });
}

// QDialog sends Escape and the window's close button here as well as "Annuler", so a running post
// is dropped whichever way the user leaves.
void SpotPostDialog::reject()
{
    // Closing while the post runs drops it: nothing is reported and nothing follows.
    if (reply_) {
        client_->cancel(reply_);
        reply_ = nullptr;
        // Closing only hides this dialog, so its button is made ready in case it is shown again.
        btn_publish_->setEnabled(true);
    }
    QDialog::reject();
}

SpotDetailWindow::SpotDetailWindow(const ClusterRow &row, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("spot_detail_window"));
    setWindowTitle(QStringLiteral("Détail du spot DX Cluster"));
    // Closing destroys the window, so it must be created with new and no plain pointer to it may
    // be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(18, 18, 18, 18);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // The layout holds the window at its size hint, so the size follows the texts and the user
    // cannot change it.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    auto *heading = styled_label(QStringLiteral("\U0001F4E1 Détail Spot DX PMR"), 16, true, QStringLiteral("#003b66"));
    heading->setObjectName(QStringLiteral("heading"));
    // The grid's spacing of 8 already follows the heading; the 4 added here bring the gap to 12.
    heading->setContentsMargins(0, 0, 0, 12 - 8);
    grid->addWidget(heading, 0, 0, 1, 2, Qt::AlignLeft);

    // The order here is the order on screen and also that of values().
    const QList<QPair<QString, QString>> lines{
        {QStringLiteral("Pays"), row.flag},       {QStringLiteral("Date"), row.date},
        {QStringLiteral("Heure"), row.heure},     {QStringLiteral("Spotter"), row.spotter},
        {QStringLiteral("DX"), row.dx},           {QStringLiteral("Canal"), row.canal},
        {QStringLiteral("Mode"), row.mode},       {QStringLiteral("Signal RX"), row.rx},
        {QStringLiteral("Commentaire"), row.commentaire},
    };
    int r = 1;
    for (const auto &[label, value] : lines) {
        auto *name = styled_label(label + QStringLiteral(" :"), 10, true);
        name->setObjectName(QStringLiteral("label_") + label);
        auto *shown = wrapped_label(value, 430);
        QFont f(QStringLiteral("Segoe UI"));
        f.setPointSize(10);
        // The font goes in before the measurement below, which depends on it. A text 100 pixels
        // wide gets a minimum of 102, one of 600 gets 430.
        shown->setFont(f);
        // Short values stay on one line; longer ones wrap at 430 pixels.
        shown->setMinimumWidth(std::min(430, shown->fontMetrics().horizontalAdvance(value) + 2));
        // Labels go into object names unchanged, spaces and accents included, as in "value_Signal
        // RX".
        shown->setObjectName(QStringLiteral("value_") + label);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(name, r, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(shown, r, 1, Qt::AlignLeft | Qt::AlignTop);
        values_ << value;
        ++r;
    }

    auto *close = plain_button(QStringLiteral("Fermer"));
    auto *close_row = new QHBoxLayout;
    close_row->setContentsMargins(0, 16 - 8, 0, 0);
    close_row->addStretch(1);
    close_row->addWidget(close);
    // After nine lines starting at row 1, `r` is 10, the first free row.
    grid->addLayout(close_row, r, 1);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

QStringList SpotDetailWindow::values() const
{
    return values_;
}

} // namespace kestrane
