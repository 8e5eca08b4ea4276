#include "log/log_tab.h"

#include "cluster/cluster_panel.h"
#include "widgets/db_notice.h"
#include "widgets/flags.h"
#include "widgets/prompter.h"
#include "widgets/row_clicks.h"
#include "widgets/window_util.h"
#include "core/build_settings.h"
#include "core/callsign.h"
#include "core/constants.h"
#include "core/country.h"
#include "core/locator.h"
#include "directory/add_indicatif_dialog.h"
#include "log/geocoding.h"
#include "log/log_csv.h"
#include "log/log_search_bar.h"
#include "log/log_table_model.h"
#include "log/readable_export.h"
#include "storage/config.h"
#include "storage/contacts.h"
#include "storage/log_search.h"
#include "storage/csv.h"
#include "storage/db_health.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFocusEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace kestrane {

namespace {

const QString TITLE_LOCATOR = QStringLiteral("Locator");
const QString TITLE_DELETE = QStringLiteral("Suppression QSO");
const QString TITLE_RESET = QStringLiteral("Reset Log QSO");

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

QString stamp_now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The compact form of a callsign: upper case without spaces, "-", "_" and "/".
QString compact_call(const QString &upper)
{
    QString out;
    out.reserve(upper.size());
    for (const QChar c : upper)
        if (c != u' ' && c != u'-' && c != u'_' && c != u'/')
            out += c;
    return out;
}

// The base widths of the log table's columns; every column but "ID" stretches.
int base_column_width(int column)
{
    if (column == LogTableModel::Id)
        return 0;
    if (column == LogTableModel::Ville || column == LogTableModel::Dept)
        return 130;
    return 78;
}

} // namespace

LogTab::LogTab(QWidget *parent) : QWidget(parent)
{
    geocoder_ = new Geocoder(this);
    auto_lookup_after_ = new_lookup_timer();

    build_log();

    set_now();
    try {
        progressive_var_->setText(QString::number(next_progressive()));
    } catch (const DbError &e) {
        // The number stays empty until the next clearing.
        report_database_read_failure(this, QStringLiteral("Impossible de calculer le prochain numéro de QSO."), e);
    }
    refresh_log();
    // The first keystrokes go to the callsign.
    call_var_->setFocus();
}

LogTab::~LogTab()
{
    // Drop a running search before the form it would fill goes away.
    delete geocoder_;
    geocoder_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Building

void LogTab::build_log()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(8);
    top->addWidget(build_form(), 3);
    // The cluster panel, once the form's fields exist; it reads the form through a copy.
    cluster_area_ = new QWidget;
    cluster_area_->setObjectName(QStringLiteral("cluster_area"));
    auto *cluster_layout = new QVBoxLayout(cluster_area_);
    cluster_layout->setContentsMargins(0, 0, 0, 0);
    cluster_panel_ = new ClusterPanel([this] { return form_values(); });
    cluster_layout->addWidget(cluster_panel_);
    top->addWidget(cluster_area_, 2);
    column->addLayout(top);

    column->addSpacing(8);
    column->addWidget(build_table(), 1);
    column->addSpacing(8);
}

QWidget *LogTab::build_form()
{
    auto *frame = new QGroupBox(QStringLiteral("Saisie rapide QSO"));
    frame->setObjectName(QStringLiteral("form_frame"));
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);

    const auto entry = [](const char *name, int chars) {
        auto *e = new CharLineEdit(chars);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    const auto place = [grid](int row, int col, const QString &label, QWidget *w,
                              Qt::Alignment align = Qt::Alignment()) {
        auto *l = new QLabel(label);
        grid->addWidget(l, row, col, Qt::AlignLeft | Qt::AlignVCenter);
        l->setBuddy(w);
        grid->addWidget(w, row, col + 1, align);
    };

    progressive_var_ = entry("progressive_var", 14);
    date_var_ = entry("date_var", 18);
    time_var_ = entry("time_var", 18);
    call_var_ = entry("call_var", 28);
    prenom_var_ = entry("prenom_var", 28);
    nom_var_ = entry("nom_var", 28);
    ville_var_ = entry("ville_var", 22);
    dept_var_ = entry("dept_var", 24);
    pays_var_ = entry("pays_var", 18);
    locator_var_ = entry("locator_var", 16);
    freq_var_ = entry("freq_var", 18);
    rx_var_ = entry("rx_var", 12);
    pwr_var_ = entry("pwr_var", 12);
    distance_var_ = entry("distance_var", 14);
    azimut_var_ = entry("azimut_var", 12);
    expedition_var_ = entry("expedition_var", 30);

    canal_var_ = new QComboBox;
    canal_var_->setObjectName(QStringLiteral("canal_var"));
    for (const auto &channel : PMR_CHANNELS)
        canal_var_->addItem(channel.first);
    canal_var_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    canal_var_->setMinimumContentsLength(10);
    canal_var_->setCurrentIndex(0);

    mode_var_ = new QComboBox;
    mode_var_->setObjectName(QStringLiteral("mode_var"));
    mode_var_->addItems({QStringLiteral("FM"), QStringLiteral("DMR")});
    mode_var_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mode_var_->setMinimumContentsLength(12);

    freq_var_->setText(PMR_CHANNELS[0].second);
    rx_var_->setText(QStringLiteral("59"));
    pwr_var_->setText(QStringLiteral("0.5w"));

    place(0, 0, QStringLiteral("N°"), progressive_var_);
    place(0, 2, QStringLiteral("Date"), date_var_);
    place(0, 4, QStringLiteral("Heure"), time_var_);
    place(1, 0, QStringLiteral("Indicatif"), call_var_);
    place(1, 2, QStringLiteral("Prénom"), prenom_var_);
    place(1, 4, QStringLiteral("Nom"), nom_var_);
    place(2, 0, QStringLiteral("Ville"), ville_var_);
    place(2, 2, QStringLiteral("Département"), dept_var_);
    place(2, 4, QStringLiteral("Pays"), pays_var_);
    place(3, 0, QStringLiteral("Locator"), locator_var_);
    place(3, 2, QStringLiteral("Canal"), canal_var_, Qt::AlignLeft | Qt::AlignVCenter);
    place(3, 4, QStringLiteral("Fréquence"), freq_var_);
    place(4, 0, QStringLiteral("Signal reçu"), rx_var_);
    place(4, 2, QStringLiteral("PWR"), pwr_var_);
    place(4, 4, QStringLiteral("Mode"), mode_var_, Qt::AlignLeft | Qt::AlignVCenter);
    place(5, 0, QStringLiteral("Distance km"), distance_var_);
    place(5, 2, QStringLiteral("Azimut"), azimut_var_);
    place(5, 4, QStringLiteral("Expédition"), expedition_var_);

    // The flag beside the country: a 24 x 16 canvas with the 22 x 14 flag at (1, 1).
    contact_flag_canvas_ = new QLabel;
    contact_flag_canvas_->setObjectName(QStringLiteral("contact_flag_canvas"));
    contact_flag_canvas_->setFixedSize(24, 16);
    contact_flag_canvas_->setFrameShape(QFrame::NoFrame);
    contact_flag_canvas_->setFocusPolicy(Qt::NoFocus);
    auto *flag_cell = new QWidget;
    auto *flag_layout = new QHBoxLayout(flag_cell);
    flag_layout->setContentsMargins(2, 4, 4, 4);
    flag_layout->addWidget(contact_flag_canvas_);
    grid->addWidget(flag_cell, 2, 6, Qt::AlignLeft | Qt::AlignVCenter);

    auto *notes_label = new QLabel(QStringLiteral("Notes"));
    grid->addWidget(notes_label, 6, 0, Qt::AlignLeft | Qt::AlignTop);
    notes_ = new NotesEdit;
    notes_->setObjectName(QStringLiteral("notes"));
    notes_->setTabChangesFocus(true);
    notes_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    notes_label->setBuddy(notes_);
    grid->addWidget(notes_, 6, 1, 1, 6);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 8);
    buttons->setSpacing(8);
    const auto button = [buttons](const QString &text, const char *name) {
        auto *b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(name));
        // A click leaves the focus where the user was typing (the callsign field's
        // focus-loss lookup would otherwise overwrite what was typed); Tab still reaches it.
        b->setFocusPolicy(Qt::TabFocus);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btn_save_qso_ = button(QStringLiteral("Enregistrer QSO"), "btn_save_qso");
    btn_add_indicatif_ = button(QStringLiteral("Ajouter indicatif"), "btn_add_indicatif");
    btn_locator_ = button(QStringLiteral("Locator"), "btn_locator");
    btn_new_ = button(QStringLiteral("Nouveau"), "btn_new");
    btn_map_qso_ = button(QStringLiteral("Map QSO"), "btn_map_qso");
    btn_export_csv_ = button(QStringLiteral("Exporter CSV"), "btn_export_csv");
    btn_create_qsl_ = button(QStringLiteral("Créer QSL"), "btn_create_qsl");
    btn_reset_log_ = button(QStringLiteral("Reset Log QSO"), "btn_reset_log");
    btn_version_ = button(QStringLiteral("Version"), "btn_version");
    buttons->addStretch(1);
    grid->addLayout(buttons, 7, 0, 1, 7);
    // Shown while a stored contact is being edited: the form otherwise looks the same. On a
    // line of its own, wrapping if need be, so it never widens the window past a small screen.
    editing_label_ = new QLabel;
    editing_label_->setObjectName(QStringLiteral("editing_label"));
    editing_label_->setStyleSheet(QStringLiteral(
        "QLabel { background: #fff3cd; color: #7a4b00; border: 1px solid #e0b44c; padding: 2px 8px; }"));
    editing_label_->setWordWrap(true);
    editing_label_->hide();
    grid->addWidget(editing_label_, 8, 0, 1, 7);

    for (int col : {1, 3, 5})
        grid->setColumnStretch(col, 1);

    connect(btn_save_qso_, &QPushButton::clicked, this, &LogTab::save_contact);
    // Saving from anywhere in the form.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, frame);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &LogTab::save_contact);
    }
    connect(btn_add_indicatif_, &QPushButton::clicked, this, &LogTab::add_current_indicatif);
    connect(btn_locator_, &QPushButton::clicked, this, &LogTab::generate_locator_from_call);
    connect(btn_new_, &QPushButton::clicked, this, &LogTab::clear_form);
    connect(btn_export_csv_, &QPushButton::clicked, this, &LogTab::export_csv);
    connect(btn_reset_log_, &QPushButton::clicked, this, &LogTab::reset_log_qso);
    connect(btn_version_, &QPushButton::clicked, this, &LogTab::version_requested);
    connect(btn_map_qso_, &QPushButton::clicked, this, &LogTab::map_requested);
    // "Créer QSL" gets its work with the QSL card.

    connect(pays_var_, &QLineEdit::textChanged, this, &LogTab::update_contact_flag_canvas);
    connect(call_var_, &QLineEdit::textChanged, this, &LogTab::update_contact_flag_canvas);
    connect(call_var_, &QLineEdit::textChanged, this, &LogTab::on_call_typing);
    // A channel chosen again (even the one shown) sets its frequency again.
    connect(canal_var_, &QComboBox::currentTextChanged, this, &LogTab::update_freq);
    connect(canal_var_, &QComboBox::activated, this, &LogTab::update_freq);
    // Once the user picks a channel of the plan, a stored channel outside it leaves the list.
    connect(canal_var_, &QComboBox::activated, this, &LogTab::drop_channels_outside_plan);
    connect(call_var_, &QLineEdit::returnPressed, this, [this] {
        auto_lookup_after_->stop();
        search_call(false);
    });
    call_var_->installEventFilter(this);

    update_contact_flag_canvas();
    return frame;
}

QWidget *LogTab::build_table()
{
    auto *frame = new QGroupBox(QStringLiteral("Journal des contacts - double-clic pour éditer"));
    frame->setObjectName(QStringLiteral("log_frame"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    search_bar_ = new LogSearchBar;
    connect(search_bar_, &LogSearchBar::search_requested, this, &LogTab::refresh_log);
    layout->addWidget(search_bar_);

    model_ = new LogTableModel(this);
    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("table"));
    table_->setModel(model_);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setWordWrap(false);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setColumnHidden(LogTableModel::Id, true);
    QHeaderView *header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    for (int c = 0; c < LogTableModel::ColumnCount; ++c)
        table_->setColumnWidth(c, base_column_width(c));
    // A click on a heading orders the rows by that column; until then, newest first.
    header->setSortIndicator(-1, Qt::DescendingOrder);
    header->setSortIndicatorShown(true);
    table_->setSortingEnabled(true);
    table_->viewport()->installEventFilter(this);
    open_selected_on_double_click(table_, [this] { load_selected_qso(); });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableView::customContextMenuRequested, this, &LogTab::show_qso_context_menu);
    layout->addWidget(table_);
    return frame;
}

bool LogTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == call_var_ && event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason
        && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
        // Only the user leaving the field counts: a question box or another window taking
        // the activation leaves the cursor where it was, and must not fill the form.
        // The lookup runs now; the pending one would only repeat it later, over whatever
        // the user has typed into the other fields meanwhile.
        auto_lookup_after_->stop();
        search_call(true);
    } else if (table_ && watched == table_->viewport() && event->type() == QEvent::Resize) {
        // Every column but "ID" stretches with the table from its base width. When the table
        // is narrower than the base widths, the two wide columns give way first, so dates and
        // callsigns stay readable.
        const int available = table_->viewport()->width();
        constexpr int first = 1;
        constexpr int count = LogTableModel::ColumnCount - first;
        std::array<int, count> widths{};
        int base = 0;
        for (int i = 0; i < count; ++i)
            base += widths[i] = base_column_width(first + i);
        int extra = available - base;
        if (extra >= 0) {
            for (int i = 0; i < count; ++i)
                widths[i] += extra / count + (i < extra % count ? 1 : 0);
        } else {
            const int narrow = base_column_width(LogTableModel::Progressive);
            const int wide_slack = base_column_width(LogTableModel::Ville) - narrow;
            const int give = std::min(-extra, 2 * wide_slack);
            widths[LogTableModel::Ville - first] -= give / 2;
            widths[LogTableModel::Dept - first] -= give - give / 2;
            extra += give;
            if (extra < 0) {
                int sum = 0;
                for (const int w : widths)
                    sum += w;
                for (int &w : widths)
                    w = std::max(30, w * std::max(available, 0) / sum);
            }
        }
        for (int i = 0; i < count; ++i)
            table_->setColumnWidth(first + i, widths[i]);
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// The entry form

ContactForm LogTab::form_values() const
{
    ContactForm f;
    f.progressive = progressive_var_->text();
    f.date = date_var_->text();
    f.time = time_var_->text();
    f.indicatif = call_var_->text();
    f.prenom = prenom_var_->text();
    f.nom = nom_var_->text();
    f.ville = ville_var_->text();
    f.departement = dept_var_->text();
    f.pays = pays_var_->text();
    f.locator = locator_var_->text();
    f.canal = canal_var_->currentText();
    f.frequence = freq_var_->text();
    f.signal_recu = rx_var_->text();
    f.pwr = pwr_var_->text();
    f.mode = mode_var_->currentText();
    f.distance = distance_var_->text();
    f.azimut = azimut_var_->text();
    f.expedition = expedition_var_->text();
    f.notes = notes_->toPlainText();
    return f;
}

void LogTab::set_now()
{
    const QDateTime now = QDateTime::currentDateTime();
    date_var_->setText(now.date().toString(QStringLiteral("dd/MM/yyyy")));
    time_var_->setText(now.time().toString(QStringLiteral("HH:mm")));
}

void LogTab::update_freq()
{
    const QString canal = canal_var_->currentText().trimmed();
    for (const auto &channel : PMR_CHANNELS) {
        if (channel.first == canal) {
            freq_var_->setText(channel.second);
            return;
        }
    }
}

void LogTab::set_canal(const QString &canal)
{
    const int plan = int(PMR_CHANNELS.size());
    int index = canal_var_->findText(canal);
    if (index < 0 || index >= plan) {
        // A stored channel outside the plan is shown as it is, so saving keeps it; it takes
        // the one extra place at the end of the list.
        if (canal_var_->count() > plan) {
            canal_var_->setItemText(plan, canal);
        } else {
            canal_var_->addItem(canal);
        }
        index = plan;
    }
    if (index == canal_var_->currentIndex())
        update_freq();
    else
        canal_var_->setCurrentIndex(index);
    drop_channels_outside_plan();
}

void LogTab::drop_channels_outside_plan()
{
    const int plan = int(PMR_CHANNELS.size());
    if (canal_var_->currentIndex() < plan) {
        while (canal_var_->count() > plan)
            canal_var_->removeItem(canal_var_->count() - 1);
    }
}

void LogTab::update_contact_flag_canvas()
{
    QString code = country_code_from_country(pays_var_->text());
    if (code == QLatin1String("WORLD"))
        code = country_code_from_callsign(call_var_->text());
    contact_flag_code_ = code;
    QPixmap canvas(24, 16);
    canvas.fill(QColor(0xd9, 0xd9, 0xd9));
    QPainter painter(&canvas);
    painter.drawImage(QPoint(1, 1), get_flag_image(code));
    painter.end();
    contact_flag_canvas_->setPixmap(canvas);
}

void LogTab::set_call_programmatically(const QString &text)
{
    call_updating_ = true;
    call_var_->setText(text);
    call_updating_ = false;
}

void LogTab::write_call_as_typed(const QString &text)
{
    if (call_var_->text() != text) {
        call_var_->setText(text);
        return;
    }
    // Writing the same text again changes nothing in the entry, so it reports no change;
    // it is still a write, and the flag and the typing rules follow it.
    update_contact_flag_canvas();
    on_call_typing();
}

void LogTab::on_call_typing()
{
    if (call_updating_)
        return;
    const QString text = call_var_->text();
    const QString upper = text.toUpper();
    if (upper != text) {
        const int cursor = call_var_->cursorPosition();
        set_call_programmatically(upper);
        call_var_->setCursorPosition(std::min(cursor, int(upper.size())));
    }
    if (compact_call(upper).size() >= 5) {
        // Restarting the timer cancels the pending lookup: one lookup after the last keystroke.
        auto_lookup_after_->setInterval(build::lookup_debounce_ms());
        auto_lookup_after_->start();
    }
}

bool LogTab::lookup_pending() const
{
    if (auto_lookup_after_->isActive())
        return true;
    return std::any_of(forgotten_lookups_.cbegin(), forgotten_lookups_.cend(),
                       [](const QPointer<QTimer> &timer) { return timer && timer->isActive(); });
}

QTimer *LogTab::new_lookup_timer()
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(build::lookup_debounce_ms());
    connect(timer, &QTimer::timeout, this, &LogTab::run_auto_lookup);
    return timer;
}

void LogTab::forget_pending_lookup()
{
    if (!auto_lookup_after_->isActive())
        return;
    QTimer *forgotten = auto_lookup_after_;
    connect(forgotten, &QTimer::timeout, forgotten, &QObject::deleteLater);
    forgotten_lookups_.removeAll(QPointer<QTimer>());
    forgotten_lookups_.append(forgotten);
    auto_lookup_after_ = new_lookup_timer();
}

void LogTab::run_auto_lookup()
{
    ++auto_lookup_count_;
    search_call(true);
}

void LogTab::search_call(bool silent)
{
    const QString typed = call_var_->text();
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
        if (!silent
            && ask_yes_no(this, APP_NAME, QStringLiteral("Indicatif inconnu. Voulez-vous l'ajouter à la base ?")))
            add_current_indicatif();
        return;
    }
    set_call_programmatically(clean_value(entry->indicatif));
    fill_details(entry->prenom, entry->nom, entry->ville, entry->departement, entry->pays, entry->locator);
}

void LogTab::fill_details(const QString &prenom, const QString &nom, const QString &ville,
                          const QString &departement, const QString &pays, const QString &locator)
{
    prenom_var_->setText(clean_value(prenom));
    nom_var_->setText(clean_value(nom));
    ville_var_->setText(clean_value(ville));
    dept_var_->setText(clean_value(departement));
    pays_var_->setText(clean_value(pays));
    QString loc = clean_value(locator);
    if (loc.isEmpty())
        loc = city_locator(clean_value(ville), clean_value(departement));
    locator_var_->setText(loc);
    calc_dist_az();
}

bool LogTab::locator_search_running() const
{
    return geocoder_ && geocoder_->busy();
}

void LogTab::generate_locator_from_call()
{
    const QString call = normalize_call(call_var_->text()).toUpper();
    if (call.isEmpty()) {
        show_warning(this, TITLE_LOCATOR, QStringLiteral("Renseigne d'abord l'indicatif dans la page Log DX."));
        return;
    }
    if (geocoder_->busy())
        return;
    // One search at a time: the button stays off until this one has its answer.
    btn_locator_->setEnabled(false);
    try {
        geocoder_->resolve_locator_from_indicatif(
            call, [this](const LocatorResolution &resolution) { finish_locator_search(resolution); });
    } catch (const DbError &) {
        btn_locator_->setEnabled(true);
    }
}

void LogTab::finish_locator_search(const LocatorResolution &resolution)
{
    btn_locator_->setEnabled(true);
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
    prenom_var_->setText(clean_value(entry.prenom));
    nom_var_->setText(clean_value(entry.nom));
    ville_var_->setText(clean_value(entry.ville));
    dept_var_->setText(clean_value(entry.departement));
    pays_var_->setText(pays);
    locator_var_->setText(locator);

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

void LogTab::add_current_indicatif()
{
    QString pays = pays_var_->text();
    if (pays.isEmpty())
        pays = QStringLiteral("France");
    std::optional<IndicatifValues> answer;
    {
        AddIndicatifDialog dialog(this, normalize_call(call_var_->text()), prenom_var_->text(), nom_var_->text(),
                                  ville_var_->text(), dept_var_->text(), pays, locator_var_->text(), false);
        dialog.exec();
        answer = dialog.answer();
    }
    if (!answer)
        return;
    try {
        save_indicatif_to_db(*answer);
    } catch (const DbError &) {
        return;
    }
    set_call_programmatically(answer->indicatif.toUpper());
    fill_details(answer->prenom, answer->nom, answer->ville, answer->departement, answer->pays, answer->locator);
    emit directory_changed();
    show_info(this, APP_NAME, QStringLiteral("Indicatif ajouté à la base locale."));
}

void LogTab::calc_dist_az()
{
    const auto [distance, azimut] = distance_azimuth(config_text(APP_CONFIG, "qra_locator"), locator_var_->text());
    if (!distance.isEmpty())
        distance_var_->setText(distance);
    if (!azimut.isEmpty())
        azimut_var_->setText(azimut);
}

void LogTab::apply_directory_edit(const IndicatifValues &saved)
{
    const QString in_form = normalize_call(call_var_->text()).toUpper();
    if (in_form.isEmpty() || in_form != normalize_call(saved.indicatif).toUpper())
        return;
    fill_details(saved.prenom, saved.nom, saved.ville, saved.departement, saved.pays, saved.locator);
}

void LogTab::clear_form()
{
    // A pending lookup is left to run; it then looks up whatever the callsign field holds by
    // then, and the next keystrokes can no longer cancel it.
    editing_id_.reset();
    call_updating_ = false;
    forget_pending_lookup();

    for (QLineEdit *e : {call_var_, prenom_var_, nom_var_, ville_var_, dept_var_, pays_var_, locator_var_,
                         distance_var_, azimut_var_, expedition_var_})
        e->clear();
    rx_var_->setText(QStringLiteral("59"));
    pwr_var_->setText(QStringLiteral("0.5w"));
    mode_var_->setCurrentText(QStringLiteral("FM"));
    notes_->clear();
    try {
        progressive_var_->setText(QString::number(next_progressive()));
    } catch (const DbError &e) {
        // The number is left as it was.
        report_database_read_failure(this, QStringLiteral("Impossible de calculer le prochain numéro de QSO."), e);
    }
    set_now();
    show_editing_state();
    call_var_->setFocus();
}

void LogTab::show_editing_state()
{
    if (!editing_id_) {
        editing_label_->hide();
        return;
    }
    editing_label_->setText(QStringLiteral("Modification du QSO n° %1 (base %2) - « Nouveau » pour une nouvelle saisie")
                                .arg(progressive_var_->text())
                                .arg(*editing_id_));
    editing_label_->show();
}

// ---------------------------------------------------------------------------------------
// Saving and editing

bool LogTab::duplicate_exists(const QString &indicatif, const QString &date, std::optional<qlonglong> exclude_id)
{
    return contact_duplicate_exists(indicatif, date, exclude_id);
}

void LogTab::ask_update_operator_if_changed()
{
    const QString call = normalize_call(call_var_->text()).toUpper();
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
            {QStringLiteral("Prénom"), clean_value(prenom_var_->text()), clean_value(entry->prenom)},
            {QStringLiteral("Nom"), clean_value(nom_var_->text()), clean_value(entry->nom)},
            {QStringLiteral("Ville"), clean_value(ville_var_->text()), clean_value(entry->ville)},
            {QStringLiteral("Département"), clean_value(dept_var_->text()), clean_value(entry->departement)},
            {QStringLiteral("Pays"), clean_value(pays_var_->text()), clean_value(entry->pays)},
            {QStringLiteral("Locator"), clean_value(locator_var_->text()).toUpper(),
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
        values.indicatif = call;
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

void LogTab::save_contact()
{
    QString call = normalize_call(call_var_->text()).toUpper();
    if (call.isEmpty()) {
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

    try {
        if (!lookup_call(call)
            && ask_yes_no(this, APP_NAME,
                          QStringLiteral("Cet indicatif n'existe pas encore dans la base. Voulez-vous l'ajouter "
                                         "maintenant ?"))) {
            add_current_indicatif();
            const QString again = normalize_call(call_var_->text()).toUpper();
            if (!again.isEmpty())
                call = again;
        }
    } catch (const DbError &e) {
        failed(e);
        return;
    }

    ask_update_operator_if_changed();

    try {
        if (duplicate_exists(call, date_var_->text(), editing_id_)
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
    values.progressive = progressive_var_->text();
    values.date_qso = date_var_->text();
    values.heure_qso = time_var_->text();
    values.indicatif = call;
    values.prenom = prenom_var_->text();
    values.nom = nom_var_->text();
    values.ville = ville_var_->text();
    values.departement = dept_var_->text();
    values.pays = pays_var_->text();
    values.locator = locator_var_->text();
    values.canal = canal_var_->currentText();
    values.frequence = freq_var_->text();
    values.signal_recu = rx_var_->text();
    values.pwr = pwr_var_->text();
    values.distance_km = distance_var_->text();
    values.azimut = azimut_var_->text();
    values.expedition = expedition_var_->text();
    values.notes = notes_->toPlainText().trimmed();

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

    show_saved_contact(saved_id, !editing_id_);
    emit log_changed();
    clear_form();
}

void LogTab::show_saved_contact(qlonglong id, bool is_new)
{
    // Without a search the table holds the newest contacts: only the saved one is read and
    // put in its place. A search may take it in or leave it out: the search runs again.
    if (log_search_words(search_bar_->text()).isEmpty()) {
        try {
            const std::optional<QStringList> row = log_table_row(id);
            if (row && model_->put_saved_row(*row, is_new, LOG_TABLE_ROWS))
                return;
        } catch (const DbError &) {
            // Reloading the whole table reports it.
        }
    }
    refresh_log();
}

void LogTab::refresh_log()
{
    model_->clear();
    // The search line filters the whole log; empty, the table holds the latest contacts.
    const QString text = search_bar_->text();
    try {
        LogSearchResult result = search_log(text);
        const qsizetype shown = result.rows.size();
        model_->set_rows(std::move(result.rows));
        search_bar_->show_count(text, result.total, shown, result.more);
    } catch (const DbError &e) {
        // The table stays empty until the next reload.
        search_bar_->show_count(QString(), 0, 0);
        report_database_read_failure(this, QStringLiteral("Impossible de lire le journal QSO."), e);
    }
}

QList<int> LogTab::selected_rows() const
{
    QList<int> rows;
    if (!table_->selectionModel())
        return rows;
    for (const QModelIndex &index : table_->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void LogTab::load_selected_qso()
{
    const QList<int> rows = selected_rows();
    if (rows.isEmpty())
        return;
    bool ok = false;
    const qlonglong id = model_->value(rows.first(), LogTableModel::Id).toLongLong(&ok);
    if (!ok)
        return;

    QStringList v;
    try {
        const std::optional<QStringList> stored = contact_for_editing(id);
        if (!stored)
            return;
        v = *stored;
    } catch (const DbError &) {
        notify_database_damage(this);
        return;
    }

    editing_id_ = id;
    progressive_var_->setText(v[1]);
    date_var_->setText(v[2]);
    time_var_->setText(v[3]);
    // Written like typed text: the typing rules schedule the directory lookup.
    write_call_as_typed(v[4].toUpper());
    prenom_var_->setText(v[5]);
    nom_var_->setText(v[6]);
    ville_var_->setText(v[7]);
    dept_var_->setText(v[8]);
    pays_var_->setText(v[9]);
    locator_var_->setText(v[10]);
    set_canal(v[11]);
    freq_var_->setText(v[12]);
    rx_var_->setText(v[13]);
    pwr_var_->setText(v[14]);
    distance_var_->setText(v[15]);
    azimut_var_->setText(v[16]);
    expedition_var_->setText(v[17]);
    notes_->setPlainText(v[18]);
    show_editing_state();
}

// ---------------------------------------------------------------------------------------
// Deleting, resetting, exporting

void LogTab::show_qso_context_menu(const QPoint &pos)
{
    const QModelIndex index = table_->indexAt(pos);
    if (index.isValid())
        table_->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    QMenu menu(this);
    QAction *remove = menu.addAction(QStringLiteral("Supprimer ce QSO"));
    connect(remove, &QAction::triggered, this, &LogTab::delete_selected_qso);
    menu.exec(table_->viewport()->mapToGlobal(pos));
}

void LogTab::delete_selected_qso()
{
    const QList<int> rows = selected_rows();
    if (rows.isEmpty()) {
        show_warning(this, TITLE_DELETE, QStringLiteral("Cliquez d'abord sur une ligne QSO à supprimer."));
        return;
    }
    const QStringList row = model_->row_values(rows.first());
    const auto at = [&row](int c) { return c < row.size() ? row.at(c) : QString(); };
    const QString id = at(LogTableModel::Id);
    if (id.trimmed().isEmpty()) {
        show_error(this, TITLE_DELETE, QStringLiteral("Impossible d'identifier le QSO sélectionné."));
        return;
    }
    const QString question = QStringLiteral("Supprimer définitivement ce QSO ?\n\nN° base : %1\nIndicatif : %2\n"
                                            "Date : %3  Heure : %4")
                                 .arg(id, at(LogTableModel::Indicatif), at(LogTableModel::Date),
                                      at(LogTableModel::Heure));
    if (!ask_yes_no(this, QStringLiteral("Confirmer suppression QSO"), question))
        return;
    try {
        delete_contact(id);
    } catch (const DbError &e) {
        show_error(this, TITLE_DELETE, QStringLiteral("Impossible de supprimer le QSO.\n\n%1").arg(e.text()));
        return;
    }
    emit contacts_removed();
    refresh_log();
    clear_form();
    show_info(this, TITLE_DELETE, QStringLiteral("QSO supprimé."));
}

QString LogTab::export_log_before_reset()
{
    const QString start = DATA_DIR.isEmpty() ? QString() : QDir(DATA_DIR).filePath(QStringLiteral("Backups"));
    const QString folder =
        prompter().choose_folder(this, QStringLiteral("Choisir le dossier de sauvegarde du log QSO"), start);
    if (folder.isEmpty())
        return {};
    const QString name = QStringLiteral("sauvegarde_log_qso_%1.csv")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = QDir(folder).filePath(name);
    const auto failed = [this](const QString &why) {
        show_error(this, QStringLiteral("Sauvegarde log"), QStringLiteral("Impossible de sauvegarder le log.\n\n%1").arg(why));
    };
    try {
        const qsizetype rows = write_contacts_csv(path, ContactDump::Backup);
        // The log is emptied on the strength of this file: it is read back from the disk and
        // must hold the header and every contact of the log.
        const qint64 in_file = count_csv_rows(path) - 1;
        const qlonglong in_log = count_contacts();
        if (in_file != rows || rows != in_log) {
            QFile::remove(path);
            failed(QStringLiteral("La sauvegarde relue depuis le disque ne contient que %1 contact(s) sur %2 ; elle "
                                  "a été supprimée.")
                       .arg(std::max<qint64>(in_file, 0))
                       .arg(in_log));
            return {};
        }
    } catch (const std::exception &e) {
        failed(QString::fromStdString(e.what()));
        notify_database_damage(this);
        return {};
    }
    return path;
}

void LogTab::reset_log_qso()
{
    if (database_damaged()) {
        show_error(this, TITLE_RESET, QStringLiteral("Impossible de vider le journal QSO.\n\n%1").arg(write_refused_text()));
        return;
    }
    if (!ask_yes_no(this, TITLE_RESET,
                    QStringLiteral("Vous allez supprimer tout le journal QSO.\n\nVoulez-vous choisir un dossier de "
                                   "sauvegarde avant suppression ?")))
        return;
    const QString backup = export_log_before_reset();
    if (backup.isEmpty()) {
        show_warning(this, QStringLiteral("Reset annulé"), QStringLiteral("Aucune sauvegarde effectuée. Suppression annulée."));
        return;
    }
    if (!ask_yes_no(this, QStringLiteral("Confirmation définitive"),
                    QStringLiteral("Sauvegarde créée :\n%1\n\nSupprimer définitivement tous les QSO du logiciel ?")
                        .arg(QDir::toNativeSeparators(backup))))
        return;
    try {
        delete_all_contacts();
    } catch (const DbError &e) {
        show_error(this, TITLE_RESET, QStringLiteral("Impossible de vider le journal QSO.\n\n%1").arg(e.text()));
        return;
    }
    emit contacts_removed();
    refresh_log();
    clear_form();
    show_info(this, TITLE_RESET, QStringLiteral("Journal QSO vidé après sauvegarde."));
}

void LogTab::export_csv()
{
    const QString start = DATA_DIR.isEmpty() ? QString() : QDir(DATA_DIR).filePath(QStringLiteral("Exports"));
    const QString path =
        prompter().choose_save_file(this, QString(), start, QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    const auto failed = [this](const QString &why) {
        show_error(this, QStringLiteral("Exporter CSV"), QStringLiteral("Impossible d'exporter le journal QSO.\n\n%1").arg(why));
    };
    try {
        if (!database_damaged()) {
            write_contacts_csv(path, ContactDump::Export);
            return;
        }
    } catch (const DbError &e) {
        if (!is_damage_code(e.code())) {
            failed(e.text());
            return;
        }
        mark_database_damaged(e.text());
    } catch (const std::exception &e) {
        failed(QString::fromStdString(e.what()));
        return;
    }
    // A damaged log: every contact that can still be read, around the damaged pages.
    try {
        const RescuedContacts result = write_readable_contacts_csv(path);
        show_warning(this, QStringLiteral("Exporter CSV"), readable_export_summary(path, result));
    } catch (const std::exception &e) {
        failed(QString::fromStdString(e.what()));
    }
    notify_database_damage(this);
}

} // namespace kestrane
