// Text from outside (the settings file, the data folder's name, imported contacts) is shown
// as the characters it is made of, never read as markup: labels, the editing notice and the
// log table's tool tips. The spot service's texts are checked in tst_cluster_panel.

#include "data_fixture.h"
#include "storage/schema/schema.h"

#include "app/main_window.h"
#include "log/log_table_model.h"

#include <QLabel>
#include <QTableView>
#include <QTextDocument>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// A picture that is nowhere: read as markup it would show a broken picture, not hang the test.
const QString IMAGE = QStringLiteral("<img src=\"/nulle/part.png\">");
const QString BOLD = QStringLiteral("<b>7</b>");

// What a tool tip shows once its markup, if any, is read.
QString shown_tooltip(const QVariant &tip)
{
    const QString text = tip.toString();
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

} // namespace

class TestPlainText : public QObject {
    Q_OBJECT
private slots:
    void init() { qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "600000"); }
    void every_label_of_the_window_data();
    void every_label_of_the_window();
    void editing_notice_and_tooltips();
};

void TestPlainText::every_label_of_the_window_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<int>("outside_texts"); // labels showing the texts above, at least
    // The banner's home position; with the parameters, their data folder too.
    QTest::newRow("log") << "Log DX" << 1;
    QTest::newRow("parameters") << "Paramètres" << 2;
}

void TestPlainText::every_label_of_the_window()
{
    QFETCH(QString, tab);
    QFETCH(int, outside_texts);
    DataFixture fx;
    // A data folder and settings whose texts look like markup.
    DATA_DIR = fx.home.file(QStringLiteral("<i>Kestrane</i>"));
    DB_PATH = ensure_data_structure(DATA_DIR);
    init_db();
    APP_CONFIG["qra_mode"] = "<b>Domicile</b>";
    APP_CONFIG["qra_city"] = IMAGE.toStdString();
    APP_CONFIG["qra_locator"] = "JN18EU";
    APP_CONFIG["my_call"] = "<font size=7>F4KQZ</font>";

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *tabs = window.findChild<QTabWidget *>();
    QVERIFY(tabs);
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == tab)
            tabs->setCurrentIndex(i);
    (void)window.grab();

    int outside = 0;
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (label->text().contains(QLatin1String("<img")) || label->text().contains(QLatin1String("<i>Kestrane")))
            ++outside;
        if (Qt::mightBeRichText(label->text()))
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName() + QLatin1Char('|') + label->text()));
    }
    QVERIFY(outside >= outside_texts);
}

void TestPlainText::editing_notice_and_tooltips()
{
    DataFixture fx;
    // As an imported file may leave them: a progressive number and a town that look like markup.
    const qlonglong id = fx.insert_contact(QStringLiteral("F4KQZ"), QStringLiteral("05/03/2025"), BOLD);
    fx.sql(QStringLiteral("UPDATE contacts SET ville = ?, prenom = '' WHERE id = ?"), {IMAGE, id});
    LogTab &tab = fx.make_tab();
    tab.show();
    tab.table()->selectRow(0);
    tab.load_selected_qso();

    const QLabel *notice = tab.form().editing_label();
    QCOMPARE(notice->textFormat(), Qt::PlainText);
    QCOMPARE(notice->text(),
             QStringLiteral("Modification du QSO n° %1 (base %2) - « Nouveau » pour une nouvelle saisie").arg(BOLD).arg(id));

    const LogTableModel *model = tab.table_model();
    QCOMPARE(shown_tooltip(model->data(model->index(0, LogTableModel::Progressive), Qt::ToolTipRole)), BOLD);
    QCOMPARE(shown_tooltip(model->data(model->index(0, LogTableModel::Ville), Qt::ToolTipRole)), IMAGE);
    // An empty cell has no tip at all.
    QVERIFY(model->data(model->index(0, LogTableModel::Prenom), Qt::ToolTipRole).toString().isEmpty());
}

QTEST_MAIN(TestPlainText)
#include "tst_plain_text.moc"
