// Deleting one contact from the log table's menu, resetting the log after a backup, and the
// CSV export.

#include "data_fixture.h"
#include "storage/schema/schema.h"

#include "core/constants.h"
#include "storage/transfer/log_csv.h"
#include "log/log_table_model.h"
#include "formats/csv.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// The three bytes of the UTF-8 byte order mark. The exact-content checks put them before the
// header, so a file without the mark fails.
const QByteArray BOM("\xEF\xBB\xBF");
// The twenty columns of the backup in fixed order. The plain export also carries created_at and
// updated_at and follows the table's own column order, so the two headers can't be shared.
const QString BACKUP_HEADER = QStringLiteral(
    "id;progressive;date_qso;heure_qso;indicatif;prenom;nom;ville;departement;pays;locator;canal;frequence;"
    "signal_recu;pwr;distance_km;azimut;expedition;notes;mode");

// Right-clicks the table at `pos` as the window system delivers it, the context-menu request
// coming after the button press (X11) or after the release (Windows), and, once the menu
// shows, picks the entry `text`. Returns the entries the menu offered.
QStringList right_click_and_choose(QTableView *table, const QPoint &pos, const QString &text,
                                   bool menu_on_release = false)
{
    QStringList offered;
    // Polling has to start before the mouse events. If the menu runs its own event loop, the event
    // delivery below returns only once the menu closes, and only a timer can act in between.
    // `offered` is captured by reference, so it must be filled before the function returns.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &offered, text] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped first, so that no second tick handles the same menu while the key click is
        // processed. Deletion is deferred because the timer is still emitting the signal that runs
        // this lambda.
        poll->stop();
        poll->deleteLater();
        // The loop goes on after a match, so `offered` gets the whole menu in order and callers
        // can compare it with an exact list.
        for (QAction *a : menu->actions()) {
            offered << a->text();
            if (a->text() == text)
                menu->setActiveAction(a);
        }
        // Return triggers the entry made active above, and closing the menu lets the blocked event
        // delivery go on.
        QTest::keyClick(menu, Qt::Key_Return);
    });
    poll->start(10);
    // Item views take mouse input on their viewport, so `pos` is in viewport coordinates, the same
    // system that visualRect() and indexAt() use.
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, pos);
    if (menu_on_release)
        QTest::mouseRelease(table->viewport(), Qt::RightButton, {}, pos);
    // The context-menu request is sent by hand between or after the button events, which is what
    // lets the caller choose the order. sendEvent() delivers it synchronously, so an event on the
    // stack is enough.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, table->viewport()->mapToGlobal(pos));
    QCoreApplication::sendEvent(table->viewport(), &event);
    if (!menu_on_release)
        QTest::mouseRelease(table->viewport(), Qt::RightButton, {}, pos);
    return offered;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in `_data` supplies the rows for the
// test of the same name. Every test builds its own DataFixture, queues the answers for the dialogs
// in `fx.prompter.answers`, acts on the tab, then checks the boxes shown, the database and the
// files. Answers must be queued before the action, because the dialogs are answered while it runs.
class TestLogExport : public QObject {
    Q_OBJECT

private slots:
    void init();

    void delete_from_context_menu_data();
    void delete_from_context_menu();
    void delete_row_without_id();
    void reset_data();
    void reset();
    void backup_holds_all_contacts_oldest_first();
    void export_header_follows_the_table_data();
    void export_header_follows_the_table();
    void export_writes_awkward_values_faithfully();
    void export_field_encoding_data();
    void export_field_encoding();
    void export_failures_data();
    void export_failures();
};

void TestLogExport::init()
{
    // Qt Test calls init() before each test row, so the variable is in place before the test body
    // creates its fixture and tab. 60000 ms is one minute.
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "60000");
}

void TestLogExport::delete_from_context_menu_data()
{
    // `answer` is the reply to the confirmation. It goes unused where nothing is selected, since
    // no question is asked there, and `selected` matters only when `on_row` is false.
    QTest::addColumn<bool>("on_row");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("selected"); // for the empty area: a row was selected before
    QTest::addColumn<bool>("menu_on_release");
    QTest::newRow("on a row, confirmed") << true << true << false << false;
    QTest::newRow("on a row, refused") << true << false << false << false;
    QTest::newRow("on a row, menu on release") << true << true << false << true;
    QTest::newRow("empty area, nothing selected") << false << false << false << false;
    QTest::newRow("empty area, the selected row confirmed") << false << true << true << false;
    QTest::newRow("empty area, the selected row, menu on release") << false << true << true << true;
}

void TestLogExport::delete_from_context_menu()
{
    QFETCH(bool, on_row);
    QFETCH(bool, answer);
    QFETCH(bool, selected);
    QFETCH(bool, menu_on_release);
    DataFixture fx;
    // The table lists the newest contact first, so `second` is at row 0 and `first` at row 1. The
    // deletion always aims at row 1.
    const qlonglong first = DataFixture::insert_contact(QStringLiteral("14 FRS 001"), QStringLiteral("04/03/2025"), 1);
    const qlonglong second = DataFixture::insert_contact(QStringLiteral("14 FRS 002"), QStringLiteral("05/03/2025"), 2);
    LogTab &tab = fx.make_tab();
    tab.show();
    // The positions used below come from visualRect() and the viewport's height, which are
    // meaningful only once the window is laid out and shown.
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QTableView *table = tab.table();

    QPoint pos;
    if (on_row) {
        // Editing the newest contact; the right-click then picks the older one.
        table->selectRow(0);
        // Row 0 is loaded in the form while row 1 gets the right-click. Deleting the contact being
        // edited, rather than the one under the pointer, would then fail the checks on `first` and
        // `second`.
        tab.load_selected_qso();
        QVERIFY(tab.form().editing_id().has_value());
        pos = table->visualRect(table->model()->index(1, LogTableModel::Indicatif)).center();
        fx.prompter.answers << answer;
    } else {
        table->clearSelection();
        if (selected) {
            // The older contact, picked with the left button; the selection then stays.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                              table->visualRect(table->model()->index(1, LogTableModel::Indicatif)).center());
            // Queued only when a row is selected. With no selection the tab should warn without
            // asking anything.
            fx.prompter.answers << answer;
        }
        // Five pixels above the bottom edge, below the two rows. The check that follows proves no
        // row lies there, otherwise the case would test a click on a row.
        pos = QPoint(20, table->viewport()->height() - 5);
        QVERIFY(!table->indexAt(pos).isValid());
    }
    const QStringList offered =
        right_click_and_choose(table, pos, QStringLiteral("Supprimer ce QSO"), menu_on_release);
    // The menu has this single entry in every case, even over the empty area with nothing
    // selected.
    QCOMPARE(offered, QStringList{QStringLiteral("Supprimer ce QSO")});

    if (!on_row && !selected) {
        // summary() gives one "title|text" string per box, so comparing with a one-element list
        // also proves that no other box appeared.
        QCOMPARE(fx.prompter.summary(),
                 QStringList{QStringLiteral("Suppression QSO|Cliquez d'abord sur une ligne QSO à supprimer.")});
        QCOMPARE(fx.prompter.shown.first().kind, BoxKind::Warning);
        QCOMPARE(DataFixture::count_contacts(), 2);
        return;
    }
    // A refusal leaves the one row selected, while a deletion leaves no selection that could carry
    // over to the remaining contact.
    QCOMPARE(table->selectionModel()->selectedRows().size(), answer ? 0 : 1);
    QCOMPARE(fx.prompter.shown.first().title, QStringLiteral("Confirmer suppression QSO"));
    // The question names the contact by its database id, call sign, date and time. Expecting
    // `first` here proves that row 1 is the target in both the on-row and the selected-row cases.
    QCOMPARE(fx.prompter.shown.first().text,
             QStringLiteral("Supprimer définitivement ce QSO ?\n\nN° base : %1\nIndicatif : 14 FRS 001\n"
                            "Date : 04/03/2025  Heure : 18:45")
                 .arg(first));
    // Only the "on a row, refused" row gets here, as the other row with a false answer returned
    // earlier. The contact loaded from row 0 must therefore still be in editing.
    if (!answer) {
        QCOMPARE(fx.prompter.shown.size(), 1);
        QCOMPARE(DataFixture::count_contacts(), 2);
        QVERIFY(tab.form().editing_id().has_value());
        return;
    }
    QVERIFY2(fx.prompter.unexpected.isEmpty(), qPrintable(fx.prompter.unexpected.join(QLatin1Char('\n'))));
    QCOMPARE(fx.prompter.summary().last(), QStringLiteral("Suppression QSO|QSO supprimé."));
    QVERIFY(DataFixture::contact(first).isEmpty());
    QVERIFY(!DataFixture::contact(second).isEmpty());
    QCOMPARE(tab.table_model()->rowCount(), 1);
    QCOMPARE(tab.table_model()->value(0, LogTableModel::Id), QString::number(second));
    // The form is cleared, editing ended, with the next number.
    QVERIFY(!tab.form().editing_id().has_value());
    QCOMPARE(tab.form().call_var()->text(), QString());
    // The remaining contact has number 2, so the next one proposed is 3, although only one contact
    // is left.
    QCOMPARE(tab.form().progressive_var()->text(), QStringLiteral("3"));
}

void TestLogExport::delete_row_without_id()
{
    DataFixture fx;
    LogTab &tab = fx.make_tab();
    // One empty string per column, with only the call sign filled in. The row goes straight into
    // the model, so its id stays empty as no stored contact's would.
    QStringList row(LogTableModel::ColumnCount);
    row[LogTableModel::Indicatif] = QStringLiteral("F4KQZ");
    tab.table_model()->set_rows({row});
    tab.table()->selectRow(0);
    tab.delete_selected_qso();
    // No answer is queued because the missing id has to stop the deletion before the confirmation.
    // The single expected box is the error.
    QCOMPARE(fx.prompter.summary(), QStringList{QStringLiteral("Suppression QSO|Impossible d'identifier le QSO sélectionné.")});
    QCOMPARE(fx.prompter.shown.first().kind, BoxKind::Error);
}

void TestLogExport::reset_data()
{
    // Each row stops the reset at a later step: first question, folder chooser, writing the
    // backup, final confirmation, completion. `boxes` lists every box expected on the way, in
    // order.
    QTest::addColumn<bool>("first");
    QTest::addColumn<QString>("folder"); // "", "missing" or "ok"
    QTest::addColumn<bool>("final");
    QTest::addColumn<QStringList>("boxes"); // {path} stands for the backup's path
    QTest::addColumn<bool>("emptied");

    // The first question says plainly that "Non" cancels.
    const QString ask = QStringLiteral("Reset Log QSO|Vous allez supprimer tout le journal QSO.\n\nVoulez-vous choisir un "
                                       "dossier de sauvegarde avant suppression ?\n\n« Non » annule la suppression : "
                                       "rien n'est effacé.");
    const QString cancelled = QStringLiteral("Reset annulé|Aucune sauvegarde effectuée. Suppression annulée.");
    const QString confirm = QStringLiteral("Confirmation définitive|Sauvegarde créée :\n{path}\n\nSupprimer définitivement "
                                           "tous les QSO du logiciel ?");
    QTest::newRow("no to the first question") << false << "" << false << QStringList{ask} << false;
    QTest::newRow("folder chooser cancelled") << true << "" << false << QStringList{ask, cancelled} << false;
    // The trailing `*` marks a text of which only the beginning is fixed. reset() then requires
    // some detail after that beginning.
    QTest::newRow("backup cannot be written")
        << true << "missing" << false
        << QStringList{ask, QStringLiteral("Sauvegarde log|Impossible de sauvegarder le log.\n\n*"), cancelled} << false;
    QTest::newRow("no to the final confirmation") << true << "ok" << false << QStringList{ask, confirm} << false;
    QTest::newRow("confirmed")
        << true << "ok" << true
        << QStringList{ask, confirm, QStringLiteral("Reset Log QSO|Journal QSO vidé après sauvegarde.")} << true;
}

void TestLogExport::reset()
{
    QFETCH(bool, first);
    QFETCH(QString, folder);
    QFETCH(bool, final);
    QFETCH(QStringList, boxes);
    QFETCH(bool, emptied);
    DataFixture fx;
    for (int i = 1; i <= 3; ++i)
        DataFixture::insert_contact(QStringLiteral("14 FRS 00%1").arg(i), QStringLiteral("05/03/2025"), i);
    LogTab &tab = fx.make_tab();
    // A contact is put in editing first, so the end of the test can tell an abandoned reset, which
    // keeps the form as it was, from a completed one, which clears it.
    tab.table()->selectRow(0);
    tab.load_selected_qso();

    // A null string stands for a cancelled chooser. For "missing" even the parent folder `absent`
    // doesn't exist, so the backup can't be written there.
    const QString chosen = folder == QLatin1String("ok") ? fx.home.file(QStringLiteral("sauvegardes"))
        : folder == QLatin1String("missing")            ? fx.home.file(QStringLiteral("absent/dossier"))
                                                        : QString();
    if (folder == QLatin1String("ok"))
        QVERIFY(QDir().mkpath(chosen));
    // Answers are queued in the order the dialogs come, and only as many as the case reaches: yes
    // or no, then the folder, then the final yes or no. A failed or cancelled backup must never
    // get to the last question.
    fx.prompter.answers << first;
    if (first)
        fx.prompter.answers << chosen;
    if (folder == QLatin1String("ok"))
        fx.prompter.answers << final;

    QTest::mouseClick(tab.form().btn_reset_log(), Qt::LeftButton);

    QVERIFY2(fx.prompter.unexpected.isEmpty(), qPrintable(fx.prompter.unexpected.join(QLatin1Char('\n'))));
    QCOMPARE(fx.prompter.chooser_titles,
             first ? QStringList{QStringLiteral("Choisir le dossier de sauvegarde du log QSO")} : QStringList());

    QString backup;
    // Covers both the confirmed and the refused final question: the backup is written before that
    // question, so it stays on disk even when the log is kept.
    if (folder == QLatin1String("ok")) {
        const QStringList files = QDir(chosen).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        // Eight digits, an underscore and six digits, as in
        // sauvegarde_log_qso_20250305_184500.csv.
        QVERIFY2(QRegularExpression(QStringLiteral("^sauvegarde_log_qso_\\d{8}_\\d{6}\\.csv$")).match(files.first()).hasMatch(),
                 qPrintable(files.first()));
        backup = QDir::toNativeSeparators(QDir(chosen).filePath(files.first()));
        // One line end for the header and one for each of the three contacts.
        QCOMPARE(read_file(backup).count("\r\n"), 4);
    } else if (folder == QLatin1String("missing")) {
        QVERIFY(!QFileInfo::exists(fx.home.file(QStringLiteral("absent"))));
    }

    const QStringList shown = fx.prompter.summary();
    QCOMPARE(shown.size(), boxes.size());
    for (int i = 0; i < boxes.size(); ++i) {
        QString expected = boxes[i];
        expected.replace(QStringLiteral("{path}"), backup);
        // chopped(1) drops the `*`. As expected.size() still counts it, the text must run at least
        // five characters past the fixed beginning, so an error without any detail fails.
        if (expected.endsWith(QLatin1Char('*')))
            QVERIFY2(shown[i].startsWith(expected.chopped(1)) && shown[i].size() > expected.size() + 3, qPrintable(shown[i]));
        else
            QCOMPARE(shown[i], expected);
    }

    // Only the final confirmation, which destroys the log, answers "Non" by default.
    QCOMPARE(fx.prompter.default_no_titles,
             folder == QLatin1String("ok") ? QStringList{QStringLiteral("Confirmation définitive")} : QStringList());
    QCOMPARE(DataFixture::count_contacts(), emptied ? 0 : 3);
    QCOMPARE(tab.table_model()->rowCount(), emptied ? 0 : 3);
    if (emptied) {
        // With no contact left, numbering starts again at 1.
        QCOMPARE(tab.form().progressive_var()->text(), QStringLiteral("1"));
        QVERIFY(!tab.form().editing_id().has_value());
    } else {
        QVERIFY(tab.form().editing_id().has_value());
    }
}

void TestLogExport::backup_holds_all_contacts_oldest_first()
{
    DataFixture fx;
    const qlonglong a = DataFixture::insert_contact(QStringLiteral("14 FRS 001"), QStringLiteral("01/03/2025"), 1);
    // The number "2b" isn't an integer and has to come out of the backup unchanged.
    const qlonglong b = DataFixture::insert_contact(QStringLiteral("F4KQZ"), QStringLiteral("02/03/2025"), QStringLiteral("2b"));
    DataFixture::sql(QStringLiteral("UPDATE contacts SET mode = 'DMR' WHERE id = ?"), {b});
    // Everything but the id and the call sign is NULL, to show that missing values become empty
    // fields and don't drop a column.
    DataFixture::sql(QStringLiteral("INSERT INTO contacts (progressive, indicatif, notes) VALUES (NULL, 'EMPTY', NULL)"));
    const qlonglong c = DataFixture::last_id();
    LogTab &tab = fx.make_tab();
    fx.prompter.answers << fx.home.path();
    const QString path = tab.export_log_before_reset();
    QVERIFY(fx.prompter.shown.isEmpty());
    // The chooser supplies a folder, and the returned path is that of the file created directly in
    // it.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(fx.home.path()).absoluteFilePath());

    // Builds an expected line from the values that vary; the rest are the values insert_contact()
    // stores by default. The multi-argument arg() replaces all markers in one pass, so an inserted
    // value is never searched for markers.
    const auto row = [](qlonglong id, const QString &progressive, const QString &call, const QString &date,
                        const QString &mode) {
        return QStringLiteral("%1;%2;%3;18:45;%4;Prénom;Nom;Troyes;10 - Aube;France;JN28AH;1;446.00625 MHz;59;0.5w;"
                              "136.6;116°;;;%5\r\n")
            .arg(QString::number(id), progressive, date, call, mode);
    };
    const QString expected = BACKUP_HEADER + QStringLiteral("\r\n")
        + row(a, QStringLiteral("1"), QStringLiteral("14 FRS 001"), QStringLiteral("01/03/2025"), QString())
        + row(b, QStringLiteral("2b"), QStringLiteral("F4KQZ"), QStringLiteral("02/03/2025"), QStringLiteral("DMR"))
        + QStringLiteral("%1;;;;EMPTY;;;;;;;;;;;;;;;\r\n").arg(c);
    // Comparing the whole file catches a wrong order, an extra line or stray bytes at the end, not
    // just missing contacts.
    QCOMPARE(read_file(path), BOM + expected.toUtf8());
}

void TestLogExport::export_header_follows_the_table_data()
{
    QTest::addColumn<bool>("older_schema");
    QTest::addColumn<QString>("header");
    QTest::newRow("database created by this version")
        << false
        << "id;progressive;date_qso;heure_qso;indicatif;prenom;nom;ville;departement;pays;locator;canal;frequence;"
           "signal_recu;pwr;distance_km;azimut;expedition;notes;created_at;updated_at;mode";
    // Both headers name the same 22 columns. In the older database nom, pwr, mode, azimut and
    // updated_at come last, because they are added after the 17 columns it started with.
    QTest::newRow("older database, columns appended")
        << true
        << "id;progressive;date_qso;heure_qso;indicatif;prenom;ville;departement;pays;locator;canal;frequence;"
           "signal_recu;distance_km;expedition;notes;created_at;nom;pwr;mode;azimut;updated_at";
}

void TestLogExport::export_header_follows_the_table()
{
    QFETCH(bool, older_schema);
    QFETCH(QString, header);
    DataFixture fx;
    if (older_schema) {
        // The table is rebuilt in its older form and then upgraded by init_db(). That must happen
        // before the tab is made, so that the tab only meets the upgraded table.
        DataFixture::sql(QStringLiteral("DROP TABLE contacts"));
        DataFixture::sql(QStringLiteral(
            "CREATE TABLE contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, progressive INTEGER, date_qso TEXT, "
            "heure_qso TEXT, indicatif TEXT, prenom TEXT, ville TEXT, departement TEXT, pays TEXT, locator TEXT, "
            "canal TEXT, frequence TEXT, signal_recu TEXT, distance_km TEXT, expedition TEXT, notes TEXT, "
            "created_at TEXT)"));
        // As a file of that version was: from before the layout was numbered.
        DataFixture::sql(QStringLiteral("PRAGMA user_version = 0"));
        init_db();
    }
    LogTab &tab = fx.make_tab();

    // An empty log: the header alone. The name is typed without its extension.
    fx.prompter.answers << fx.home.file(QStringLiteral("journal"));
    QTest::mouseClick(tab.form().btn_export_csv(), Qt::LeftButton);
    QCOMPARE(fx.prompter.chooser_start_dirs, QStringList{QDir(fx.data_dir).filePath(QStringLiteral("Exports"))});
    QCOMPARE(fx.prompter.chooser_titles, QStringList{QString()});
    QVERIFY(fx.prompter.shown.isEmpty());
    // The extension is added to the typed name, and no file is left under the bare name.
    QVERIFY(!QFileInfo::exists(fx.home.file(QStringLiteral("journal"))));
    QCOMPARE(read_file(fx.home.file(QStringLiteral("journal.csv"))), BOM + header.toUtf8() + "\r\n");

    // Then newest first, replacing the earlier file.
    DataFixture::insert_contact(QStringLiteral("OLDER"));
    DataFixture::insert_contact(QStringLiteral("NEWER"));
    // A name that already ends in .csv is used as it is, so this second export overwrites the
    // first.
    fx.prompter.answers << fx.home.file(QStringLiteral("journal.csv"));
    QTest::mouseClick(tab.form().btn_export_csv(), Qt::LeftButton);
    const QByteArray bytes = read_file(fx.home.file(QStringLiteral("journal.csv")));
    QVERIFY(bytes.startsWith(BOM + header.toUtf8() + "\r\n"));
    const CsvTable csv = parse_csv(bytes);
    QCOMPARE(csv.header.join(QLatin1Char(';')), header);
    QCOMPARE(csv.rows.size(), 2);
    QCOMPARE(csv.rows[0][csv.column(QStringLiteral("indicatif"))], QStringLiteral("NEWER"));
    QCOMPARE(csv.rows[1][csv.column(QStringLiteral("indicatif"))], QStringLiteral("OLDER"));
    QCOMPARE(bytes.count("\r\n"), 3);
    // Equal counts of CRLF and of line feeds, three for the header and two contacts, prove that no
    // line ends with a bare line feed.
    QCOMPARE(bytes.count('\n'), 3);
}

void TestLogExport::export_writes_awkward_values_faithfully()
{
    DataFixture fx;
    LogTab &tab = fx.make_tab();
    const QString odd = QStringLiteral("\"Le Grand\" ; <script>alert('x')</script> 📻");
    const QString note = QStringLiteral("a;b \"c\"\nd\n🚀");
    // The same text goes into fifteen fields, so each must survive saving and export on its own.
    // The call sign and the notes get their own values below.
    for (QLineEdit *e : {tab.form().progressive_var(), tab.form().date_var(), tab.form().time_var(), tab.form().prenom_var(), tab.form().nom_var(),
                         tab.form().ville_var(), tab.form().dept_var(), tab.form().pays_var(), tab.form().locator_var(), tab.form().freq_var(),
                         tab.form().rx_var(), tab.form().pwr_var(), tab.form().distance_var(), tab.form().azimut_var(), tab.form().expedition_var()})
        e->setText(odd);
    tab.form().call_var()->setText(QStringLiteral("f4kqz"));
    tab.form().notes()->setPlainText(note);
    // Kept although the date, time and locator do not look right; not added to the directory.
    fx.prompter.answers << true << true << true << false;
    tab.form().save_contact();
    QVERIFY(fx.prompter.unexpected.isEmpty());
    QCOMPARE(DataFixture::count_contacts(), 1);

    fx.prompter.answers << fx.home.file(QStringLiteral("export.csv"));
    tab.export_csv();
    const QByteArray bytes = read_file(fx.home.file(QStringLiteral("export.csv")));
    // Inner quotes are doubled and the whole field is wrapped in quotes, so a value that begins
    // with a quote begins with three in the file. The separators on both sides in the next check
    // show that it is a complete field.
    const QString quoted = QStringLiteral("\"\"\"Le Grand\"\" ; <script>alert('x')</script> 📻\"");
    QVERIFY(bytes.contains((QStringLiteral(";") + quoted + QStringLiteral(";")).toUtf8()));
    // The note's separator, quotes and line breaks stay inside its quotes.
    QVERIFY(bytes.contains(QStringLiteral(";\"a;b \"\"c\"\"\nd\n🚀\";").toUtf8()));

    // Reading the file back checks the other direction: the separators and line breaks inside
    // values must not split the single contact into more columns or rows.
    const CsvTable csv = parse_csv(bytes);
    QCOMPARE(csv.rows.size(), 1);
    const QStringList &row = csv.rows.first();
    for (const char *column : {"progressive", "date_qso", "heure_qso", "prenom", "nom", "ville", "departement", "pays",
                               "frequence", "signal_recu", "pwr", "distance_km", "azimut", "expedition"})
        QCOMPARE(row[csv.column(QString::fromLatin1(column))], odd);
    // The locator is stored in upper case, as is the call sign, typed f4kqz and exported F4KQZ.
    // The other fields keep their case.
    QCOMPARE(row[csv.column(QStringLiteral("locator"))], odd.toUpper());
    QCOMPARE(row[csv.column(QStringLiteral("indicatif"))], QStringLiteral("F4KQZ"));
    QCOMPARE(row[csv.column(QStringLiteral("notes"))], note);
    // The test never sets a mode, so FM comes from the form itself.
    QCOMPARE(row[csv.column(QStringLiteral("mode"))], QStringLiteral("FM"));
}

// One stored value and the exact bytes of its field in the file.
void TestLogExport::export_field_encoding_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QByteArray>("field");
    // A missing value and an empty text give the same empty field, without quotes. Quotes appear
    // only for a semicolon, a quote, a carriage return or a line feed; commas, apostrophes and
    // spaces need none.
    QTest::newRow("missing") << QVariant() << QByteArray("");
    QTest::newRow("empty text") << QVariant(QStringLiteral("")) << QByteArray("");
    QTest::newRow("whole number") << QVariant(42) << QByteArray("42");
    QTest::newRow("plain text") << QVariant(QStringLiteral("RAS, tout va bien")) << QByteArray("RAS, tout va bien");
    QTest::newRow("separator") << QVariant(QStringLiteral("a;b")) << QByteArray("\"a;b\"");
    QTest::newRow("quote") << QVariant(QStringLiteral("dit \"oui\"")) << QByteArray("\"dit \"\"oui\"\"\"");
    QTest::newRow("carriage return") << QVariant(QStringLiteral("a\rb")) << QByteArray("\"a\rb\"");
    QTest::newRow("line feed") << QVariant(QStringLiteral("a\nb")) << QByteArray("\"a\nb\"");
    // One quote becomes four: it is doubled, then wrapped in a pair.
    QTest::newRow("only a quote") << QVariant(QStringLiteral("\"")) << QByteArray("\"\"\"\"");
    QTest::newRow("markup and emoji, unquoted") << QVariant(QStringLiteral("<b>été</b> 📻, 'x'"))
                                               << QStringLiteral("<b>été</b> 📻, 'x'").toUtf8();
    QTest::newRow("surrounding spaces kept") << QVariant(QStringLiteral("  x  ")) << QByteArray("  x  ");
}

void TestLogExport::export_field_encoding()
{
    QFETCH(QVariant, stored);
    QFETCH(QByteArray, field);
    DataFixture fx;
    DataFixture::sql(QStringLiteral("INSERT INTO contacts (indicatif, notes) VALUES ('F4KQZ', ?)"), {stored});
    const QString path = fx.home.file(QStringLiteral("x.csv"));
    // Calls the writer directly, without a tab or a chooser, so only the encoding of the stored
    // value is under test.
    write_contacts_csv(path, ContactDump::Export);
    const QByteArray bytes = read_file(path);
    // notes is followed by created_at, updated_at and mode, all missing here.
    const QByteArray row = QByteArray::number(DataFixture::last_id()) + ";;;;F4KQZ;;;;;;;;;;;;;;" + field + ";;;\r\n";
    QVERIFY2(bytes.endsWith("\r\n" + row), bytes.constData());
    // Header and contact only. The lone carriage return or line feed of some rows isn't a CRLF
    // pair and doesn't change the count.
    QCOMPARE(bytes.count("\r\n"), 2);
}

void TestLogExport::export_failures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("chooser cancelled") << "cancelled";
    QTest::newRow("folder missing") << "missing";
    QTest::newRow("database unreadable") << "database";
}

void TestLogExport::export_failures()
{
    QFETCH(QString, failure);
    DataFixture fx;
    DataFixture::insert_contact(QStringLiteral("F4KQZ"));
    LogTab &tab = fx.make_tab();
    const QString earlier = fx.home.file(QStringLiteral("journal.csv"));
    {
        // The inner block closes the file, and so flushes it, before the export can touch the same
        // path.
        QFile f(earlier);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier export\r\n");
    }
    QString target = earlier;
    if (failure == QLatin1String("cancelled"))
        target.clear();
    else if (failure == QLatin1String("missing"))
        target = fx.home.file(QStringLiteral("absent/journal.csv"));
    else
        DataFixture::sql(QStringLiteral("DROP TABLE contacts"));
    fx.prompter.answers << target;

    QTest::mouseClick(tab.form().btn_export_csv(), Qt::LeftButton);

    if (failure == QLatin1String("cancelled")) {
        // Cancelling is not an error, so no box appears at all.
        QVERIFY(fx.prompter.shown.isEmpty());
    } else {
        QCOMPARE(fx.prompter.shown.size(), 1);
        QCOMPARE(fx.prompter.shown.first().kind, BoxKind::Error);
        QCOMPARE(fx.prompter.shown.first().title, QStringLiteral("Exporter CSV"));
        const QString lead = QStringLiteral("Impossible d'exporter le journal QSO.\n\n");
        // The fixed sentence must be followed by at least four more characters, so the cause of
        // the failure is given too.
        QVERIFY2(fx.prompter.shown.first().text.startsWith(lead)
                     && fx.prompter.shown.first().text.size() > lead.size() + 3,
                 qPrintable(fx.prompter.shown.first().text));
    }
    QVERIFY(!QFileInfo::exists(fx.home.file(QStringLiteral("absent"))));
    // A failed export keeps the earlier file byte for byte, even in the database case, where the
    // target is that very file. The listing below also rules out a partial or temporary file left
    // beside it.
    QCOMPARE(read_file(earlier), QByteArray("earlier export\r\n"));
    QCOMPARE(QDir(fx.home.path()).entryList(QDir::Files), QStringList{QStringLiteral("journal.csv")});
}

// Creates the application object the widgets need and runs the test slots. The .moc file is
// included because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(TestLogExport)
#include "tst_log_export.moc"
