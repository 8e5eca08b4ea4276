// The "Indicatifs" tab: searching the directory, adding and editing entries.

#include "core/callsign.h"
#include "directory/add_indicatif_dialog.h"
#include "directory/directory_tab.h"
#include "storage/files/config.h"
#include "storage/directory/directory_entries.h"
#include "storage/schema/schema.h"

#include "scripted.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

using Entry = QVariantList; // id_dmr, indicatif, prenom, nom, ville, departement, pays, locator

// Writes the entries through one prepared statement in a single transaction, which keeps the
// 1100-row test quick. Values are bound by position, so an Entry must list its eight values in the
// order of the columns named in the INSERT.
void insert_entries(const QList<Entry> &entries)
{
    DbConnection conn;
    conn.begin();
    QSqlQuery insert = conn.prepare(QStringLiteral(
        "INSERT INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, pays, locator) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const Entry &e : entries)
        conn.run(insert, e);
    // Releases the statement before the commit, so that it is no longer active on the connection
    // when the transaction ends.
    insert.finish();
    conn.commit();
}

// A null that still carries the string type. It is stored as SQL NULL, unlike "", which is stored
// as empty text; the fixture needs both.
QVariant null_text() { return QVariant(QMetaType::fromType<QString>()); }

// Callsigns in the order the table shows them, so comparing the list checks the sorting as well as
// the matches. Index 1 is the callsign column.
QStringList callsigns(const DirectoryTab &tab)
{
    QStringList out;
    for (const DirectoryModel::Row &r : tab.model()->rows())
        out << r[1];
    return out;
}

// Reads the entries through the search with an empty text and joins the values of a row with "|".
// Taken before and after an action, the two lists differ if a value, a row or the order changed.
QStringList stored_rows()
{
    QStringList out;
    for (const DirectoryModel::Row &r : search_directory(QString()))
        out << QStringList(r.begin(), r.end()).join(QLatin1Char('|'));
    return out;
}

// Counts in the database itself, whatever the tab is showing. The -1 for a missing result can't
// equal a real size, so the comparison fails instead of passing by chance.
int directory_size()
{
    DbConnection conn;
    QSqlQuery q = conn.exec(QStringLiteral("SELECT COUNT(*) FROM indicatifs"));
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace

// Drives a real DirectoryTab over a real database in a temporary folder. Qt Test calls init before
// and cleanup after each run, including each data row, so a test may add rows, damage the file or
// close the tab without affecting the next one. Tests type into the search field, start a search
// by button, key or direct call, then compare the table with expected callsigns. Dialogs are
// answered by a function registered beforehand with on_next_modal, and message boxes are collected
// by a ScriptedPrompter on the test's stack.
class TestDirectory : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void table_columns();
    void search_data();
    void search();
    void search_is_limited_and_ordered_data();
    void search_is_limited_and_ordered();
    void missing_values_are_shown_empty();
    void return_runs_the_search_data();
    void return_runs_the_search();
    void read_failure_empties_table_and_is_told_once_data();
    void read_failure_empties_table_and_is_told_once();
    void whole_directory_is_read_while_the_window_goes_on();
    void add_uses_search_text_as_callsign();
    void edit_saves_under_edited_callsign_data();
    void edit_saves_under_edited_callsign();
    void cancel_saves_nothing_data();
    void cancel_saves_nothing();
    void double_click_without_selection_does_nothing_data();
    void double_click_without_selection_does_nothing();
    void save_failure_data();
    void save_failure();

private:
    // Selects the row of `callsign` and double-clicks it with the left button.
    void double_click(const QString &callsign);

    // Declared before the tab, so that even without cleanup the tab is destroyed first and the
    // folder it reads from last.
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<DirectoryTab> tab_;
    // Callsigns stored by init, in insertion order. Its size is the expected row count of an
    // untouched directory.
    QStringList fixture_calls_;
};

// The order matters: the global paths are set before init_db so that the schema is created in the
// temporary folder, and the rows are stored before the tab is built and filled.
void TestDirectory::init()
{
    home_ = std::make_unique<TempHome>();
    DATA_DIR = home_->path();
    DB_PATH = home_->file(QStringLiteral("kestrane.db"));
    init_db();

    // The rows are near misses of one another. "Troyes" occurs as a town in two letter cases and
    // inside the name "De Troyes", while "Troyat" must not match it. "14 FRS 1200" shares its
    // beginning with 120 to 129. The last row mixes NULL with the words "None" and "none".
    QList<Entry> entries{
        {"2081001", "14 FRS 128", "Mathis", "Rocher", "Troyes", "10 - Aube", "France", "JN28AH"},
        {"2081012", "14 FRS 012", "Paul", "Martin", "Reims", "51 - Marne", "France", ""},
        {"2081013", "14 FRS 013", "Lise", "Moreau", "Reims", "51 - Marne", "France", ""},
        {"2081130", "14 FRS 130", "Marie", "Troyat", "Sens", "89 - Yonne", "France", ""},
        {"2081200", "14 FRS 1200", "Hugo", "Petit", "Lyon", "69 - Rhône", "France", "JN25KU"},
        {"", "F4KQZ", "Jean", "De Troyes", "Paris", "75 - Paris", "France", "JN18EU"},
        {"", "14 FRS 200", "Élodie", "Blanc", "TROYES", "10 - Aube", "France", ""},
        {null_text(), "14 FRS 201", null_text(), "None", "sainte-savine", null_text(), "none", null_text()},
    };
    // Adds 120 to 129 except 128, which is already in the list above. That makes 8 + 9 = 17
    // entries.
    for (int n = 120; n <= 129; ++n)
        if (n != 128)
            entries.append(Entry{QStringLiteral("2081%1").arg(n), QStringLiteral("14 FRS %1").arg(n), "Membre",
                                 QStringLiteral("N%1").arg(n), "Lyon", "69 - Rhône", "France", ""});
    insert_entries(entries);
    // One test object serves all runs, so the callsigns of the previous run would otherwise pile
    // up here.
    fixture_calls_.clear();
    for (const Entry &e : entries)
        fixture_calls_ << e.at(1).toString();

    tab_ = std::make_unique<DirectoryTab>();
    // Eight columns of 140 pixels take 1120, so the whole row fits in the width and clicks land on
    // visible cells.
    tab_->resize(1240, 600);
    // Tests start from the full listing; several rely on rows being there before they search.
    tab_->refresh_indicatifs();
}

// The tab goes first because it may still be reading the database, then the path is cleared and
// the folder removed. Resetting an empty pointer does nothing, so a test may already have closed
// the tab itself.
void TestDirectory::cleanup()
{
    tab_.reset();
    DB_PATH.clear();
    home_.reset();
}

void TestDirectory::table_columns()
{
    QStringList headings;
    for (int c = 0; c < tab_->model()->columnCount(); ++c) {
        headings << tab_->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(tab_->table_view()->columnWidth(c), 140);
    }
    QCOMPARE(headings, (QStringList{"ID DMR", "Indicatif", "Prénom", "Nom", "Ville", "Département", "Pays", "Locator"}));
    QVERIFY(tab_->table_view()->verticalHeader()->isHidden());
    // A row holds the eight values of the entry, in stored order.
    tab_->search_edit()->setText(QStringLiteral("14 FRS 128"));
    tab_->refresh_indicatifs();
    // A failed QCOMPARE leaves the test at once, so row 0 is read only when it exists.
    QCOMPARE(tab_->row_count(), 1);
    const DirectoryModel::Row &r = tab_->model()->row(0);
    QCOMPARE(QStringList(r.begin(), r.end()),
             (QStringList{"2081001", "14 FRS 128", "Mathis", "Rocher", "Troyes", "10 - Aube", "France", "JN28AH"}));
    // Asks through the model's index as the view does; the comparison above reads the stored row
    // directly.
    QCOMPARE(tab_->model()->index(0, 4).data().toString(), QStringLiteral("Troyes"));
}

// Expected callsigns are in text order, not number order: "14 FRS 1200" comes after "14 FRS 120"
// and before "14 FRS 121".
void TestDirectory::search_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");

    // "14frs128" only matches through the normalised ("14 FRS 128") and compact ("14FRS128") patterns.
    QTest::newRow("compact club callsign") << "14frs128" << QStringList{"14 FRS 128"};
    // Normalised "14 FRS 012"; raw and compact catch 120 to 129 and 1200.
    QTest::newRow("partial club callsign with spaces")
        << "14 frs 12"
        << QStringList{"14 FRS 012", "14 FRS 120", "14 FRS 1200", "14 FRS 121", "14 FRS 122", "14 FRS 123",
                       "14 FRS 124", "14 FRS 125", "14 FRS 126", "14 FRS 127", "14 FRS 128", "14 FRS 129"};
    // Only the compact pattern ("14FRS12" in callsigns without spaces) finds 120 to 129 here.
    QTest::newRow("partial club callsign without spaces")
        << "14frs12"
        << QStringList{"14 FRS 012", "14 FRS 120", "14 FRS 1200", "14 FRS 121", "14 FRS 122", "14 FRS 123",
                       "14 FRS 124", "14 FRS 125", "14 FRS 126", "14 FRS 127", "14 FRS 128", "14 FRS 129"};
    QTest::newRow("dashes are dropped from the compact pattern") << "14-frs-128" << QStringList{"14 FRS 128"};
    // Town in any letter case, and a last name that contains it.
    QTest::newRow("town") << "troyes" << QStringList{"14 FRS 128", "14 FRS 200", "F4KQZ"};
    QTest::newRow("surrounding spaces ignored") << "   troyes  " << QStringList{"14 FRS 128", "14 FRS 200", "F4KQZ"};
    // Plain letters match in either case, so "PAUL" finds "Paul".
    QTest::newRow("first name") << "PAUL" << QStringList{"14 FRS 012"};
    QTest::newRow("department") << "aube" << QStringList{"14 FRS 128", "14 FRS 200"};
    QTest::newRow("DMR id") << "2081013" << QStringList{"14 FRS 013"};
    // Accented letters only match in their own case.
    QTest::newRow("accent, same case") << "Élodie" << QStringList{"14 FRS 200"};
    QTest::newRow("accent, other case") << "élodie" << QStringList{};
    // "_" and "%" typed by the user are wildcards.
    QTest::newRow("underscore wildcard") << "FRS 1_8" << QStringList{"14 FRS 128"};
    // "Ma%n" fits "Martin" in the first entry, and the start of "Marne" in the département of
    // both.
    QTest::newRow("percent wildcard") << "Ma%n" << QStringList{"14 FRS 012", "14 FRS 013"};
    QTest::newRow("nothing") << "zzz" << QStringList{};
    // Text that could break out of a quoted value is only ever a value.
    QTest::newRow("quote") << "x' OR '1'='1" << QStringList{};
}

void TestDirectory::search()
{
    QFETCH(QString, search);
    QFETCH(QStringList, expected);
    tab_->search_edit()->setText(search);
    QTest::mouseClick(tab_->search_button(), Qt::LeftButton);
    QCOMPARE(callsigns(*tab_), expected);
    // Searching must leave the directory as it was, which matters most for the row with quotes in
    // its text.
    QCOMPARE(directory_size(), fixture_calls_.size());
}

// The flag says whether the fixture's own entries belong in the expected list: they do for an
// empty or blank search, but none of them contains "gen".
void TestDirectory::search_is_limited_and_ordered_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("whole_directory");
    QTest::newRow("empty search") << QString() << true;
    QTest::newRow("blank search") << QStringLiteral("   ") << true;
    QTest::newRow("search matching more than 1000") << QStringLiteral("gen") << false;
}

// Builds more matches than the table may show, sorts the same callsigns in memory and expects the
// first 1000. There are 367 callsigns starting with "0GEN" and 733 with "GEN ". An empty search
// thus shows 367, then the 17 of the fixture, then 616 of the others; "gen" shows 367 and 633.
void TestDirectory::search_is_limited_and_ordered()
{
    QFETCH(QString, search);
    QFETCH(bool, whole_directory);

    // 1100 more entries, inserted in a shuffled order, some sorting before the fixture's.
    QStringList generated;
    // The callsigns are all different, because 7919 shares no factor with 100000. Their text order
    // also differs from their number order: i = 1 gives "GEN 7919" and i = 14 gives "GEN 10866",
    // which sorts first.
    for (int i = 0; i < 1100; ++i)
        generated << (i % 3 == 0 ? QStringLiteral("0GEN%1").arg(i, 4, 10, QLatin1Char('0'))
                                 : QStringLiteral("GEN %1").arg(i * 7919 % 100000));
    // Keeps the insertion order from passing for the sorted order. The shuffle changes from run to
    // run, and the expected list doesn't depend on it.
    std::shuffle(generated.begin(), generated.end(), *QRandomGenerator::global());
    QList<Entry> entries;
    for (const QString &call : generated)
        entries.append(Entry{"", call, "", "", "", "", "France", ""});
    insert_entries(entries);

    tab_->search_edit()->setText(search);
    // The tab was filled before these rows existed, so it has to read again.
    tab_->refresh_indicatifs();

    QStringList all = generated;
    if (whole_directory)
        all += fixture_calls_;
    // QString compares by character code, and these callsigns are plain ASCII, so this matches a
    // byte-by-byte order in the database.
    std::sort(all.begin(), all.end());
    QCOMPARE(tab_->row_count(), 1000);
    QCOMPARE(callsigns(*tab_), all.mid(0, 1000));
}

// Four values of this entry are NULL, the name is the text "None" and the country the text "none".
// All six must come out as empty strings, while the callsign and the town stay as stored.
void TestDirectory::missing_values_are_shown_empty()
{
    tab_->search_edit()->setText(QStringLiteral("14 FRS 201"));
    tab_->refresh_indicatifs();
    QCOMPARE(tab_->row_count(), 1);
    const DirectoryModel::Row &r = tab_->model()->row(0);
    QCOMPARE(QStringList(r.begin(), r.end()), (QStringList{"", "14 FRS 201", "", "", "sainte-savine", "", "", ""}));
}

// Widgets are named by a string because they don't exist yet when the rows are built; the test
// turns the name into a widget.
void TestDirectory::return_runs_the_search_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("key");
    QTest::newRow("search entry, Return") << "search" << int(Qt::Key_Return);
    QTest::newRow("search entry, keypad Enter") << "search" << int(Qt::Key_Enter);
    QTest::newRow("line edit added deeper in the tab") << "nested" << int(Qt::Key_Return);
    QTest::newRow("editable drop-down list") << "editable combo" << int(Qt::Key_Return);
    QTest::newRow("read-only drop-down list") << "combo" << int(Qt::Key_Return);
}

// Presses the key in one of four widgets while the wanted text stands in the search field. The
// result must follow that field, whichever widget had the focus.
void TestDirectory::return_runs_the_search()
{
    QFETCH(QString, where);
    QFETCH(int, key);

    // Entry widgets placed in the tab later are bound by walking the tab again.
    auto *panel = new QWidget(tab_.get());
    auto *inner = new QWidget(panel);
    auto *nested = new QLineEdit(inner);
    auto *editable = new QComboBox(panel);
    editable->setEditable(true);
    auto *combo = new QComboBox(panel);
    combo->addItems({QStringLiteral("un"), QStringLiteral("deux")});
    tab_->bind_all_indicatif_entries_return(tab_.get());
    tab_->bind_all_indicatif_entries_return(tab_.get()); // walking twice binds once

    tab_->show();
    QVERIFY(QTest::qWaitForWindowExposed(tab_.get()));
    const int everything = tab_->row_count();
    QCOMPARE(everything, fixture_calls_.size());

    // An editable drop-down list takes typing in its inner line edit, so the key goes there; a
    // read-only one receives the key itself.
    QWidget *target = where == QLatin1String("search") ? static_cast<QWidget *>(tab_->search_edit())
                    : where == QLatin1String("nested") ? static_cast<QWidget *>(nested)
                    : where == QLatin1String("editable combo") ? static_cast<QWidget *>(editable->lineEdit())
                                                               : static_cast<QWidget *>(combo);
    tab_->search_edit()->setText(QStringLiteral("troyes"));
    QCOMPARE(tab_->row_count(), everything); // typing alone does not search
    // The key is sent to the widget that would hold the keyboard focus in real use.
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(callsigns(*tab_), (QStringList{"14 FRS 128", "14 FRS 200", "F4KQZ"}));

    // Once per key press: a second search after the text changed shows the new result.
    tab_->search_edit()->setText(QStringLiteral("paul"));
    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(callsigns(*tab_), QStringList{"14 FRS 012"});
}

// The two rows differ in how the read fails: a file that is not a database, and a path whose
// folder doesn't exist. The title and the first words of the message tell them apart.
void TestDirectory::read_failure_empties_table_and_is_told_once_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("lead");
    QTest::newRow("damaged file") << "broken.db" << "Base de données endommagée" << "La base de données ";
    QTest::newRow("folder gone") << "gone/kestrane.db" << "Kestrane" << "Impossible de lire la base d'indicatifs.\n\n";
}

void TestDirectory::read_failure_empties_table_and_is_told_once()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QString, lead);
    ScriptedPrompter prompts;
    // Without rows at the start, the empty table checked below would prove nothing.
    QVERIFY(tab_->row_count() > 0);
    const QString broken = home_->file(file);
    QFile f(broken);
    // For "gone/kestrane.db" the open fails because the folder is missing, so no file appears and
    // the path stays unreachable. For the other row, 4096 bytes of "x" take the place of a
    // database.
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(4096, 'x'));
    f.close();
    DB_PATH = broken;
    tab_->refresh_indicatifs();
    QCOMPARE(tab_->row_count(), 0);
    // The same failure a second time must not bring a second message.
    tab_->refresh_indicatifs();
    QCOMPARE(prompts.shown.size(), 1);
    QCOMPARE(prompts.shown.first().title, title);
    QVERIFY2(prompts.shown.first().text.startsWith(lead), qPrintable(prompts.shown.first().text));
    // Something longer than ten characters has to follow the fixed opening, so the message can't
    // end without giving a reason.
    QVERIFY(prompts.shown.first().text.size() > lead.size() + 10);
}

// A short text that neither index can answer, in a directory too large to read on the window
// thread (its largest rowid says so): the table empties, the rows come from a thread, a later
// search takes the place of one under way, a failure is told, and a tab closed during a read
// leaves nothing behind.
void TestDirectory::whole_directory_is_read_while_the_window_goes_on()
{
    ScriptedPrompter prompts;
    // An entry without a callsign keeps the first entries in callsign order from answering;
    // the rowid makes the directory count as a large one.
    {
        DbConnection conn;
        conn.exec(QStringLiteral("INSERT INTO indicatifs (id, indicatif, prenom, nom) VALUES (?, NULL, 'Sans', 'Indicatif')"),
                  {DIRECTORY_QUICK_PLAIN_ENTRIES + 1});
    }
    // Counts finished searches; the steps below wait on this number instead of a fixed time.
    QSignalSpy searched(tab_.get(), &DirectoryTab::searched);
    tab_->search_edit()->setText(QStringLiteral("sa"));
    tab_->refresh_indicatifs();
    // No events are processed between the call and these checks, so they see the state in which
    // the read is still under way.
    QCOMPARE(tab_->row_count(), 0);
    QVERIFY(tab_->searching());
    QTRY_COMPARE(searched.count(), 1);
    QVERIFY(!tab_->searching());
    // "sa" matches "Sans" in the new entry and "sainte-savine" in the other. The missing callsign
    // comes first because SQLite sorts NULL before text.
    QCOMPARE(callsigns(*tab_), (QStringList{QString(), QStringLiteral("14 FRS 201")}));
    QCOMPARE(tab_->model()->row(0)[3], QStringLiteral("Indicatif"));

    // Two searches in a row: the table ends on the second.
    tab_->refresh_indicatifs();
    tab_->search_edit()->setText(QStringLiteral("ug"));
    tab_->refresh_indicatifs();
    // Two searches were started but the count rises by one: the replaced search doesn't report an
    // end. "ug" is found in "Hugo" alone.
    QTRY_COMPARE(searched.count(), 2);
    QVERIFY(!tab_->searching());
    // Gives a late result of the replaced search time to arrive, so that the two checks after it
    // would notice one.
    QTest::qWait(50);
    QCOMPARE(searched.count(), 2);
    QCOMPARE(callsigns(*tab_), QStringList{QStringLiteral("14 FRS 1200")});

    // A text the index answers is still shown at once.
    tab_->search_edit()->setText(QStringLiteral("Troyes"));
    tab_->refresh_indicatifs();
    QVERIFY(!tab_->searching());
    QVERIFY(tab_->row_count() > 0);

    // The read fails: the table stays empty and the failure is told.
    tab_->search_edit()->setText(QStringLiteral("sa"));
    {
        DbConnection conn;
        // Copies the rows aside, because the table is about to be dropped and the last step needs
        // it again.
        conn.exec(QStringLiteral("CREATE TABLE indicatifs_kept AS SELECT * FROM indicatifs"));
    }
    // The table goes between the window's look and the thread's read.
    DirectoryTab::before_whole_read() = [] {
        DbConnection conn;
        conn.exec(QStringLiteral("DROP TABLE indicatifs"));
    };
    tab_->refresh_indicatifs();
    // The hook is static and outlives this call. Left in place, it would drop the table again at
    // the next whole read.
    DirectoryTab::before_whole_read() = nullptr;
    // A failed read also signals its end, so a listener isn't left waiting.
    QTRY_COMPARE(searched.count(), 3);
    QCOMPARE(tab_->row_count(), 0);
    QCOMPARE(prompts.shown.size(), 1);
    QVERIFY2(prompts.shown.first().text.startsWith(QStringLiteral("Impossible de lire la base d'indicatifs.\n\n")),
             qPrintable(prompts.shown.first().text));

    // Closed during a read: waited for.
    {
        DbConnection conn;
        // A read first: this connection learns that another one dropped the table.
        conn.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        conn.exec(QStringLiteral("ALTER TABLE indicatifs_kept RENAME TO indicatifs"));
    }
    tab_->refresh_indicatifs();
    // Destroys the tab straight after starting a search, without letting events run in between.
    tab_.reset();
    // Qt keeps a named connection until it is removed, so an empty list shows that the reads and
    // the blocks above took theirs down.
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList{});
}

// Follows an addition from the button to the stored entry. The search text "Dupont" arrives in the
// editor as the callsign "DUPONT", two fields are filled in, and the tab then lists just the new
// entry.
void TestDirectory::add_uses_search_text_as_callsign()
{
    ScriptedPrompter prompts;
    QSignalSpy edited(tab_.get(), &DirectoryTab::entry_edited);
    tab_->search_edit()->setText(QStringLiteral("Dupont"));

    QStringList shown;
    QString title;
    // Has to be registered before the click, since the click doesn't return until the dialog has
    // closed. The function writes to local variables, which is fine because they outlive that
    // click.
    on_next_modal([&](QWidget *w) {
        auto *d = qobject_cast<AddIndicatifDialog *>(w);
        // Any other window is closed, so the test fails on its comparisons rather than hanging.
        if (!d) {
            w->close();
            return;
        }
        title = d->windowTitle();
        // Read before anything is typed, so these are the values the editor opened with.
        shown = editor_fields(*d);
        d->prenom_edit()->setText(QStringLiteral("Jean"));
        d->ville_edit()->setText(QStringLiteral("Paris"));
        QTest::mouseClick(find_button(d, QStringLiteral("Enregistrer dans la base")), Qt::LeftButton);
    });
    QTest::mouseClick(tab_->add_button(), Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Ajouter un nouvel indicatif"));
    // Seven fields: the DMR id is not among them. The country is filled in beforehand.
    QCOMPARE(shown, (QStringList{"DUPONT", "", "", "", "", "France", ""}));
    const auto saved = lookup_call(QStringLiteral("DUPONT"));
    QVERIFY(saved);
    QCOMPARE(saved->id_dmr, QString(""));
    QCOMPARE(saved->prenom, QStringLiteral("Jean"));
    QCOMPARE(saved->locator, QStringLiteral("JN18EU")); // filled from the town on saving
    QCOMPARE(directory_size(), fixture_calls_.size() + 1);
    QCOMPARE(tab_->search_edit()->text(), QStringLiteral("DUPONT"));
    QCOMPARE(callsigns(*tab_), QStringList{"DUPONT"});
    QCOMPARE(prompts.summary(), QStringList{QStringLiteral("Kestrane|Indicatif ajouté à la base locale.")});
    QCOMPARE(prompts.shown.first().kind, BoxKind::Information);
    // The signal belongs to editing an existing entry; an addition must not send it.
    QCOMPARE(edited.size(), 0);
}

// The callsign has to be in the current listing. A failed check here returns from this helper
// alone, and the calling test goes on with the failure recorded.
void TestDirectory::double_click(const QString &callsign)
{
    tab_->show();
    QVERIFY(QTest::qWaitForWindowExposed(tab_.get()));
    const int row = int(callsigns(*tab_).indexOf(callsign));
    QVERIFY(row >= 0);
    QTableView *view = tab_->table_view();
    const QModelIndex index = tab_->model()->index(row, 2);
    // Brings the row into view; the position of a hidden row would fall outside the viewport that
    // receives the click.
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    // Selects the row first, because a double-click with nothing selected opens no editor.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// The growth column is the change in the number of entries: 0 when the callsign stays and the
// entry is replaced, 1 when a new callsign adds an entry beside the old one.
void TestDirectory::edit_saves_under_edited_callsign_data()
{
    QTest::addColumn<QString>("typed_callsign");
    QTest::addColumn<QString>("saved_callsign");
    QTest::addColumn<QString>("saved_id_dmr");
    QTest::addColumn<int>("growth");
    QTest::newRow("same callsign: replaced, DMR id kept") << "14 FRS 128" << "14 FRS 128" << "2081001" << 0;
    // Typed as "14frs999", the callsign is stored with its spaces and capitals. The DMR id stays
    // with the old entry.
    QTest::newRow("new callsign: new entry without DMR id, old kept") << "14frs999" << "14 FRS 999" << "" << 1;
}

void TestDirectory::edit_saves_under_edited_callsign()
{
    QFETCH(QString, typed_callsign);
    QFETCH(QString, saved_callsign);
    QFETCH(QString, saved_id_dmr);
    QFETCH(int, growth);
    ScriptedPrompter prompts;
    QSignalSpy edited(tab_.get(), &DirectoryTab::entry_edited);

    QStringList shown;
    QString title;
    on_next_modal([&](QWidget *w) {
        auto *d = qobject_cast<AddIndicatifDialog *>(w);
        if (!d) {
            w->close();
            return;
        }
        title = d->windowTitle();
        shown = editor_fields(*d);
        d->ind_edit()->setText(typed_callsign);
        // The trailing space must be gone after saving, and the lower-case locator below must be
        // stored in capitals.
        d->prenom_edit()->setText(QStringLiteral("Mat "));
        d->loc_edit()->setText(QStringLiteral("jn18eu"));
        QTest::mouseClick(find_button(d, QStringLiteral("Enregistrer dans la base")), Qt::LeftButton);
    });
    double_click(QStringLiteral("14 FRS 128"));

    QCOMPARE(title, QStringLiteral("Modifier un indicatif"));
    QCOMPARE(shown, (QStringList{"14 FRS 128", "Mathis", "Rocher", "Troyes", "10 - Aube", "France", "JN28AH"}));
    const auto saved = lookup_call(saved_callsign);
    QVERIFY(saved);
    QCOMPARE(saved->id_dmr, saved_id_dmr);
    QCOMPARE(saved->prenom, QStringLiteral("Mat"));
    // A field the user didn't touch keeps its value.
    QCOMPARE(saved->nom, QStringLiteral("Rocher"));
    // The town is still Troyes, yet the typed locator is the one stored.
    QCOMPARE(saved->locator, QStringLiteral("JN18EU"));
    QCOMPARE(directory_size(), fixture_calls_.size() + growth);
    if (growth) {
        // Under a new callsign the old entry must remain with its former first name and DMR id.
        const auto old = lookup_call(QStringLiteral("14 FRS 128"));
        QVERIFY(old);
        QCOMPARE(old->prenom, QStringLiteral("Mathis"));
        QCOMPARE(old->id_dmr, QStringLiteral("2081001"));
    }

    QCOMPARE(tab_->search_edit()->text(), saved_callsign);
    QCOMPARE(callsigns(*tab_), QStringList{saved_callsign});
    QCOMPARE(edited.size(), 1);
    // The signal carries the values as they were saved, already tidied, not as they were typed.
    const auto values = edited.first().first().value<IndicatifValues>();
    QCOMPARE(values.indicatif, saved_callsign);
    QCOMPARE(values.prenom, QStringLiteral("Mat"));
    QCOMPARE(values.ville, QStringLiteral("Troyes"));
    QCOMPARE(values.locator, QStringLiteral("JN18EU"));
    QCOMPARE(prompts.summary(), QStringList{QStringLiteral("Kestrane|Indicatif modifié et enregistré dans la base locale.")});
    QCOMPARE(prompts.shown.first().kind, BoxKind::Information);
}

void TestDirectory::cancel_saves_nothing_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<bool>("with_button");
    QTest::newRow("add, Annuler") << false << true;
    QTest::newRow("add, closed") << false << false;
    QTest::newRow("edit, Annuler") << true << true;
    QTest::newRow("edit, closed") << true << false;
}

// Opens the editor, changes two fields and leaves without saving. Stored entries, search text and
// listing must be the same as before, with no message and no signal.
void TestDirectory::cancel_saves_nothing()
{
    QFETCH(bool, editing);
    QFETCH(bool, with_button);
    ScriptedPrompter prompts;
    QSignalSpy edited(tab_.get(), &DirectoryTab::entry_edited);
    const QStringList before = stored_rows();
    // Editing needs the row "14 FRS 128" in the listing, hence the empty search. Adding starts
    // from a text, to show that leaving the editor doesn't rewrite it.
    const QString search = editing ? QString() : QStringLiteral("Dupont");
    tab_->search_edit()->setText(search);
    tab_->refresh_indicatifs();
    const QStringList listed = callsigns(*tab_);

    bool opened = false;
    on_next_modal([&](QWidget *w) {
        opened = qobject_cast<AddIndicatifDialog *>(w) != nullptr;
        if (auto *d = qobject_cast<AddIndicatifDialog *>(w)) {
            // Changes are typed first, so that a save by mistake would show up in the stored rows.
            d->ind_edit()->setText(QStringLiteral("F1ABC"));
            d->prenom_edit()->setText(QStringLiteral("Changé"));
        }
        // Closes the window when the button isn't wanted, and also when it isn't found, so the
        // dialog can't stay open and block the test.
        if (QPushButton *cancel = find_button(w, QStringLiteral("Annuler")); cancel && with_button)
            QTest::mouseClick(cancel, Qt::LeftButton);
        else
            w->close();
    });
    if (editing)
        double_click(QStringLiteral("14 FRS 128"));
    else
        QTest::mouseClick(tab_->add_button(), Qt::LeftButton);

    // Without this, the test would also pass if no editor had opened at all.
    QVERIFY(opened);
    QCOMPARE(stored_rows(), before);
    QVERIFY(prompts.shown.isEmpty());
    QCOMPARE(edited.size(), 0);
    QCOMPARE(tab_->search_edit()->text(), search);
    QCOMPARE(callsigns(*tab_), listed);
}

void TestDirectory::double_click_without_selection_does_nothing_data()
{
    QTest::addColumn<bool>("select_row");
    QTest::addColumn<int>("button");
    QTest::newRow("left button, nothing selected") << false << int(Qt::LeftButton);
    QTest::newRow("right button on a selected row") << true << int(Qt::RightButton);
}

// Double-clicks where no editor may open: on empty space with nothing selected, or on a selected
// row with the right button.
void TestDirectory::double_click_without_selection_does_nothing()
{
    QFETCH(bool, select_row);
    QFETCH(int, button);
    ScriptedPrompter prompts;
    // Leaves a single row, so most of the view below it is empty.
    tab_->search_edit()->setText(QStringLiteral("14frs128"));
    tab_->refresh_indicatifs();
    tab_->show();
    QVERIFY(QTest::qWaitForWindowExposed(tab_.get()));
    QTableView *view = tab_->table_view();
    QPoint at(20, view->viewport()->height() - 10); // below the only row
    if (select_row) {
        view->selectRow(0);
        at = view->visualRect(tab_->model()->index(0, 1)).center();
    } else {
        view->clearSelection();
    }

    bool opened = false;
    // If a dialog opened after all, this notes it and closes it, so the double-click returns and
    // the check below fails cleanly.
    on_next_modal([&](QWidget *w) {
        opened = true;
        w->close();
    }, 300);
    QTest::mouseDClick(view->viewport(), Qt::MouseButton(button), {}, at);
    // Lets events run for a while before concluding that nothing opened.
    QTest::qWait(400);
    QVERIFY(!opened);
    QVERIFY(prompts.shown.isEmpty());
}

void TestDirectory::save_failure_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("titles");
    // A database that cannot be reached: the editor closes and nothing is said.
    QTest::newRow("folder gone") << "gone/kestrane.db" << QStringList();
    // A damaged file refuses the change, and the user learns why.
    QTest::newRow("damaged file") << "broken.db"
                                  << QStringList({QStringLiteral("Kestrane"), QStringLiteral("Base de données endommagée")});
}

// Breaks the database between opening the editor and pressing save. The expected box titles are
// compared in order, so a missing, extra or swapped message fails the test.
void TestDirectory::save_failure()
{
    QFETCH(QString, file);
    QFETCH(QStringList, titles);
    ScriptedPrompter prompts;
    tab_->search_edit()->setText(QStringLiteral("Dupont"));
    const QString broken = home_->file(file);
    on_next_modal([&](QWidget *w) {
        // The database becomes unusable while the editor is open.
        QFile f(broken);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(4096, 'x'));
        f.close();
        // The tab was filled from the intact database; from here on, new connections go to the
        // damaged or unreachable path.
        DB_PATH = broken;
        if (QPushButton *save = find_button(w, QStringLiteral("Enregistrer dans la base")))
            QTest::mouseClick(save, Qt::LeftButton);
        else
            w->close();
    });
    // Returns once the editor has closed, so the messages have been collected by the next line.
    tab_->add_blank_indicatif();
    QStringList shown;
    for (const ShownBox &b : std::as_const(prompts.shown))
        shown << b.title;
    QCOMPARE(shown, titles);
    // The failed save is reported first, ahead of the box about the damaged file; only the first
    // line of its text is fixed.
    if (!titles.isEmpty())
        QCOMPARE(prompts.shown.first().text.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Impossible d'enregistrer l'indicatif."));
    // After a successful addition the field would read "DUPONT"; after a failure the user's own
    // spelling stays.
    QCOMPARE(tab_->search_edit()->text(), QStringLiteral("Dupont"));
}

// Real widgets are shown and clicked, so a full QApplication is needed.
QTEST_MAIN(TestDirectory)
#include "tst_directory.moc"
