#pragma once
// The "Indicatifs" tab: search, add and edit directory entries.

#include "storage/db/connection.h"
#include "storage/directory/directory_store.h"
#include "storage/directory/directory_entries.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QLineEdit;
class QThread;
class QPushButton;
class QTableView;

namespace kestrane {

class AddIndicatifDialog;

// The rows of the directory table: the eight values of an entry, already cleaned for display.
class DirectoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Row = DirectoryRow;
    static constexpr int COLUMNS = 8;

    explicit DirectoryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Replaces every row at once.
    void set_rows(QList<Row> rows);
    const Row &row(int r) const { return rows_.at(r); }
    const QList<Row> &rows() const { return rows_; }

private:
    QList<Row> rows_;
};

class DirectoryTab : public QWidget {
    Q_OBJECT
public:
    explicit DirectoryTab(QWidget *parent = nullptr);

    QLineEdit *search_edit() const { return ind_search_; }
    QTableView *table_view() const { return ind_table_; }
    DirectoryModel *model() const { return model_; }
    int row_count() const;
    QPushButton *search_button() const { return search_btn_; }
    QPushButton *add_button() const { return add_btn_; }

    // Return in every line edit and combo box below `parent` (at any depth) runs the search.
    void bind_all_indicatif_entries_return(QWidget *parent);

    ~DirectoryTab() override;
    // True while a search reads the whole directory on its thread (see refresh_indicatifs).
    bool searching() const { return reading_ != 0 && reading_ == generation_; }
    // For tests: called on the reading thread just before it reads the whole directory.
    static std::function<void()> &before_whole_read();

public slots:
    // Searches with the search text and reloads the table. A search only the whole directory
    // can answer (a text of one or two characters with few matches in a large directory) reads
    // it on a thread of its own, the table empty meanwhile; a later search takes its place.
    void refresh_indicatifs();
    // "Ajouter indicatif": the editor opens with the search text as callsign.
    void add_blank_indicatif();
    // Edits the selected entry (double-click on the table).
    void edit_selected_indicatif();

signals:
    // An existing entry was edited and saved under `saved.indicatif`.
    void entry_edited(const kestrane::IndicatifValues &saved);
    // The table shows the rows of a search that read the whole directory on its thread.
    void searched();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Runs the editor; when it answers, saves the entry and shows it in the table.
    std::optional<IndicatifValues> save_from_editor(AddIndicatifDialog &dialog);

    QLineEdit *ind_search_ = nullptr;
    QPushButton *search_btn_ = nullptr;
    QPushButton *add_btn_ = nullptr;
    QTableView *ind_table_ = nullptr;
    DirectoryModel *model_ = nullptr;

    // Reads the whole directory for `text`, the search numbered `search`, on a thread of its own.
    void search_whole_directory(const QString &text, quint64 search);
    QList<QThread *> readers_;
    // Each search's number: a read whose search is no longer the last one is not shown.
    quint64 generation_ = 0;
    // The search whose rows a thread is reading, 0 once they are shown.
    quint64 reading_ = 0;
};

} // namespace kestrane
