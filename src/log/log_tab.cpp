/*
 * Builds the log page, with the entry form and the cluster panel above a searchable table of
 * contacts, and carries out what the operator asks of the stored log: open, delete, export, reset.
 * Full reloads pass through show_log(), which empties the table, runs the read it is given and
 * shows the rows with their count. After a save a single row is put in place when that is
 * possible, otherwise the search runs again. A reset goes through a backup that is read back from
 * the disk and counted before anything is deleted. Long transfers run on a TransferThread, whose
 * run() gives false when the operator cancels.
 */
#include "log/log_tab.h"

#include "cluster/cluster_panel.h"
#include "widgets/db_notice.h"
#include "widgets/flags.h"
#include "widgets/one_line_text_delegate.h"
#include "widgets/prompter.h"
#include "widgets/row_clicks.h"
#include "widgets/window_util.h"
#include "widgets/transfer_dialog.h"
#include "core/build_settings.h"
#include "core/callsign.h"
#include "core/constants.h"
#include "core/country.h"
#include "core/locator.h"
#include "directory/add_indicatif_dialog.h"
#include "places/geocoding.h"
#include "storage/transfer/log_csv.h"
#include "log/log_search_bar.h"
#include "log/log_table_model.h"
#include "log/qso_entry_form.h"
#include "storage/transfer/readable_export.h"
#include "storage/files/config.h"
#include "storage/log/contacts.h"
#include "storage/search/log_search.h"
#include "formats/csv.h"
#include "storage/db/db_health.h"
#include "storage/directory/directory_entries.h"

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

const QString TITLE_DELETE = QStringLiteral("Suppression QSO");
const QString TITLE_RESET = QStringLiteral("Reset Log QSO");

// The base widths of the log table's columns; every column but "ID" stretches.
int base_column_width(int column)
{
    // Hidden in the table, so it takes no share of the width.
    if (column == LogTableModel::Id)
        return 0;
    if (column == LogTableModel::Ville || column == LogTableModel::Dept)
        return 130;
    return 78;
}

} // namespace

LogTab::LogTab(QWidget *parent, std::future<LogSearchResult> newest) : QWidget(parent)
{
    // The widgets and the model must exist first: both branches below fill the table and the
    // search bar's count.
    build_log();
    // A default-made future is not valid, and the rows are then read on the spot. Otherwise get()
    // waits for the worker if it is still reading, and a DbError from its thread is thrown again
    // inside show_log(), which reports it like that of an ordinary reload.
    if (newest.valid())
        show_log(QString(), [&newest] { return newest.get(); });
    else
        refresh_log();
    // The first keystrokes go to the callsign.
    form_->call_var()->setFocus();
}

// Starts the empty search, the one for the newest contacts, on its own thread while the caller
// carries on; the constructor collects the result. A future made by std::async waits in its
// destructor, so dropping it unused still blocks until the read is over.
std::future<LogSearchResult> LogTab::read_newest_ahead()
{
    // The worker's own connection closes when its thread ends.
    return std::async(std::launch::async, [] { return search_log(QString()); });
}

LogTab::~LogTab() = default;

// ---------------------------------------------------------------------------------------
// Building

void LogTab::build_log()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);

    // Each piece is made inside its parent, not moved there once built, so that each widget
    // takes its font, palette and style once.
    auto *top = new QHBoxLayout;
    column->addLayout(top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(8);
    form_ = new QsoEntryForm(this);
    top->addWidget(form_, 3);
    // The cluster panel, once the form's fields exist; it reads the form through a copy.
    cluster_area_ = new QWidget(this);
    cluster_area_->setObjectName(QStringLiteral("cluster_area"));
    auto *cluster_layout = new QVBoxLayout(cluster_area_);
    cluster_layout->setContentsMargins(0, 0, 0, 0);
    cluster_panel_ = new ClusterPanel([this] { return form_->form_values(); }, cluster_area_);
    cluster_layout->addWidget(cluster_panel_);
    top->addWidget(cluster_area_, 2);

    column->addSpacing(8);
    // The one stretched item of the column, so spare height goes to the table and not to the form.
    column->addWidget(build_table(), 1);
    column->addSpacing(8);

    connect(form_, &QsoEntryForm::directory_changed, this, &LogTab::directory_changed);
    // The table is brought up to date before log_changed() goes out, so a listener that looks at
    // this tab finds the saved contact handled.
    connect(form_, &QsoEntryForm::contact_saved, this, [this](qlonglong id, bool is_new) {
        show_saved_contact(id, is_new);
        emit log_changed();
    });
    // The buttons sit in the form, but their work concerns the whole log and is connected here.
    connect(form_->btn_export_csv(), &QPushButton::clicked, this, &LogTab::export_csv);
    connect(form_->btn_reset_log(), &QPushButton::clicked, this, &LogTab::reset_log_qso);
    connect(form_->btn_version(), &QPushButton::clicked, this, &LogTab::version_requested);
    connect(form_->btn_map_qso(), &QPushButton::clicked, this, &LogTab::map_requested);
    // "Créer QSL" gets its work with the QSL card.
}

QWidget *LogTab::build_table()
{
    auto *frame = new QGroupBox(QStringLiteral("Journal des contacts - double-clic pour éditer"), this);
    frame->setObjectName(QStringLiteral("log_frame"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    search_bar_ = new LogSearchBar(frame);
    // The signal carries the text, but refresh_log() takes no argument and reads the search line
    // itself, so a reload from elsewhere uses the same text.
    connect(search_bar_, &LogSearchBar::search_requested, this, &LogTab::refresh_log);
    layout->addWidget(search_bar_);

    model_ = new LogTableModel(this);
    table_ = new QTableView(frame);
    table_->setObjectName(QStringLiteral("table"));
    table_->setModel(model_);
    table_->setItemDelegate(new OneLineTextDelegate(table_));
    table_->verticalHeader()->hide();
    // One fixed height for the rows, from the table's font with 8 pixels to spare; it goes with
    // the delegate and the lack of word wrap, which keep a value on one line.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected, but opening and deleting act on the topmost one.
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The widths are fitted to the viewport in eventFilter(), so there is normally nothing to
    // scroll to.
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setWordWrap(false);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setColumnHidden(LogTableModel::Id, true);
    QHeaderView *header = table_->horizontalHeader();
    // The operator can drag a column wider; the next resize of the table sets the widths again.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    for (int c = 0; c < LogTableModel::ColumnCount; ++c)
        table_->setColumnWidth(c, base_column_width(c));
    // A click on a heading orders the rows by that column; until then, newest first.
    header->setSortIndicator(-1, Qt::DescendingOrder);
    header->setSortIndicatorShown(true);
    // Enabling sorting sorts at once by the column of the indicator. It must therefore come after
    // the indicator is set to -1, or the rows would lose the order they were read in.
    table_->setSortingEnabled(true);
    // Watched on the viewport, whose width is what the columns share: it also changes when the
    // vertical scroll bar comes or goes, without the table itself being resized.
    table_->viewport()->installEventFilter(this);
    open_selected_on_double_click(table_, [this] { load_selected_qso(); });
    table_->setAccessibleName(QStringLiteral("Journal des contacts"));
    // The Delete key asks to delete the selected contact, as the right-click menu does.
    auto *delete_key = new QShortcut(QKeySequence::Delete, table_);
    // Active when the table itself has the focus, so that Delete in the search line or in the form
    // still erases text.
    delete_key->setContext(Qt::WidgetShortcut);
    connect(delete_key, &QShortcut::activated, this, &LogTab::delete_selected_qso);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableView::customContextMenuRequested, this, &LogTab::show_qso_context_menu);
    layout->addWidget(table_);
    return frame;
}

bool LogTab::eventFilter(QObject *watched, QEvent *event)
{
    if (table_ && watched == table_->viewport() && event->type() == QEvent::Resize) {
        // Every column but "ID" stretches with the table from its base width. When the table
        // is narrower than the base widths, the two wide columns give way first, so dates and
        // callsigns stay readable.
        const int available = table_->viewport()->width();
        // Column 0, the hidden "ID", is left out; column numbers are therefore shifted by `first`
        // when they index `widths`.
        constexpr int first = 1;
        constexpr int count = LogTableModel::ColumnCount - first;
        std::array<int, count> widths{};
        int base = 0;
        for (int i = 0; i < count; ++i)
            base += widths[i] = base_column_width(first + i);
        int extra = available - base;
        // The spare pixels are shared out whole, the remainder going one by one to the first
        // columns. With 8 columns and 20 spare pixels, 20 / 8 gives 2 to each and the remainder of
        // 4 gives one more to the first four, so no gap is left at the right.
        if (extra >= 0) {
            for (int i = 0; i < count; ++i)
                widths[i] += extra / count + (i < extra % count ? 1 : 0);
        } else {
            const int narrow = base_column_width(LogTableModel::Progressive);
            const int wide_slack = base_column_width(LogTableModel::Ville) - narrow;
            // The two wide columns can give up 130 - 78 = 52 pixels each, 104 together. If 61 are
            // missing, Ville loses 30 and Dept 31, and the rest keep their width. If 150 are
            // missing, both drop to 78 and `extra` is left at -46 for the step below.
            const int give = std::min(-extra, 2 * wide_slack);
            widths[LogTableModel::Ville - first] -= give / 2;
            widths[LogTableModel::Dept - first] -= give - give / 2;
            extra += give;
            // Still too narrow: the columns shrink in proportion to the room there is, but not
            // below 30 pixels. In a very narrow table their sum can thus exceed the viewport, and
            // the last ones are cut off.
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
    // The resize is observed and not consumed: the table still gets it for its own layout.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Saving and editing

void LogTab::show_saved_contact(qlonglong id, bool is_new)
{
    // Without a search the table holds the newest contacts: only the saved one is read and
    // put in its place. A search may take it in or leave it out: the search runs again.
    if (log_search_words(search_bar_->text()).isEmpty()) {
        // The short way applies when the contact is found and the model accepts the row. A contact
        // not found, a refusal by the model or a read error all lead to the full reload at the
        // end.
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
    // The search line filters the whole log; empty, the table holds the latest contacts.
    const QString text = search_bar_->text();
    // The lambda holds `text` by reference, which is sound because show_log() calls it before it
    // returns.
    show_log(text, [&text] { return search_log(text); });
}

// Takes the read as a function so that it runs inside the try block, whether it searches now or
// collects a result read ahead. `text` does not drive the search; it decides whether the count is
// shown.
void LogTab::show_log(const QString &text, const std::function<LogSearchResult()> &read)
{
    // Emptied before the read, so that a failure does not leave old rows that look current.
    model_->clear();
    try {
        LogSearchResult result = read();
        // Counted before the rows are moved into the model, which leaves the list in an
        // unspecified state.
        const qsizetype shown = result.rows.size();
        model_->set_rows(std::move(result.rows));
        search_bar_->show_count(text, result.total, shown, result.more);
        notify_database_damage(this); // the search may have gone round a damaged index
    } catch (const DbError &e) {
        // The table stays empty until the next reload.
        search_bar_->show_count(QString(), 0, 0);
        report_database_read_failure(this, QStringLiteral("Impossible de lire le journal QSO."), e);
    }
}

// Sorted, because the selection model gives no order from top to bottom; callers rely on first()
// being the topmost row.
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
    // The id comes from the hidden column as text; if it does not read as a number, nothing is
    // opened.
    const qlonglong id = model_->value(rows.first(), LogTableModel::Id).toLongLong(&ok);
    if (ok)
        load_qso(id);
}

void LogTab::load_qso(qlonglong id)
{
    try {
        form_->load_contact(id);
    } catch (const DbError &) {
        notify_database_damage(this);
    }
}

// ---------------------------------------------------------------------------------------
// Deleting, resetting, exporting

void LogTab::show_qso_context_menu(const QPoint &pos)
{
    // A right-click selects the row under the pointer, in place of any earlier selection, so that
    // the menu acts on the row the operator points at. Over an empty part of the table the
    // selection stays as it was.
    const QModelIndex index = table_->indexAt(pos);
    if (index.isValid())
        table_->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    QMenu menu(this);
    QAction *remove = menu.addAction(QStringLiteral("Supprimer ce QSO"));
    connect(remove, &QAction::triggered, this, &LogTab::delete_selected_qso);
    // The position is in viewport coordinates, so it is mapped from there and not from the table,
    // whose header would shift the menu. exec() blocks until a choice is made, which lets the menu
    // live on the stack.
    menu.exec(table_->viewport()->mapToGlobal(pos));
}

void LogTab::delete_selected_qso()
{
    const QList<int> rows = selected_rows();
    if (rows.isEmpty()) {
        show_warning(this, TITLE_DELETE, QStringLiteral("Cliquez d'abord sur une ligne QSO à supprimer."));
        return;
    }
    // Copied before the question: the question and the deletion then speak of the same contact,
    // even if the table is reloaded while the box is open.
    const QStringList row = model_->row_values(rows.first());
    // A row shorter than expected gives empty text instead of an index out of range.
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
    // "Non" is the default here, so a stray Return does not delete.
    if (!prompter().ask_yes_no_default_no(this, QStringLiteral("Confirmer suppression QSO"), question))
        return;
    try {
        delete_contact(id);
    } catch (const DbError &e) {
        show_error(this, TITLE_DELETE, QStringLiteral("Impossible de supprimer le QSO.\n\n%1").arg(e.text()));
        return;
    }
    // Reached only after the deletion succeeded. The form is cleared as well, as it may still show
    // the contact that has just gone.
    emit contacts_removed();
    refresh_log();
    form_->clear_form();
    show_info(this, TITLE_DELETE, QStringLiteral("QSO supprimé."));
}

// Gives the path of a backup whose contents were counted, or an empty string when the operator
// backed out or something failed. reset_log_qso() deletes nothing on an empty string, so a new way
// to fail must return one too.
QString LogTab::export_log_before_reset()
{
    const QString start = DATA_DIR.isEmpty() ? QString() : QDir(DATA_DIR).filePath(QStringLiteral("Backups"));
    const QString folder =
        prompter().choose_folder(this, QStringLiteral("Choisir le dossier de sauvegarde du log QSO"), start);
    if (folder.isEmpty())
        return {};
    // The time to the second in the name keeps backups made at different moments apart.
    const QString name = QStringLiteral("sauvegarde_log_qso_%1.csv")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = QDir(folder).filePath(name);
    const auto failed = [this](const QString &why) {
        show_error(this, QStringLiteral("Sauvegarde log"), QStringLiteral("Impossible de sauvegarder le log.\n\n%1").arg(why));
    };
    try {
        // Filled by the worker through references, and read here only once run() has returned.
        qsizetype rows = 0;
        qint64 in_file = 0;
        qlonglong in_log = 0;
        TransferThread worker;
        const bool written = worker.run(this, QStringLiteral("Sauvegarde log"), QStringLiteral("Sauvegarde du journal QSO…"),
                                        [&](TransferControl &control) {
                                            rows = write_contacts_csv(path, ContactDump::Backup, &control);
                                            // The log is emptied on the strength of this file: it is read back
                                            // from the disk and must hold the header and every contact.
                                            in_file = count_csv_rows(path) - 1;
                                            in_log = count_contacts();
                                        });
        // Cancelled: what was written so far is not a full backup and must not be left to pass for
        // one.
        if (!written) {
            QFile::remove(path);
            return {};
        }
        // Three counts must agree: rows written, rows read back without the header, contacts in
        // the log. With 1200 contacts the file must hold 1201 rows; one that holds 1151 gives
        // 1150, is removed and stops the reset. A contact added to the log after the rows were
        // written shows up as a difference too.
        if (in_file != rows || rows != in_log) {
            QFile::remove(path);
            // A file with no row at all counts as 0 - 1 = -1, which the message gives as 0.
            failed(QStringLiteral("La sauvegarde relue depuis le disque ne contient que %1 contact(s) sur %2 ; elle "
                                  "a été supprimée.")
                       .arg(std::max<qint64>(in_file, 0))
                       .arg(in_log));
            return {};
        }
    } catch (const std::exception &e) {
        // Catches std::exception and not just DbError, since writing the file or reading it back
        // can fail as well as the database.
        failed(QString::fromStdString(e.what()));
        notify_database_damage(this);
        return {};
    }
    return path;
}

// Deletes after three hurdles: a database not marked as damaged, a counted backup, and a final
// question whose default is "Non". Leaving at any of them changes nothing in the log.
void LogTab::reset_log_qso()
{
    // Checked first, so that the operator does not make a backup for a deletion that would be
    // refused.
    if (database_damaged()) {
        show_error(this, TITLE_RESET, QStringLiteral("Impossible de vider le journal QSO.\n\n%1").arg(write_refused_text()));
        return;
    }
    if (!ask_yes_no(this, TITLE_RESET,
                    QStringLiteral("Vous allez supprimer tout le journal QSO.\n\nVoulez-vous choisir un dossier de "
                                   "sauvegarde avant suppression ?\n\n« Non » annule la suppression : rien n'est "
                                   "effacé.")))
        return;
    const QString backup = export_log_before_reset();
    // Covers a folder not chosen, a cancelled transfer and a failed backup alike.
    if (backup.isEmpty()) {
        show_warning(this, QStringLiteral("Reset annulé"), QStringLiteral("Aucune sauvegarde effectuée. Suppression annulée."));
        return;
    }
    if (!prompter().ask_yes_no_default_no(this, QStringLiteral("Confirmation définitive"),
                    QStringLiteral("Sauvegarde créée :\n%1\n\nSupprimer définitivement tous les QSO du logiciel ?")
                        .arg(QDir::toNativeSeparators(backup))))
        return;
    try {
        TransferThread worker;
        // The control is handed to the deletion so that it can be cancelled from the dialog; in
        // that case the table and the form are left as they are.
        if (!worker.run(this, TITLE_RESET, QStringLiteral("Suppression des QSO…"),
                        [](TransferControl &control) { delete_all_contacts(&control); })) {
            show_info(this, TITLE_RESET, QStringLiteral("Suppression annulée : le journal QSO est intact."));
            return;
        }
    } catch (const DbError &e) {
        show_error(this, TITLE_RESET, QStringLiteral("Impossible de vider le journal QSO.\n\n%1").arg(e.text()));
        return;
    }
    // Same order as after a single deletion: tell the listeners, reload the table, empty the form.
    emit contacts_removed();
    refresh_log();
    form_->clear_form();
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
        // The ordinary export is tried when no damage is known. Finished or cancelled, it ends at
        // the return below and does not reach the rescue.
        if (!database_damaged()) {
            TransferThread worker;
            if (!worker.run(this, QStringLiteral("Exporter CSV"), QStringLiteral("Export du journal…"),
                            [&path](TransferControl &control) { write_contacts_csv(path, ContactDump::Export, &control); }))
                show_info(this, QStringLiteral("Exporter CSV"), QStringLiteral("Export annulé : aucun fichier n'a été écrit."));
            return;
        }
    } catch (const DbError &e) {
        // An error other than damage, for example a locked database, is reported and ends the
        // export, as reading around damaged pages would not help.
        if (!is_damage_code(e.code())) {
            failed(e.text());
            return;
        }
        // Damage first met during this export: it is recorded, then control leaves the try block
        // and goes on to the rescue below, with the same path and no new question.
        mark_database_damaged(e.text());
    } catch (const std::exception &e) {
        failed(QString::fromStdString(e.what()));
        return;
    }
    // A damaged log: every contact that can still be read, around the damaged pages.
    try {
        // Filled by the worker; the summary built from it is shown when the transfer ran to its
        // end.
        RescuedContacts result;
        TransferThread worker;
        if (worker.run(this, QStringLiteral("Exporter CSV"), QStringLiteral("Export du journal…"),
                       [&](TransferControl &control) { result = write_readable_contacts_csv(path, &control); }))
            show_warning(this, QStringLiteral("Exporter CSV"), readable_export_summary(path, result));
        else
            show_info(this, QStringLiteral("Exporter CSV"), QStringLiteral("Export annulé : aucun fichier n'a été écrit."));
    } catch (const std::exception &e) {
        failed(QString::fromStdString(e.what()));
    }
    // Comes after the result, whether the rescue finished, was cancelled or failed, so that the
    // notice does not stand between the operator and the outcome.
    notify_database_damage(this);
}

} // namespace kestrane
