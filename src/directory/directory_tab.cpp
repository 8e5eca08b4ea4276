/*
 * Drives the directory tab: a search field above a table, plus an editor for adding or changing an
 * entry. A search empties the table, takes a new number and tries a quick lookup on the GUI
 * thread. If that gives no answer, a worker thread reads the whole directory, and its rows are
 * shown unless a newer search has started meanwhile. Adding and editing share one path that saves
 * the editor's values, then searches again for the saved callsign. The tab's members are touched
 * on the GUI thread alone; a worker hands its result over in a shared block.
 */
#include "directory/directory_tab.h"

#include "widgets/db_notice.h"
#include "widgets/one_line_text_delegate.h"
#include "widgets/prompter.h"
#include "widgets/window_util.h"
#include "core/callsign.h"
#include "core/constants.h"
#include "directory/add_indicatif_dialog.h"
#include "storage/db/db_health.h"
#include "storage/directory/directory_entries.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <memory>

namespace kestrane {

namespace {

// Same order as the values in a row: data() and edit_selected_indicatif pick values by position,
// so the two orders must change together.
const std::array<QString, DirectoryModel::COLUMNS> HEADINGS{
    QStringLiteral("ID DMR"), QStringLiteral("Indicatif"), QStringLiteral("Prénom"),
    QStringLiteral("Nom"),    QStringLiteral("Ville"),     QStringLiteral("Département"),
    QStringLiteral("Pays"),   QStringLiteral("Locator"),
};

constexpr int COLUMN_WIDTH = 140;

// Marks an entry whose Return key already runs the search.
constexpr const char *RETURN_BOUND = "kestrane_return_searches";

} // namespace

// ---------------------------------------------------------------- model

DirectoryModel::DirectoryModel(QObject *parent) : QAbstractTableModel(parent) {}

int DirectoryModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children, hence 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

int DirectoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COLUMNS;
}

QVariant DirectoryModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size() || index.column() >= COLUMNS)
        return {};
    return rows_.at(index.row())[size_t(index.column())];
}

QVariant DirectoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= COLUMNS)
        return {};
    return HEADINGS[size_t(section)];
}

void DirectoryModel::set_rows(QList<Row> rows)
{
    // The reset pair must enclose the swap: views then drop their old indexes and selection
    // instead of using positions that may no longer exist.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// ---------------------------------------------------------------- tab

DirectoryTab::DirectoryTab(QWidget *parent) : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(10, 10, 10, 10);
    box->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(0);
    bar->addWidget(new QLabel(QStringLiteral("Recherche indicatif / prénom / ville — double-clic pour modifier :")));
    ind_search_ = new QLineEdit;
    ind_search_->setObjectName(QStringLiteral("ind_search"));
    ind_search_->setFixedWidth(chars_width(ind_search_, 45));
    search_btn_ = new QPushButton(QStringLiteral("Rechercher"));
    add_btn_ = new QPushButton(QStringLiteral("Ajouter indicatif"));
    // In a dialog, an auto-default button can be clicked by Return, which here belongs to the
    // search.
    for (QPushButton *b : {search_btn_, add_btn_})
        b->setAutoDefault(false);
    bar->addSpacing(8);
    bar->addWidget(ind_search_);
    bar->addSpacing(8);
    bar->addWidget(search_btn_);
    bar->addSpacing(8);
    bar->addWidget(add_btn_);
    bar->addSpacing(8);
    bar->addStretch(1);
    box->addLayout(bar);

    model_ = new DirectoryModel(this);
    ind_table_ = new QTableView;
    ind_table_->setObjectName(QStringLiteral("ind_table"));
    ind_table_->setModel(model_);
    ind_table_->setItemDelegate(new OneLineTextDelegate(ind_table_));
    ind_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    ind_table_->setSelectionMode(QAbstractItemView::SingleSelection);
    ind_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ind_table_->setWordWrap(false);
    ind_table_->setShowGrid(false);
    ind_table_->verticalHeader()->hide();
    ind_table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With the Fixed mode above, rows are not measured by content: a font 16 pixels high gives
    // rows of 22.
    ind_table_->verticalHeader()->setDefaultSectionSize(ind_table_->fontMetrics().height() + 6);
    ind_table_->horizontalHeader()->setHighlightSections(false);
    ind_table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ind_table_->horizontalHeader()->setStretchLastSection(false);
    for (int c = 0; c < DirectoryModel::COLUMNS; ++c)
        ind_table_->setColumnWidth(c, COLUMN_WIDTH);
    // Mouse events of a scrolling view arrive at its viewport, so a filter on the table itself
    // would miss the double-click.
    ind_table_->viewport()->installEventFilter(this);
    box->addSpacing(10);
    box->addWidget(ind_table_, 1);
    box->addSpacing(10);

    connect(search_btn_, &QPushButton::clicked, this, &DirectoryTab::refresh_indicatifs);
    connect(add_btn_, &QPushButton::clicked, this, &DirectoryTab::add_blank_indicatif);
    // Must follow the layout calls: they give the search field its parent, without which
    // findChildren would not find it.
    bind_all_indicatif_entries_return(this);
}

int DirectoryTab::row_count() const { return model_->rowCount(); }

void DirectoryTab::bind_all_indicatif_entries_return(QWidget *parent)
{
    if (!parent)
        return;
    QList<QWidget *> entries;
    for (QLineEdit *e : parent->findChildren<QLineEdit *>())
        entries.append(e);
    for (QComboBox *c : parent->findChildren<QComboBox *>())
        entries.append(c);
    for (QWidget *w : entries) {
        // The mark lives on the widget itself, so it goes away with it.
        if (w->property(RETURN_BOUND).toBool())
            continue;
        // eventFilter tests this mark too, so a filtered widget without it, such as the table's
        // viewport, keeps its Return key. It also makes repeated calls for the same parent
        // harmless.
        w->setProperty(RETURN_BOUND, true);
        w->installEventFilter(this);
    }
}

bool DirectoryTab::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->property(RETURN_BOUND).toBool()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Key_Enter is the numeric keypad's key. Returning true below consumes the key, so neither
        // the field nor an enclosing dialog acts on it as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            refresh_indicatifs();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched == ind_table_->viewport()
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        edit_selected_indicatif();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

DirectoryTab::~DirectoryTab()
{
    // A QThread must not be destroyed while it runs, so closing the tab blocks until each pending
    // read ends. Readers already handled have left this list, so none is deleted twice.
    for (QThread *reader : std::as_const(readers_)) {
        reader->wait();
        delete reader;
    }
}

void DirectoryTab::refresh_indicatifs()
{
    model_->set_rows({});
    // Taken before the lookup, so older reads are outdated even if this search answers at once or
    // fails. If read 4 is running when search 5 starts, searching() turns false at once, and read
    // 4 is dropped on finishing because 4 differs from 5.
    const quint64 search = ++generation_;
    const QString text = ind_search_->text();
    try {
        // No value means the quick lookup cannot answer; an empty list is an answer, and leaves
        // the table empty.
        if (std::optional<QList<DirectoryRow>> rows = search_directory_quickly(text)) {
            model_->set_rows(std::move(*rows));
            // The search may have been the first to meet a damaged page (and gone round it).
            notify_database_damage(this);
            return;
        }
    } catch (const DbError &e) {
        // The table stays empty.
        report_database_read_failure(this, QStringLiteral("Impossible de lire la base d'indicatifs."), e);
        return;
    }
    search_whole_directory(text, search);
}

std::function<void()> &DirectoryTab::before_whole_read()
{
    // Returned by reference so that a caller can assign it. Each read copies the hook when its
    // thread is created, so a later change does not affect it.
    static std::function<void()> hook;
    return hook;
}

void DirectoryTab::search_whole_directory(const QString &text, quint64 search)
{
    reading_ = search;
    struct Read {
        QList<DirectoryRow> rows;
        std::optional<DbError> error;
    };
    // The thread reads through a database connection of its own.
    auto read = std::make_shared<Read>();
    // Captures no pointer to the tab. The shared block needs no lock, since the GUI side looks at
    // it only after the thread has finished.
    QThread *reader = QThread::create([read, text, before = before_whole_read()] {
        try {
            if (before)
                before();
            read->rows = search_directory_plain(text);
        } catch (const DbError &e) {
            // An exception must not escape the thread's function, so it is carried to the finished
            // handler and reported there.
            read->error = e;
        }
    });
    readers_.append(reader);
    // With the tab as context, the handler runs on the GUI thread. Listing and connecting come
    // before start(), so even a very short read is handled.
    connect(reader, &QThread::finished, this, [this, reader, read, search] {
        readers_.removeOne(reader);
        reader->deleteLater();
        if (search != generation_)
            return; // a later search took its place
        // Cleared before the report and the signal, so searching() is already false for whoever
        // reacts to them.
        reading_ = 0;
        if (read->error) {
            report_database_read_failure(this, QStringLiteral("Impossible de lire la base d'indicatifs."), *read->error);
        } else {
            model_->set_rows(std::move(read->rows));
            notify_database_damage(this);
        }
        // Also emitted after a failed read, with the table left empty; outdated reads and quick
        // answers do not emit it.
        emit searched();
    });
    reader->start();
}

// Gives no value both when the editor was closed without an answer and when the save failed, so
// callers announce success only after a completed write.
std::optional<IndicatifValues> DirectoryTab::save_from_editor(AddIndicatifDialog &dialog)
{
    dialog.exec();
    if (!dialog.answer())
        return std::nullopt;
    const IndicatifValues saved = *dialog.answer();
    try {
        save_indicatif_to_db(saved);
    } catch (const DbError &e) {
        // A damaged file refuses every change: the user is told why nothing was saved.
        if (database_damaged()) {
            show_error(this, APP_NAME, QStringLiteral("Impossible d'enregistrer l'indicatif.\n\n%1").arg(e.text()));
            notify_database_damage(this);
        }
        return std::nullopt;
    }
    // The table then shows the entries matching the saved callsign.
    ind_search_->setText(saved.indicatif);
    refresh_indicatifs();
    return saved;
}

void DirectoryTab::add_blank_indicatif()
{
    AddIndicatifDialog dialog(window(), ind_search_->text());
    if (save_from_editor(dialog))
        show_info(this, APP_NAME, QStringLiteral("Indicatif ajouté à la base locale."));
}

void DirectoryTab::edit_selected_indicatif()
{
    const QModelIndexList selected = ind_table_->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    // A copy, not a reference: the editor runs its own event loop, during which a finishing read
    // may replace the model's rows.
    const DirectoryModel::Row row = model_->row(selected.constFirst().row());

    // The DMR number in row[0] is not handed to the editor. The country is passed even when empty,
    // overriding the default of France.
    AddIndicatifDialog dialog(window(), row[1], row[2], row[3], row[4], row[5], row[6], row[7], true);
    const auto saved = save_from_editor(dialog);
    if (!saved)
        return;
    emit entry_edited(*saved);
    show_info(this, APP_NAME, QStringLiteral("Indicatif modifié et enregistré dans la base locale."));
}

} // namespace kestrane
