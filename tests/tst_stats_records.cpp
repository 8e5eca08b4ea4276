// The records, départements, squares and activity pages of the statistics tab: what they show
// for a small log, a double-click opening the contact in the log form, the bar charts and
// their hover values, the squares shaded over the map, and the CSV export.

#include "data_fixture.h"

#include "app/main_window.h"
#include "log/log_tab.h"
#include "maps/activity_panel.h"
#include "maps/bar_chart.h"
#include "maps/departement_map.h"
#include "maps/departements_panel.h"
#include "maps/qso_map_canvas.h"
#include "maps/records_panel.h"
#include "maps/square_overlay.h"
#include "maps/squares_panel.h"
#include "maps/stats_details.h"
#include "maps/stats_tab.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Points the tile address at port 9 of the local machine, so a map that does ask for tiles stays
// off the network. The tests that use it declare it ahead of their tab, window or canvas: the
// variable is set when those are built, and they are destroyed before it is.
struct NoTileServer : ScopedEnv {
    NoTileServer() : ScopedEnv("KESTRANE_TILE_BASE", "http://127.0.0.1:9") {}
};

// The plain map background expected where no tile is drawn. Its blue (0xf8) is above its red
// (0xee), which is what lets the shading test tell a tinted pixel by red exceeding blue.
const QColor PLACEHOLDER(0xee, 0xf3, 0xf8);

// indicatif, departement, locator, date, canal, distance; ids 1 to 5.
qlonglong add(const QString &call, const QString &dept, const QString &locator, const QString &date, const QString &canal,
              const QString &km)
{
    // The values go by position, so their order must not change. The time is 20:00 for every
    // contact, which is why the export tests find it in each row.
    return DataFixture::add_contact({call, QStringLiteral("Prénom"), QStringLiteral("Nom"), QStringLiteral("Ville"), dept,
                                    QStringLiteral("France"), locator, date, QStringLiteral("20:00"), canal,
                                    QStringLiteral("59"), QStringLiteral("0.5w"), km, QStringLiteral("90°")});
}

// Four contacts whose ids follow the order of the calls, and on which the expected texts, counts
// and ids of most tests rest. The order is not that of the dates: id 1 is the latest contact.
// Changing a value here means recomputing the expectations in the pages, double-click, map and
// export tests.
void seed()
{
    add(QStringLiteral("14 FRS 001"), QStringLiteral("10 - Aube"), QStringLiteral("JN28AH"), QStringLiteral("05/03/2025"),
        QStringLiteral("8"), QStringLiteral("20.5"));
    add(QStringLiteral("14 FRS 002"), QStringLiteral("51 - Marne"), QStringLiteral("JN29"), QStringLiteral("01/02/2024"),
        QStringLiteral("1"), QStringLiteral("112.4"));
    // The callsign holds markup to prove it is shown as typed, the département is given by name
    // alone to be counted with "51 - Marne", and the distance ties with the contact before it.
    add(QStringLiteral("F<b>X</b>"), QStringLiteral("Marne"), QStringLiteral("JN29AB"), QStringLiteral("02/02/2024"),
        QStringLiteral("1"), QStringLiteral("112.4"));
    // No département, locator or distance: this contact counts in the activity charts but must
    // stay out of the records, the squares and the list of départements.
    add(QStringLiteral("14 FRS 004"), QString(), QString(), QStringLiteral("03/02/2024"), QStringLiteral("16"), QString());
}

// Each row must hold an item in this column, since item() gives null for a cell that was never
// filled.
QStringList column_texts(const QTableWidget *t, int column)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << t->item(r, column)->text();
    return out;
}

// The events go to the viewport because visualRect() answers in its coordinates. The table has to
// be laid out on the visible page first, or the rectangle does not match a cell on screen.
void double_click(QTableWidget *t, int row)
{
    const QRect cell = t->visualRect(t->model()->index(row, 1));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, cell.center());
}

// The file's text, its byte-order mark shown as U+FEFF.
QString read_text(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives a marker text, so a failed comparison tells a missing
    // file from an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    QByteArray bytes = f.readAll();
    // The mark is taken off the bytes and put back as a character, so the comparison sees it
    // whatever the UTF-8 decoding does with a leading mark.
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    if (bom)
        bytes.remove(0, 3);
    return (bom ? QStringLiteral("\uFEFF") : QString()) + QString::fromUtf8(bytes);
}

} // namespace

// QtTest runs each private slot as a test, and feeds a test from the slot of the same name ending
// in _data. Rename the two together, or QFETCH finds no columns.
class TestStatsRecords : public QObject {
    Q_OBJECT

private slots:
    void pages_show_the_log();
    void pages_read_while_the_window_goes_on();
    void double_click_opens_the_contact_data();
    void double_click_opens_the_contact();
    void month_bars_data();
    void month_bars();
    void channel_bars();
    void bars_are_painted_with_their_values();
    void worked_square_is_shaded();
    void worked_departement_is_coloured();
    void export_writes_records_and_departements();
    void export_failures_data();
    void export_failures();
    void export_read_while_the_window_goes_on();
};

void TestStatsRecords::pages_show_the_log()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    seed();
    StatsTab tab;
    tab.qso_map_canvas()->set_tiles_enabled(false);
    tab.refresh_stats();
    // The three figures stay as they were.
    QCOMPARE(tab.stats()->toPlainText(), StatsTab::stats_text(4, 4, 3));

    StatsDetails *d = tab.details();
    QCOMPARE(d->count(), 4);
    QCOMPARE(d->tabText(0), QStringLiteral("Records"));
    // 2 and 3 tie at 112.4 km: the first logged holds the record.
    QCOMPARE(d->records()->odx_label()->text(), QStringLiteral("ODX : 14 FRS 002 — 01/02/2024 — 112.4 km — JN29"));
    // The order is by distance, then by order of logging: 112.4 (id 2), 112.4 (id 3), 20.5 (id 1).
    // The contact without a distance is absent, and the markup in the second callsign comes back
    // untouched.
    QCOMPARE(column_texts(d->records()->longest_table(), 1),
             (QStringList{QStringLiteral("14 FRS 002"), QStringLiteral("F<b>X</b>"), QStringLiteral("14 FRS 001")}));
    QCOMPARE(column_texts(d->records()->year_table(), 0), (QStringList{QStringLiteral("2025"), QStringLiteral("2024")}));
    // Channel 16 is missing although it was used: its only contact has no distance, so there is no
    // record to show. Years run from the newest, channels from the lowest.
    QCOMPARE(column_texts(d->records()->channel_table(), 0), (QStringList{QStringLiteral("1"), QStringLiteral("8")}));
    // Plain text keeps a callsign such as F<b>X</b> from being rendered as bold when it holds the
    // record.
    QCOMPARE(d->records()->odx_label()->textFormat(), Qt::PlainText);

    // "51 - Marne" and "Marne" count as one département, which with "10 - Aube" makes 2. The
    // contact with an empty département is the one reported as not recognised.
    QCOMPARE(d->departements()->count_label()->text(),
             QStringLiteral("Départements contactés : 2 / 101\nQSO sans département reconnu : 1"));
    QTableWidget *deps = d->departements()->departements_table();
    QCOMPARE(column_texts(deps, 0), (QStringList{QStringLiteral("10"), QStringLiteral("51")}));
    QCOMPARE(column_texts(deps, 2), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // The Marne has two contacts, on 01/02/2024 and 02/02/2024, and its row names the earlier.
    QCOMPARE(deps->item(1, 3)->text(), QStringLiteral("14 FRS 002 — 01/02/2024"));

    // JN28AH, JN29 and JN29AB reduce to the squares JN28 and JN29. Only JN28AH and JN29AB have six
    // characters, so there are two sub-squares as well, JN29 adding none.
    QCOMPARE(d->squares()->counts_label()->text(),
             QStringLiteral("Carrés locator (4 caractères) : 2\nSous-carrés (6 caractères) : 2\n"
                            "Les carrés contactés sont ombrés sur la carte."));
    QCOMPARE(column_texts(d->squares()->squares_table(), 0), (QStringList{QStringLiteral("JN28"), QStringLiteral("JN29")}));
    // The refresh of the tab must also hand the canvas the same squares as the table lists.
    QCOMPARE(tab.qso_map_canvas()->worked_squares(), (QStringList{QStringLiteral("JN28"), QStringLiteral("JN29")}));

    const QList<BarChart::Bar> &channels = d->activity()->channels_chart()->bars();
    QCOMPARE(channels.size(), 16);
    // A bar's index is its channel less one: channel 1 has two contacts at index 0, channel 8 one
    // at index 7. Channel 16 has its contact at index 15, as activity does not depend on a
    // distance.
    QCOMPARE(channels[0].value, 2);
    QCOMPARE(channels[7].value, 1);
    QCOMPARE(channels[15].value, 1);

    // Every control of the pages is named for screen readers.
    for (QWidget *w : d->findChildren<QTableWidget *>())
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    QCOMPARE(tab.btn_export()->text(), QStringLiteral("Exporter les statistiques…"));

    // A saved contact reaches the pages with the figures.
    add(QStringLiteral("14 FRS 009"), QStringLiteral("Yonne"), QStringLiteral("JN17"), QStringLiteral("04/03/2025"),
        QStringLiteral("8"), QStringLiteral("300.0"));
    tab.show();
    tab.log_changed();
    // 300.0 km beats 112.4 km, and the Yonne becomes the third département listed.
    QCOMPARE(d->records()->odx_label()->text(), QStringLiteral("ODX : 14 FRS 009 — 04/03/2025 — 300.0 km — JN17"));
    QCOMPARE(d->departements()->departements_table()->rowCount(), 3);
}

// A large log's pages are read on a thread of their own: they show what the log holds once
// the read ends, a refresh asked for during a read is followed by another read that sees the
// change, and the tab can go while a read is under way.
void TestStatsRecords::pages_read_while_the_window_goes_on()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    seed();
    {
        StatsDetails details;
        QSignalSpy shown(&details, &StatsDetails::refreshed);
        // A deadline of zero has already expired, so the call leaves no time to wait for the read.
        // The result arrives later through the event loop, hence the QTRY checks.
        details.refresh(QDeadlineTimer(0));
        QTRY_VERIFY(!details.reading());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(details.records()->odx_label()->text(), QStringLiteral("ODX : 14 FRS 002 — 01/02/2024 — 112.4 km — JN29"));

        // Two refreshes in a row, the log changed between them: the pages end on the change.
        details.refresh(QDeadlineTimer(0));
        add(QStringLiteral("14 FRS 009"), QStringLiteral("25 - Doubs"), QStringLiteral("JN36"), QStringLiteral("04/04/2025"),
            QStringLiteral("3"), QStringLiteral("300.0"));
        // The read started above may have begun before the contact was added. This second request
        // must not be dropped on the grounds that a read is already running.
        details.refresh(QDeadlineTimer(0));
        QTRY_VERIFY(!details.reading());
        QCOMPARE(details.records()->odx_label()->text(), QStringLiteral("ODX : 14 FRS 009 — 04/04/2025 — 300.0 km — JN36"));
        QVERIFY(column_texts(details.departements()->departements_table(), 0).contains(QStringLiteral("25")));

        // A read that fails leaves the pages as they were.
        const qsizetype before = shown.count();
        // With the table renamed, the read's query fails. The name is put back only once reading()
        // is false, otherwise the read might still find the table and succeed.
        DataFixture::sql(QStringLiteral("ALTER TABLE contacts RENAME TO contacts_away"));
        details.refresh(QDeadlineTimer(0));
        QTRY_VERIFY(!details.reading());
        DataFixture::sql(QStringLiteral("ALTER TABLE contacts_away RENAME TO contacts"));
        QCOMPARE(shown.count(), before);
        QCOMPARE(details.records()->odx_label()->text(), QStringLiteral("ODX : 14 FRS 009 — 04/04/2025 — 300.0 km — JN36"));

        // Not waited for on purpose: the end of the block destroys the pages with this read still
        // pending.
        details.refresh(QDeadlineTimer(0));
    }
    // Gone with its read under way: waited for, nothing left behind.
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList{});
}

void TestStatsRecords::double_click_opens_the_contact_data()
{
    // The page is an index into the array of tables built in the test, not a tab number: 0 to 2
    // are on the records page, 3 is the départements table.
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("row");
    QTest::addColumn<qint64>("id");
    // The expected ids follow from the seed. Row 1 of the longest is id 3, second in the tie at
    // 112.4 km; channel 1 goes to id 2, the first of that tie; the Marne is row 1, after the Aube,
    // and opens its earliest contact, id 2.
    QTest::newRow("ten longest, second") << 0 << 1 << qint64(3);
    QTest::newRow("by year, 2025") << 1 << 0 << qint64(1);
    QTest::newRow("by channel, 1") << 2 << 0 << qint64(2);
    QTest::newRow("first contact of the Marne") << 3 << 1 << qint64(2);
}

void TestStatsRecords::double_click_opens_the_contact()
{
    QFETCH(int, page);
    QFETCH(int, row);
    QFETCH(qint64, id);
    // A delay of 600000 ms is ten minutes, so nothing waiting on it fires while the form is being
    // checked. It is set before the window is built.
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "600000");
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    seed();
    MainWindow window;
    window.resize(1300, 800);
    window.show();
    // The clicks are aimed at cell rectangles, which need a window that is really laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    StatsTab *tab = window.stats_tab();
    tab->qso_map_canvas()->set_tiles_enabled(false);
    tab->refresh_stats();
    StatsDetails *d = tab->details();
    // The order must match the page numbers of the data rows.
    QTableWidget *tables[] = {d->records()->longest_table(), d->records()->year_table(), d->records()->channel_table(),
                              d->departements()->departements_table()};
    // The clicked table has to be on the current tab: the départements are on tab 1, the three
    // record tables on tab 0.
    d->setCurrentIndex(page == 3 ? 1 : 0);
    QSignalSpy asked(tab, &StatsTab::contact_requested);
    double_click(tables[page], row);
    // Exactly one request for a click followed by a double-click: the single click must not ask
    // for the contact.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().first().toLongLong(), id);
    // The main window opens it in the log form for editing.
    LogTab *log = window.log_tab();
    // Compared as an optional, so a form that is editing nothing fails the check too.
    QCOMPARE(log->form().editing_id(), std::optional<qlonglong>(id));
    // The form writes callsigns in capitals.
    QCOMPARE(log->form().call_var()->text(), DataFixture::contact(id).value(QStringLiteral("indicatif")).toString().toUpper());
    QVERIFY(log->isVisible());
}

void TestStatsRecords::month_bars_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("first_label");
    QTest::addColumn<QString>("last_label");
    // Lists the indexes whose bar must be above zero; the other bars must be zero.
    QTest::addColumn<QList<int>>("counted"); // bar index -> value, for the months of the tally below
    QTest::addColumn<QString>("last_tooltip");
    // Tally: 2023-01=5, 2023-02=1, 2024-12=7, 2025-01=2, 2026-01=9 (a month in the future).
    QTest::newRow("January 2025") << QDate(2025, 1, 20) << QStringLiteral("02/23") << QStringLiteral("01/25")
                                  << QList<int>{0, 22, 23} << QStringLiteral("janvier 2025 : 2 QSO");
    // The 24 months run from 01/23 to 12/24: 2023-01 is at index 0, 2023-02 at 1 and 2024-12 at
    // 23, a total of 13. One month later, in the row above, 2023-01 drops out, 2023-02 moves to
    // index 0 and 2025-01 comes in at 23, a total of 10.
    QTest::newRow("December 2024") << QDate(2024, 12, 1) << QStringLiteral("01/23") << QStringLiteral("12/24")
                                   << QList<int>{0, 1, 23} << QStringLiteral("décembre 2024 : 7 QSO");
    // The whole tally is older than the 24 months, yet the bars are still there, each at zero and
    // with its hover text.
    QTest::newRow("far later") << QDate(2030, 6, 30) << QStringLiteral("07/28") << QStringLiteral("06/30") << QList<int>{}
                               << QStringLiteral("juin 2030 : 0 QSO");
}

void TestStatsRecords::month_bars()
{
    QFETCH(QDate, today);
    QFETCH(QString, first_label);
    QFETCH(QString, last_label);
    QFETCH(QList<int>, counted);
    QFETCH(QString, last_tooltip);
    const QList<TallyRow> months{{QStringLiteral("2023-01"), 5}, {QStringLiteral("2023-02"), 1},
                                 {QStringLiteral("2024-12"), 7}, {QStringLiteral("2025-01"), 2},
                                 {QStringLiteral("2026-01"), 9}};
    const QList<BarChart::Bar> bars = ActivityPanel::month_bars(months, today);
    QCOMPARE(bars.size(), 24);
    QCOMPARE(bars.first().label, first_label);
    QCOMPARE(bars.last().label, last_label);
    QCOMPARE(bars.last().tooltip, last_tooltip);
    qint64 total = 0;
    for (qsizetype i = 0; i < bars.size(); ++i) {
        // This checks only which bars are filled; the sum compared at the end checks how much they
        // hold.
        QCOMPARE(bars[i].value > 0, counted.contains(int(i)));
        total += bars[i].value;
    }
    qint64 expected = 0;
    for (const TallyRow &m : months) {
        const QDate month = QDate::fromString(m.key + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
        // Works the range out separately from the panel. For 20 January 2025 the limit is 20
        // January 2023: 2023-01-01 is not after it and is left out, 2023-02-01 is kept. Months
        // that start after today are left out too.
        if (month <= today && month > today.addMonths(-24))
            expected += m.n;
    }
    QCOMPARE(total, expected);
}

void TestStatsRecords::channel_bars()
{
    // "08" and "8" are the same channel and add up to 2 + 4 = 6. "17" is beyond the last channel
    // and "abc" is no number, so their 9 contacts each appear in no bar.
    const QList<BarChart::Bar> bars = ActivityPanel::channel_bars(
        {{QStringLiteral("1"), 3}, {QStringLiteral("08"), 2}, {QStringLiteral("8"), 4}, {QStringLiteral("16"), 1},
         {QStringLiteral("17"), 9}, {QStringLiteral("abc"), 9}});
    QCOMPARE(bars.size(), 16);
    QCOMPARE(bars[0].value, 3);
    QCOMPARE(bars[7].value, 6);
    QCOMPARE(bars[7].tooltip, QStringLiteral("Canal 8 : 6 QSO"));
    QCOMPARE(bars[15].value, 1);
    QCOMPARE(bars[15].tooltip, QStringLiteral("Canal 16 : 1 QSO"));
    qint64 total = 0;
    for (const BarChart::Bar &b : bars)
        total += b.value;
    // 3 + 6 + 1: a larger total would mean that a rejected key had been put into some bar.
    QCOMPARE(total, 10);
}

void TestStatsRecords::bars_are_painted_with_their_values()
{
    BarChart chart(QStringLiteral("QSO par canal"));
    chart.resize(400, 200);
    chart.set_bars({{QStringLiteral("1"), 10, QStringLiteral("Canal 1 : 10 QSO")},
                    {QStringLiteral("2"), 0, QStringLiteral("Canal 2 : 0 QSO")},
                    {QStringLiteral("3"), 5, QStringLiteral("Canal 3 : 5 QSO")}});
    const QRect tall = chart.bar_rect(0);
    const QRect half = chart.bar_rect(2);
    // A value of zero has no rectangle to paint, though it still answers to the pointer further
    // down.
    QVERIFY(chart.bar_rect(1).isEmpty());
    QCOMPARE(tall.bottom(), half.bottom());
    // The values 10 and 5 give heights in the ratio of two to one, with one pixel allowed for
    // rounding.
    QVERIFY(qAbs(tall.height() - 2 * half.height()) <= 1);
    const QImage shot = chart.grab().toImage();
    QCOMPARE(shot.pixelColor(tall.center()), BarChart::BAR_COLOUR);
    QCOMPARE(shot.pixelColor(half.center()), BarChart::BAR_COLOUR);
    // A point in the third bar's column but near the top of the first: it lies above the
    // half-height bar, so it must not be painted.
    QVERIFY(shot.pixelColor(QPoint(half.center().x(), tall.top() + 2)) != BarChart::BAR_COLOUR);
    // Hover: the bar under the pointer, the empty one included.
    QCOMPARE(chart.bar_at(tall.center()), 0);
    // Halfway between the first and third bars is the place of the second. It answers 1 with
    // nothing painted there, so the hover goes by a bar's place and not by its rectangle; the
    // corner of the chart answers -1.
    QCOMPARE(chart.bar_at(QPoint((tall.right() + half.left()) / 2, tall.bottom() - 2)), 1);
    QCOMPARE(chart.bar_at(QPoint(2, 2)), -1);
    QCOMPARE(chart.bars()[chart.bar_at(half.center())].tooltip, QStringLiteral("Canal 3 : 5 QSO"));
}

void TestStatsRecords::worked_square_is_shaded()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    add(QStringLiteral("F1"), QStringLiteral("Aube"), QStringLiteral("JN28AH"), QStringLiteral("01/01/2025"),
        QStringLiteral("1"), QStringLiteral("5"));
    QsoMapCanvas canvas;
    canvas.resize(900, 550);
    canvas.set_tiles_enabled(false);
    canvas.refresh_qso_map_canvas();
    // Two entries are not squares: the letters of a locator's first pair stop at R, so XX99 does
    // not exist, and "J" is too short. The canvas must shade JN28 and pass over the others.
    canvas.set_worked_squares({QStringLiteral("JN28"), QStringLiteral("XX99"), QStringLiteral("J")});
    // The rectangle is worked out from the canvas's own view and layout size, so that it lands on
    // the pixels the canvas paints.
    const QRectF worked = square_rect(QStringLiteral("JN28"), canvas.view(), canvas.layout_size());
    const QRectF other = square_rect(QStringLiteral("JN27"), canvas.view(), canvas.layout_size());
    QVERIFY(!worked.isEmpty());
    QVERIFY(square_rect(QStringLiteral("XX99"), canvas.view(), canvas.layout_size()).isEmpty());
    // JN27 lies right below JN28.
    QCOMPARE(other.top(), worked.bottom());
    const QImage shot = canvas.grab().toImage();
    // A point of the square away from its dot and the home marker.
    const QPoint inside = (worked.topLeft() + QPointF(5, 5)).toPoint();
    const QColor shaded = shot.pixelColor(inside);
    // The placeholder has more blue than red, so more red than blue shows that a warm tint was
    // laid over it.
    QVERIFY2(shaded != PLACEHOLDER && shaded.red() > shaded.blue(), qPrintable(shaded.name()));
    // A square not worked, away from the placeholder's text, keeps the plain background.
    const QRectF far = square_rect(QStringLiteral("JN23"), canvas.view(), canvas.layout_size());
    QCOMPARE(shot.pixelColor(far.center().toPoint()), PLACEHOLDER);
}

void TestStatsRecords::worked_departement_is_coloured()
{
    DepartementMap map;
    map.resize(400, 400);
    // The keys are codes held as text, since Corsica's 2A is not a number.
    map.set_worked({{QStringLiteral("10"), 3}, {QStringLiteral("2A"), 1}});
    // Latitude comes first, then longitude. Troyes is in 10 and Zicavo in 2A, both worked; Reims
    // is in 51, not worked; London is outside every département and must give an empty code.
    const LatLon troyes{48.2973, 4.0744}, reims{49.2583, 4.0317}, zicavo{41.906, 9.130}, london{51.5, -0.12};
    // The point goes from coordinates to the widget and back to a code, so the drawing and the
    // hover must share one projection. It depends on the size set above.
    QCOMPARE(map.code_at(map.to_widget(troyes)), QStringLiteral("10"));
    QCOMPARE(map.code_at(map.to_widget(reims)), QStringLiteral("51"));
    QCOMPARE(map.code_at(map.to_widget(london)), QString());
    const QImage shot = map.grab().toImage();
    QCOMPARE(shot.pixelColor(map.to_widget(troyes).toPoint()), DepartementMap::WORKED);
    QCOMPARE(shot.pixelColor(map.to_widget(zicavo).toPoint()), DepartementMap::WORKED);
    QCOMPARE(shot.pixelColor(map.to_widget(reims).toPoint()), DepartementMap::NOT_WORKED);
    QCOMPARE(map.tooltip_text(QStringLiteral("10")), QStringLiteral("10 - Aube : 3 QSO"));
    QCOMPARE(map.tooltip_text(QStringLiteral("51")), QStringLiteral("51 - Marne : non contacté"));

    // The statistics tab colours the départements of the log.
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    seed();
    StatsTab tab;
    tab.qso_map_canvas()->set_tiles_enabled(false);
    tab.refresh_stats();
    DepartementMap *shown = tab.details()->departements()->map();
    QCOMPARE(shown->worked().value(QStringLiteral("10")), 1);
    QCOMPARE(shown->worked().value(QStringLiteral("51")), 2);
    // The contact without a département adds no entry, not even under an empty key.
    QCOMPARE(shown->worked().size(), 2);
}

void TestStatsRecords::export_writes_records_and_departements()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    seed();
    StatsTab tab;
    const QString path = f.home.file(QStringLiteral("stats.csv"));
    // The answer is queued before the click, because the file chooser is asked during it.
    f.prompter.answers << path;
    tab.btn_export()->click();
    // A successful export shows no message box.
    QCOMPARE(f.prompter.shown.size(), 0);
    QCOMPARE(f.prompter.chooser_titles, QStringList{QStringLiteral("Exporter les statistiques")});
    QVERIFY(f.prompter.chooser_start_dirs.first().startsWith(QDir(f.data_dir).filePath(QStringLiteral("Exports"))));
    const QString text = read_text(path);
    // Rows come as overall record, years from the newest, channels from the lowest, ranking, then
    // départements. The second column changes meaning with the row: year, channel, rank or code.
    // Département rows give the first contact and the count, and leave distance, locator and
    // channel empty. Every row keeps the header's eleven columns.
    const QString expected =
        QStringLiteral("\uFEFFrubrique;cle;indicatif;date_qso;heure_qso;distance_km;locator;canal;departement;qso;source\r\n"
                       "ODX;;14 FRS 002;01/02/2024;20:00;112.4;JN29;1;;;\r\n"
                       "ODX année;2025;14 FRS 001;05/03/2025;20:00;20.5;JN28AH;8;;;\r\n"
                       "ODX année;2024;14 FRS 002;01/02/2024;20:00;112.4;JN29;1;;;\r\n"
                       "ODX canal;1;14 FRS 002;01/02/2024;20:00;112.4;JN29;1;;;\r\n"
                       "ODX canal;8;14 FRS 001;05/03/2025;20:00;20.5;JN28AH;8;;;\r\n"
                       "Top 10;1;14 FRS 002;01/02/2024;20:00;112.4;JN29;1;;;\r\n"
                       "Top 10;2;F<b>X</b>;02/02/2024;20:00;112.4;JN29AB;1;;;\r\n"
                       "Top 10;3;14 FRS 001;05/03/2025;20:00;20.5;JN28AH;8;;;\r\n"
                       "Département;10;14 FRS 001;05/03/2025;20:00;;;;Aube;1;QSO\r\n"
                       "Département;51;14 FRS 002;01/02/2024;20:00;;;;Marne;2;QSO\r\n");
    QCOMPARE(text, expected);

    // A text holding the separator is quoted, as in the log's export.
    add(QStringLiteral("A;B"), QStringLiteral("Yonne"), QString(), QStringLiteral("09/09/2025"), QStringLiteral("2"),
        QStringLiteral("999.9"));
    // The same path is used again, so the second export must replace the first. At 999.9 km the
    // new contact takes the overall record, which puts the quoted callsign in the first row of
    // data.
    f.prompter.answers << path;
    tab.btn_export()->click();
    QVERIFY(read_text(path).contains(QStringLiteral("\r\nODX;;\"A;B\";09/09/2025;")));
}

void TestStatsRecords::export_failures_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("error");
    // An empty answer stands for a cancelled chooser, which is a choice and not an error: no box
    // and no file.
    QTest::newRow("chooser cancelled") << QString() << false;
    QTest::newRow("folder missing") << QStringLiteral("missing/stats.csv") << true;
}

void TestStatsRecords::export_failures()
{
    QFETCH(QString, answer);
    QFETCH(bool, error);
    DataFixture f(QStringLiteral("JN28AH"));
    seed();
    StatsTab tab;
    // The empty answer is passed on as it is; joined to the home folder it would become a path and
    // no longer mean a cancel.
    f.prompter.answers << (answer.isEmpty() ? QString() : f.home.file(answer));
    tab.btn_export()->click();
    QCOMPARE(f.prompter.shown.size(), error ? 1 : 0);
    if (error) {
        QCOMPARE(f.prompter.shown.first().kind, BoxKind::Error);
        QCOMPARE(f.prompter.shown.first().title, QStringLiteral("Exporter les statistiques"));
        QVERIFY(f.prompter.shown.first().text.startsWith(QStringLiteral("Impossible d'exporter les statistiques.\n\n")));
        // The opening sentence and its two line breaks take 41 characters, so a text above 45 must
        // carry a reason after them.
        QVERIFY(f.prompter.shown.first().text.size() > 45);
    }
    // The export must not create the missing folder.
    QVERIFY(!QFile::exists(f.home.file(QStringLiteral("missing/stats.csv"))));
}

// A large log's export reads on the pages' thread: the file waits for a read that sees every
// change made before the click, two exports chosen during one read are both written, a read
// the database refuses writes nothing and says why, and a file chosen just before the pages
// close is still written.
void TestStatsRecords::export_read_while_the_window_goes_on()
{
    DataFixture f(QStringLiteral("JN28AH"));
    NoTileServer no_tiles;
    seed();
    const QString first = f.home.file(QStringLiteral("first.csv"));
    const QString second = f.home.file(QStringLiteral("second.csv"));
    {
        StatsDetails details;
        QSignalSpy exported(&details, &StatsDetails::exported);
        // A read under way that began before the change the export must hold.
        details.refresh(QDeadlineTimer(0));
        add(QStringLiteral("14 FRS 009"), QStringLiteral("25 - Doubs"), QStringLiteral("JN36"), QStringLiteral("04/04/2025"),
            QStringLiteral("3"), QStringLiteral("300.0"));
        // One answer for each export, taken in the order of the calls.
        f.prompter.answers << first << second;
        details.export_stats(QDeadlineTimer(0));
        details.export_stats(QDeadlineTimer(0));
        QTRY_COMPARE(exported.count(), 2);
        QVERIFY(!details.exporting());
        // The signal carries the path and whether the file was written, and comes in the order the
        // exports were asked for.
        QCOMPARE(exported.at(0).at(0).toString(), first);
        QCOMPARE(exported.at(1).at(0).toString(), second);
        QVERIFY(exported.at(0).at(1).toBool() && exported.at(1).at(1).toBool());
        // Both files must hold the contact added after the first read had started, so neither may
        // be written from that read's results.
        for (const QString &path : {first, second})
            QVERIFY2(read_text(path).contains(QStringLiteral("\r\nODX;;14 FRS 009;04/04/2025;20:00;300.0;JN36;3;;;\r\n")),
                     qPrintable(read_text(path)));
        QCOMPARE(f.prompter.shown.size(), 0);
        QCOMPARE(details.records()->odx_label()->text(), QStringLiteral("ODX : 14 FRS 009 — 04/04/2025 — 300.0 km — JN36"));

        // The database refuses the read: no file, an error that says why.
        QFile::remove(first);
        DataFixture::sql(QStringLiteral("ALTER TABLE contacts RENAME TO contacts_away"));
        f.prompter.answers << first;
        details.export_stats(QDeadlineTimer(0));
        QTRY_COMPARE(exported.count(), 3);
        // The table gets its name back only after the third signal, so the export's read is sure
        // to meet the missing table.
        DataFixture::sql(QStringLiteral("ALTER TABLE contacts_away RENAME TO contacts"));
        QVERIFY(!exported.at(2).at(1).toBool());
        QVERIFY(!QFile::exists(first));
        // The two successful exports showed no box, so this one is the first.
        QCOMPARE(f.prompter.shown.size(), 1);
        QCOMPARE(f.prompter.shown.first().kind, BoxKind::Error);
        QCOMPARE(f.prompter.shown.first().title, QStringLiteral("Exporter les statistiques"));
        // The reason must name the table that could not be read, not just say that the export
        // failed.
        QVERIFY2(f.prompter.shown.first().text.startsWith(QStringLiteral("Impossible d'exporter les statistiques.\n\n"))
                     && f.prompter.shown.first().text.contains(QStringLiteral("contacts")),
                 qPrintable(f.prompter.shown.first().text));

        // Chosen, then the pages close before the read ends.
        f.prompter.answers << first;
        // The block ends at once, so the destructor has to see this export through. The file does
        // not exist at this point, so the text found afterwards can only come from here.
        details.export_stats(QDeadlineTimer(0));
    }
    QVERIFY(read_text(first).contains(QStringLiteral("\r\nODX;;14 FRS 009;")));
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList{});
}

// Supplies main() with the application object that the widgets need. The moc output is included
// below it because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestStatsRecords)
#include "tst_stats_records.moc"
