// The semicolon CSV reader (directory seed) and writer (log export).

#include "scripted.h"
#include "formats/csv.h"

#include <QFile>
#include <QTest>

using namespace kestrane;

// Exercises the semicolon CSV code in both directions: bytes parsed into a header and rows, files
// read from disk, and value lists written as lines. Qt Test runs each private slot in declaration
// order, and a slot whose name ends in _data fills the table that its namesake then runs through
// row by row. The last test joins the two halves by writing rows, parsing them back and expecting
// the same texts.
class TestCsv : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void header_names_are_exact();
    void rejects_invalid_utf8_data();
    void rejects_invalid_utf8();
    void read_file_errors();
    void write_row_data();
    void write_row();
    void round_trip();
};

void TestCsv::parse_data()
{
    // Column names and types here must match the QFETCH calls in parse(), which look them up by
    // name at run time.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QList<QStringList>>("rows");

    const QStringList ab{QStringLiteral("a"), QStringLiteral("b")};

    QTest::newRow("LF lines") << QByteArray("a;b\n1;2\n") << ab << QList<QStringList>{{"1", "2"}};
    QTest::newRow("CRLF, last line without break")
        << QByteArray("a;b\r\n1;2\r\n3;4") << ab << QList<QStringList>{{"1", "2"}, {"3", "4"}};
    QTest::newRow("CR alone ends a line") << QByteArray("a;b\r1;2\r") << ab << QList<QStringList>{{"1", "2"}};
    // The \xBF escape ends here only because i is not a hex digit; a first name starting with a to
    // f would be swallowed into it.
    QTest::newRow("byte-order mark is not part of the first name")
        << QByteArray("\xEF\xBB\xBFid_dmr;indicatif\n2081001;14frs1\n")
        << QStringList{"id_dmr", "indicatif"} << QList<QStringList>{{"2081001", "14frs1"}};
    // Of the three quotes that end the second field, the first two stand for one literal quote and
    // the third closes the field.
    QTest::newRow("quoted separator and doubled quotes")
        << QByteArray("a;b\n\"Bar;sur;Aube\";\"dit \"\"Le Loup\"\"\"\n") << ab
        << QList<QStringList>{{"Bar;sur;Aube", "dit \"Le Loup\""}};
    QTest::newRow("line breaks inside quotes are kept as written")
        << QByteArray("a;b\n\"l1\r\nl2\nl3\";z\n") << ab << QList<QStringList>{{"l1\r\nl2\nl3", "z"}};
    QTest::newRow("blank lines skipped, before the header too")
        << QByteArray("\r\n\na;b\n\n1;2\r\n\r\n\n3;4\n\n") << ab << QList<QStringList>{{"1", "2"}, {"3", "4"}};
    // Rows are neither padded nor cut to the three header names: one field stays one, two bare
    // separators give three empty fields, and a fourth value is kept.
    QTest::newRow("short rows and empty fields")
        << QByteArray("a;b;c\n1\n;;\n4;5;6;7\n") << QStringList{"a", "b", "c"}
        << QList<QStringList>{{"1"}, {"", "", ""}, {"4", "5", "6", "7"}};
    QTest::newRow("an empty quoted field is a row, not a blank line")
        << QByteArray("a\n\"\"\n") << QStringList{"a"} << QList<QStringList>{{""}};
    QTest::newRow("quote inside an unquoted field is literal")
        << QByteArray("a\nO\"Neil\n") << QStringList{"a"} << QList<QStringList>{{"O\"Neil"}};
    // Closing the quotes does not end the field, only the separator does, so "ab"cd reads as abcd.
    QTest::newRow("text after a closing quote joins the field")
        << QByteArray("a;b\n\"ab\"cd;e\n") << ab << QList<QStringList>{{"abcd", "e"}};
    QTest::newRow("spaces are kept") << QByteArray("a;b\n  x ; y\n") << ab << QList<QStringList>{{"  x ", " y"}};
    QTest::newRow("accented UTF-8 text")
        << QByteArray("ville\nLes Noës-près-Troyes\n") << QStringList{"ville"}
        << QList<QStringList>{{QStringLiteral("Les Noës-près-Troyes")}};
    // A missing closing quote is no error: the line break and the d after it become part of the
    // field.
    QTest::newRow("unterminated quote runs to the end")
        << QByteArray("a\n\"abc\nd") << QStringList{"a"} << QList<QStringList>{{"abc\nd"}};
    QTest::newRow("empty input") << QByteArray() << QStringList{} << QList<QStringList>{};
}

void TestCsv::parse()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, header);
    QFETCH(QList<QStringList>, rows);

    const CsvTable table = parse_csv(input);
    QCOMPARE(table.header, header);
    QCOMPARE(table.rows, rows);
    // Empty fields must stay empty texts: the database binds a null string as NULL.
    for (const QStringList &row : table.rows)
        for (const QString &field : row)
            QVERIFY(!field.isNull());
}

void TestCsv::header_names_are_exact()
{
    // The third name keeps its leading space, so looking up ville without it gives -1, the same
    // answer as for an absent column.
    const CsvTable table = parse_csv("Indicatif;indicatif; ville\nA;B;C\n");
    QCOMPARE(table.column(QStringLiteral("indicatif")), 1);
    QCOMPARE(table.column(QStringLiteral("Indicatif")), 0);
    QCOMPARE(table.column(QStringLiteral("ville")), -1);
    QCOMPARE(table.column(QStringLiteral("locator")), -1);
}

void TestCsv::rejects_invalid_utf8_data()
{
    QTest::addColumn<QByteArray>("input");
    // In UTF-8 the byte E9 opens a three-byte sequence, which the v after it cannot continue. The
    // valid lines before it do not save the input.
    QTest::newRow("Latin-1 accent") << QByteArray("ville\nTroyes\nSainte-Savine\nBr\xe9viandes\n");
    QTest::newRow("sequence cut at the end") << QByteArray("ville\nCaf\xc3");
    // C0 AF spells the slash, 2F, in two bytes where UTF-8 allows only one.
    QTest::newRow("overlong encoding") << QByteArray("a\n\xc0\xaf\n");
    // These bytes decode to D800, a surrogate, which UTF-8 may not carry.
    QTest::newRow("encoded surrogate") << QByteArray("a\n\xed\xa0\x80\n");
}

void TestCsv::rejects_invalid_utf8()
{
    QFETCH(QByteArray, input);
    QVERIFY_THROWS_EXCEPTION(CsvError, parse_csv(input));
}

void TestCsv::read_file_errors()
{
    testing::TempHome home;
    QVERIFY_THROWS_EXCEPTION(CsvError, read_csv_file(home.file(QStringLiteral("absent.csv"))));

    QFile file(home.file(QStringLiteral("latin1.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ville\nBr\xe9viandes\n");
    // Closing flushes the buffered bytes, so the reader opens a complete file.
    file.close();
    try {
        read_csv_file(file.fileName());
        QFAIL("a Latin-1 file was accepted");
    } catch (const CsvError &e) {
        // The message names the file so that the user knows which one is damaged.
        QVERIFY2(e.text().contains(QStringLiteral("latin1.csv")), qPrintable(e.text()));
    }
}

void TestCsv::write_row_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("line");

    QTest::newRow("plain") << QVariantList{"14 FRS 128", "Troyes"} << QStringLiteral("14 FRS 128;Troyes\r\n");
    QTest::newRow("separator") << QVariantList{"a;b", "c"} << QStringLiteral("\"a;b\";c\r\n");
    QTest::newRow("quotes doubled") << QVariantList{"dit \"Loup\""} << QStringLiteral("\"dit \"\"Loup\"\"\"\r\n");
    QTest::newRow("LF and CR") << QVariantList{"l1\nl2", "l1\rl2"} << QStringLiteral("\"l1\nl2\";\"l1\rl2\"\r\n");
    // Null and empty values come out alike, as nothing between separators, so a reader cannot tell
    // them apart.
    QTest::newRow("null, null text and empty text")
        << QVariantList{QVariant(), QVariant(QMetaType::fromType<QString>()), QString(""), "x"}
        << QStringLiteral(";;;x\r\n");
    QTest::newRow("whole numbers in decimal")
        << QVariantList{42, qlonglong(-7), qlonglong(1234567890123)} << QStringLiteral("42;-7;1234567890123\r\n");
    QTest::newRow("comma, spaces and accents left alone")
        << QVariantList{" a, b ", QStringLiteral("Épernay")} << QStringLiteral(" a, b ;Épernay\r\n");
    QTest::newRow("no fields") << QVariantList{} << QStringLiteral("\r\n");
}

void TestCsv::write_row()
{
    QFETCH(QVariantList, values);
    QFETCH(QString, line);
    QCOMPARE(csv_row(values), line);
}

void TestCsv::round_trip()
{
    // The first row comes back as the header. The field of three quotes and a semicolon is written
    // as seven quotes, the semicolon and a closing quote.
    const QList<QStringList> rows{
        {"id", "notes", "ville"},
        {"1", "a;b", "Noës"},
        {"2", "ligne 1\r\nligne 2", ""},
        {"3", "\"", " ; "},
        {"4", "\"\"\";", "fin\n"},
    };
    QString text;
    for (const QStringList &row : rows) {
        QVariantList values;
        for (const QString &field : row)
            values.append(field);
        // Each line brings its own CRLF, so plain appending makes a whole file.
        text += csv_row(values);
    }
    const CsvTable table = parse_csv(text.toUtf8());
    QCOMPARE(table.header, rows.first());
    QCOMPARE(table.rows, rows.mid(1));
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"
