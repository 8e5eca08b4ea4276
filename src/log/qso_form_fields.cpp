#include "log/qso_form_fields.h"

#include "widgets/window_util.h"
#include "core/constants.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

namespace kestrane {

namespace {

// A text entry that asks for room for a given number of characters but can shrink when the
// window is small.
class CharLineEdit : public QLineEdit {
public:
    CharLineEdit(int chars, QWidget *parent = nullptr) : QLineEdit(parent), chars_(chars) {}

    QSize sizeHint() const override
    {
        QSize s = QLineEdit::sizeHint();
        s.setWidth(chars_width(this, 1) * chars_ + 12);
        return s;
    }
    QSize minimumSizeHint() const override
    {
        QSize s = QLineEdit::minimumSizeHint();
        s.setWidth(chars_width(this, 1) * std::min(chars_, 8) + 12);
        return s;
    }

private:
    int chars_;
};

// The notes: room for 3 lines of 95 characters.
class NotesEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth() + 2 * int(document()->documentMargin());
        return {chars_width(this, 1) * 95 + frame, fontMetrics().lineSpacing() * 3 + frame};
    }
    QSize minimumSizeHint() const override
    {
        return {chars_width(this, 1) * 30, sizeHint().height()};
    }
};

} // namespace

QsoFormFields QsoFormFields::build(QGroupBox *frame)
{
    QsoFormFields f;
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);

    const auto entry = [](const char *name, int chars) {
        auto *e = new CharLineEdit(chars);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    // Each field is read out and reached by its label.
    QList<QWidget *> tab_order;
    const auto place = [grid, &tab_order](int row, int col, const QString &label, QWidget *w,
                                          Qt::Alignment align = Qt::Alignment()) {
        auto *l = new QLabel(label);
        grid->addWidget(l, row, col, Qt::AlignLeft | Qt::AlignVCenter);
        l->setBuddy(w);
        w->setAccessibleName(label);
        grid->addWidget(w, row, col + 1, align);
        tab_order.append(w);
    };

    f.progressive_var = entry("progressive_var", 14);
    f.date_var = entry("date_var", 18);
    f.time_var = entry("time_var", 18);
    f.call_var = entry("call_var", 28);
    f.prenom_var = entry("prenom_var", 28);
    f.nom_var = entry("nom_var", 28);
    f.ville_var = entry("ville_var", 22);
    f.dept_var = entry("dept_var", 24);
    f.pays_var = entry("pays_var", 18);
    f.locator_var = entry("locator_var", 16);
    f.freq_var = entry("freq_var", 18);
    f.rx_var = entry("rx_var", 12);
    f.pwr_var = entry("pwr_var", 12);
    f.distance_var = entry("distance_var", 14);
    f.azimut_var = entry("azimut_var", 12);
    f.expedition_var = entry("expedition_var", 30);

    f.canal_var = new QComboBox;
    f.canal_var->setObjectName(QStringLiteral("canal_var"));
    for (const auto &channel : PMR_CHANNELS)
        f.canal_var->addItem(channel.first);
    f.canal_var->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    f.canal_var->setMinimumContentsLength(10);
    f.canal_var->setCurrentIndex(0);

    f.mode_var = new QComboBox;
    f.mode_var->setObjectName(QStringLiteral("mode_var"));
    f.mode_var->addItems({QStringLiteral("FM"), QStringLiteral("DMR")});
    f.mode_var->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    f.mode_var->setMinimumContentsLength(12);

    f.freq_var->setText(PMR_CHANNELS[0].second);
    f.rx_var->setText(QStringLiteral("59"));
    f.pwr_var->setText(QStringLiteral("0.5w"));

    place(0, 0, QStringLiteral("N°"), f.progressive_var);
    place(0, 2, QStringLiteral("Date"), f.date_var);
    place(0, 4, QStringLiteral("Heure"), f.time_var);
    place(1, 0, QStringLiteral("Indicatif"), f.call_var);
    place(1, 2, QStringLiteral("Prénom"), f.prenom_var);
    place(1, 4, QStringLiteral("Nom"), f.nom_var);
    place(2, 0, QStringLiteral("Ville"), f.ville_var);
    place(2, 2, QStringLiteral("Département"), f.dept_var);
    place(2, 4, QStringLiteral("Pays"), f.pays_var);
    place(3, 0, QStringLiteral("Locator"), f.locator_var);
    place(3, 2, QStringLiteral("Canal"), f.canal_var, Qt::AlignLeft | Qt::AlignVCenter);
    place(3, 4, QStringLiteral("Fréquence"), f.freq_var);
    place(4, 0, QStringLiteral("Signal reçu"), f.rx_var);
    place(4, 2, QStringLiteral("PWR"), f.pwr_var);
    place(4, 4, QStringLiteral("Mode"), f.mode_var, Qt::AlignLeft | Qt::AlignVCenter);
    place(5, 0, QStringLiteral("Distance km"), f.distance_var);
    place(5, 2, QStringLiteral("Azimut"), f.azimut_var);
    place(5, 4, QStringLiteral("Expédition"), f.expedition_var);

    // The flag beside the country: a 24 x 16 canvas with the 22 x 14 flag at (1, 1).
    f.contact_flag_canvas = new QLabel;
    f.contact_flag_canvas->setObjectName(QStringLiteral("contact_flag_canvas"));
    f.contact_flag_canvas->setFixedSize(24, 16);
    f.contact_flag_canvas->setFrameShape(QFrame::NoFrame);
    f.contact_flag_canvas->setFocusPolicy(Qt::NoFocus);
    f.contact_flag_canvas->setAccessibleName(QStringLiteral("Drapeau"));
    auto *flag_cell = new QWidget;
    auto *flag_layout = new QHBoxLayout(flag_cell);
    flag_layout->setContentsMargins(2, 4, 4, 4);
    flag_layout->addWidget(f.contact_flag_canvas);
    grid->addWidget(flag_cell, 2, 6, Qt::AlignLeft | Qt::AlignVCenter);

    auto *notes_label = new QLabel(QStringLiteral("Notes"));
    grid->addWidget(notes_label, 6, 0, Qt::AlignLeft | Qt::AlignTop);
    f.notes = new NotesEdit;
    f.notes->setObjectName(QStringLiteral("notes"));
    f.notes->setTabChangesFocus(true);
    f.notes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    notes_label->setBuddy(f.notes);
    f.notes->setAccessibleName(QStringLiteral("Notes"));
    grid->addWidget(f.notes, 6, 1, 1, 6);
    tab_order.append(f.notes);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 8);
    buttons->setSpacing(8);
    const auto button = [buttons, &tab_order](const QString &text, const char *name) {
        auto *b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(text);
        // A click leaves the focus where the user was typing (the callsign field's
        // focus-loss lookup would otherwise overwrite what was typed); Tab still reaches it.
        b->setFocusPolicy(Qt::TabFocus);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        tab_order.append(b);
        return b;
    };
    f.btn_save_qso = button(QStringLiteral("Enregistrer QSO"), "btn_save_qso");
    f.btn_add_indicatif = button(QStringLiteral("Ajouter indicatif"), "btn_add_indicatif");
    f.btn_locator = button(QStringLiteral("Locator"), "btn_locator");
    f.btn_new = button(QStringLiteral("Nouveau"), "btn_new");
    f.btn_map_qso = button(QStringLiteral("Map QSO"), "btn_map_qso");
    f.btn_export_csv = button(QStringLiteral("Exporter CSV"), "btn_export_csv");
    f.btn_create_qsl = button(QStringLiteral("Créer QSL"), "btn_create_qsl");
    f.btn_reset_log = button(QStringLiteral("Reset Log QSO"), "btn_reset_log");
    f.btn_version = button(QStringLiteral("Version"), "btn_version");
    buttons->addStretch(1);
    grid->addLayout(buttons, 7, 0, 1, 7);
    // Shown while a stored contact is being edited: the form otherwise looks the same. On a
    // line of its own, wrapping if need be, so it never widens the window past a small screen.
    // Dark amber on light amber, in an amber box; plain text, as its N° may come from an
    // imported file.
    f.editing_label = boxed_label(QColor(0x7a, 0x4b, 0x00), QColor(0xff, 0xf3, 0xcd), QColor(0xe0, 0xb4, 0x4c));
    f.editing_label->setObjectName(QStringLiteral("editing_label"));
    f.editing_label->setWordWrap(true);
    f.editing_label->hide();
    grid->addWidget(f.editing_label, 8, 0, 1, 7);

    for (int col : {1, 3, 5})
        grid->setColumnStretch(col, 1);

    // Tab walks the form row by row, as it reads, then the buttons.
    for (qsizetype i = 1; i < tab_order.size(); ++i)
        QWidget::setTabOrder(tab_order[i - 1], tab_order[i]);
    return f;
}

Contact QsoFormFields::values() const
{
    Contact shown;
    shown.progressive = progressive_var->text();
    shown.date_qso = date_var->text();
    shown.heure_qso = time_var->text();
    shown.indicatif = call_var->text();
    shown.prenom = prenom_var->text();
    shown.nom = nom_var->text();
    shown.ville = ville_var->text();
    shown.departement = dept_var->text();
    shown.pays = pays_var->text();
    shown.locator = locator_var->text();
    shown.canal = canal_var->currentText();
    shown.frequence = freq_var->text();
    shown.signal_recu = rx_var->text();
    shown.pwr = pwr_var->text();
    shown.mode = mode_var->currentText();
    shown.distance_km = distance_var->text();
    shown.azimut = azimut_var->text();
    shown.expedition = expedition_var->text();
    shown.notes = notes->toPlainText();
    return shown;
}

void QsoFormFields::update_freq()
{
    const QString canal = canal_var->currentText().trimmed();
    for (const auto &channel : PMR_CHANNELS) {
        if (channel.first == canal) {
            freq_var->setText(channel.second);
            return;
        }
    }
}

void QsoFormFields::set_canal(const QString &canal)
{
    const int plan = int(PMR_CHANNELS.size());
    int index = canal_var->findText(canal);
    if (index < 0 || index >= plan) {
        // A stored channel outside the plan is shown as it is, so saving keeps it; it takes
        // the one extra place at the end of the list.
        if (canal_var->count() > plan) {
            canal_var->setItemText(plan, canal);
        } else {
            canal_var->addItem(canal);
        }
        index = plan;
    }
    if (index == canal_var->currentIndex())
        update_freq();
    else
        canal_var->setCurrentIndex(index);
    drop_channels_outside_plan();
}

void QsoFormFields::set_mode(const QString &mode)
{
    // The two modes of the list; a stored mode of another program is shown as it is, in the
    // one extra place after them, so that saving keeps it.
    constexpr int offered = 2;
    while (mode_var->count() > offered)
        mode_var->removeItem(mode_var->count() - 1);
    const QString wanted = mode.trimmed().isEmpty() ? QStringLiteral("FM") : mode;
    int index = mode_var->findText(wanted);
    if (index < 0) {
        mode_var->addItem(wanted);
        index = offered;
    }
    mode_var->setCurrentIndex(index);
}

void QsoFormFields::drop_channels_outside_plan()
{
    const int plan = int(PMR_CHANNELS.size());
    if (canal_var->currentIndex() < plan) {
        while (canal_var->count() > plan)
            canal_var->removeItem(canal_var->count() - 1);
    }
}

} // namespace kestrane
