// The settings file: exact written form, tolerant reading, atomic replacement; the data folder.

#include "storage/files/config.h"
#include "scripted.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// An object holding an object ... `depth` levels deep, with a number at the bottom.
QByteArray nested(int depth)
{
    QByteArray bytes;
    // Each level costs seven bytes, six for the opening text and one for its closing brace, and
    // the digit adds one more. Depth 2 therefore gives 15 bytes out of 22 reserved, and the
    // million-level text of about 7 MB is built without regrowing.
    bytes.reserve(depth * 7 + 8);
    for (int i = 0; i < depth; ++i)
        bytes += "{\"a\": ";
    bytes += '1';
    for (int i = 0; i < depth; ++i)
        bytes += '}';
    return bytes;
}

} // namespace

// Qt Test runs each slot, and once per row where a function of the same name ending in _data
// supplies rows. Tests that touch the disk open with their own TempHome, so no settings file
// carries over from one to the next.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void missingFileIsEmpty();
    void brokenFilesAreEmpty_data();
    void brokenFilesAreEmpty();
    void notARegularFileIsBroken_data();
    void notARegularFileIsBroken();
    void saneNestingIsKept();
    void writtenFormIsExact();
    void emptyMapWrittenAsBraces();
    void unknownKeyKeepsItsPlace();
    void mergeAppendsNewKeys();
    void failedWriteKeepsOldFile();
    void dataStructure();
    void resourceFromCurrentFolderFirst();
};

void TestSettings::missingFileIsEmpty()
{
    TempHome home;
    const Settings cfg = load_config();
    // The result has to be an object even with no file, because callers look up and set keys on it
    // directly; a null value would not pass here.
    QVERIFY(cfg.is_object());
    QVERIFY(cfg.empty());
}

void TestSettings::brokenFilesAreEmpty_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("lone brace") << QByteArray("{");
    QTest::newRow("empty") << QByteArray();
    // The list and the string are valid JSON. They are refused because the top level must be an
    // object.
    QTest::newRow("list") << QByteArray("[\"data_dir\"]");
    QTest::newRow("string") << QByteArray("\"hello\"");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"my_call\": \"F4KQZ\"}");
    // 0xE9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text is not valid
    // UTF-8 although its JSON structure is sound.
    QTest::newRow("latin-1") << QByteArray("{\"qra_city\": \"Exp\xE9\"}");
    // The length is given because the first byte is zero; measured as a C string, the row would be
    // empty and repeat the one above.
    QTest::newRow("binary") << QByteArray("\x00\xFF\x13\x37garbage", 12);
    QTest::newRow("nested a million deep") << nested(1000000);
    // This row and saneNestingIsKept enclose the nesting bound: 600 levels are refused, while 100
    // levels inside another object are kept.
    QTest::newRow("nested 600 deep") << nested(600);
}

void TestSettings::brokenFilesAreEmpty()
{
    QFETCH(QByteArray, bytes);
    TempHome home;
    write_file(config_file_path(), bytes);
    const Settings cfg = load_config();
    QVERIFY(cfg.is_object());
    QVERIFY(cfg.empty());
    // The next save replaces the broken file with a well-formed one.
    Settings fresh = Settings::object();
    fresh["my_call"] = "F4KQZ";
    save_config(fresh);
    QCOMPARE(read_file(config_file_path()), QByteArray("{\n  \"my_call\": \"F4KQZ\"\n}"));
}

void TestSettings::notARegularFileIsBroken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("folder") << "folder";
}

void TestSettings::notARegularFileIsBroken()
{
    QFETCH(QString, kind);
    TempHome home;
    // mkfifo takes a C path, hence encodeName, and returns 0 on success. Either branch occupies
    // the exact path that load_config reads.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(config_file_path()).constData(), 0600), 0);
    else
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral(".kestrane_config.json")));
    // A pipe nobody writes into would block a reader for ever.
    QElapsedTimer clock;
    clock.start();
    const Settings cfg = load_config();
    QVERIFY(cfg.is_object());
    QVERIFY(cfg.empty());
    // A reader stuck on the pipe would never get this far; the limit of 5000 ms catches one that
    // waits for a while and then gives up.
    QVERIFY(clock.elapsed() < 5000);
    // Only the pipe can be replaced by a save. With a folder at that path save_config throws,
    // which failedWriteKeepsOldFile checks.
    if (kind == QLatin1String("fifo")) {
        // The next save puts a settings file in its place.
        Settings fresh = Settings::object();
        fresh["my_call"] = "F4KQZ";
        save_config(fresh);
        // isFile is false for a pipe, so this shows that the pipe was replaced and not written
        // into.
        QVERIFY(QFileInfo(config_file_path()).isFile());
        QCOMPARE(load_config().dump(), fresh.dump());
    }
}

void TestSettings::saneNestingIsKept()
{
    // Far below the bound: an unknown key nested 100 deep survives a change of the settings.
    TempHome home;
    const QByteArray deep = nested(100);
    write_file(config_file_path(), "{\"theme\": " + deep + ", \"qra_locator\": \"JN28AH\"}");
    Settings cfg = load_config();
    // The keys come back in file order. Sorted by name, qra_locator would stand before theme.
    QCOMPARE(settings_keys(cfg), QStringList({QStringLiteral("theme"), QStringLiteral("qra_locator")}));
    Settings answer = Settings::object();
    answer["qra_locator"] = "JN18EU";
    merge_settings(cfg, answer);
    save_config(cfg);
    // dump() without an indent writes no space after a colon, so the spaces are taken out of the
    // expected text. The replacement works on a copy, since it changes its array in place.
    QCOMPARE(QByteArray::fromStdString(load_config()["theme"].dump()), QByteArray(deep).replace(": ", ":"));
}

void TestSettings::writtenFormIsExact()
{
    TempHome home;
    Settings cfg = Settings::object();
    // The order of these assignments is the order expected in the file; sorting by name would move
    // email up to second place.
    cfg["data_dir"] = "/home/op/Documents/Kestrane";
    cfg["my_call"] = "14 FRS 001";
    cfg["prenom"] = "Zoé";
    cfg["email"] = "zoe@example.org";
    cfg["qra_mode"] = "Expédition";
    cfg["qra_city"] = "Troyes \"centre\"";
    cfg["qra_locator"] = "JN28AH";
    save_config(cfg);
    const QByteArray expected =
        "{\n"
        "  \"data_dir\": \"/home/op/Documents/Kestrane\",\n"
        "  \"my_call\": \"14 FRS 001\",\n"
        "  \"prenom\": \"Zo\xC3\xA9\",\n"
        "  \"email\": \"zoe@example.org\",\n"
        "  \"qra_mode\": \"Exp\xC3\xA9" "dition\",\n"
        "  \"qra_city\": \"Troyes \\\"centre\\\"\",\n"
        "  \"qra_locator\": \"JN28AH\"\n"
        "}";
    QCOMPARE(read_file(config_file_path()), expected);
    // And it reads back in the same order.
    const Settings back = load_config();
    QCOMPARE(back.dump(), cfg.dump());
}

void TestSettings::emptyMapWrittenAsBraces()
{
    TempHome home;
    save_config(Settings::object());
    QCOMPARE(read_file(config_file_path()), QByteArray("{}"));
}

void TestSettings::unknownKeyKeepsItsPlace()
{
    TempHome home;
    write_file(config_file_path(),
              "{\n  \"data_dir\": \"/d\",\n  \"theme\": {\"dark\": true, \"size\": 3},\n  \"qra_locator\": \"JN28AH\"\n}");
    Settings cfg = load_config();
    Settings answer = Settings::object();
    answer["qra_mode"] = "Domicile";
    answer["qra_locator"] = "JN18EU";
    merge_settings(cfg, answer);
    save_config(cfg);
    // The whole file is laid out afresh, so theme, written on one line above, is spread over
    // several. qra_locator changes where it stands, while qra_mode goes to the end although it
    // came first in the answer.
    QCOMPARE(read_file(config_file_path()),
             QByteArray("{\n  \"data_dir\": \"/d\",\n  \"theme\": {\n    \"dark\": true,\n    \"size\": 3\n  },\n"
                        "  \"qra_locator\": \"JN18EU\",\n  \"qra_mode\": \"Domicile\"\n}"));
}

void TestSettings::mergeAppendsNewKeys()
{
    // No TempHome is needed, since the merge works on values in memory and no file is read or
    // written.
    Settings cfg = Settings::object();
    cfg["data_dir"] = "/d";
    cfg["my_call"] = "USER";
    Settings answer = Settings::object();
    answer["my_call"] = "F4KQZ";
    answer["prenom"] = "Léa";
    merge_settings(cfg, answer);
    // my_call takes the new value but stays second; prenom, which was missing, is added last.
    QCOMPARE(QString::fromStdString(cfg.dump()), QStringLiteral(R"({"data_dir":"/d","my_call":"F4KQZ","prenom":"Léa"})"));
}

void TestSettings::failedWriteKeepsOldFile()
{
    TempHome home;
    Settings cfg = Settings::object();
    cfg["my_call"] = "F4KQZ";
    save_config(cfg);
    const QByteArray before = read_file(config_file_path());
    // The value differs from the one on disk, so a save that got through would show up in the
    // comparison with the old bytes.
    cfg["my_call"] = "14 FRS 128";

    // A folder that cannot be written into: the save fails and the old file stays whole.
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::ExeOwner);
    // An account that permission bits do not bind, such as root, can still write here. The check
    // for the exception is then left out, and since nothing is saved the checks after it still
    // hold.
    const bool permissions_apply = !QFileInfo(home.path()).isWritable();
    if (permissions_apply)
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, save_config(cfg));
    // Write permission has to come back before the file is removed and the folder made further
    // down.
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(read_file(config_file_path()), before);
    // The settings file's name starts with a dot, so it is listed only with QDir::Hidden; it is
    // the one entry allowed.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no stray temporary file

    // A settings path taken by a folder: the failure reaches the caller.
    QVERIFY(QFile::remove(config_file_path()));
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral(".kestrane_config.json")));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, save_config(cfg));
    QVERIFY(QFileInfo(config_file_path()).isDir());
}

void TestSettings::dataStructure()
{
    TempHome home;
    QCOMPARE(default_data_dir(), QDir(home.path()).filePath(QStringLiteral("Documents/Kestrane")));
    const QString deep = home.file(QStringLiteral("a/b/c/Kestrane"));
    const QString db = ensure_data_structure(deep);
    QCOMPARE(db, QDir(deep).filePath(QStringLiteral("kestrane.db")));
    // The folder name doubles as the failure message, so a failed check tells which of the four is
    // missing.
    for (const char *sub : {"QSL", "Exports", "Backups", "Cartes"})
        QVERIFY2(QFileInfo(QDir(deep).filePath(QLatin1String(sub))).isDir(), sub);
    QVERIFY(!QFileInfo::exists(db)); // the database itself is not created here
    // A second run over a complete folder changes nothing and gives the same path.
    write_file(QDir(deep).filePath(QStringLiteral("QSL/card.html")), "x");
    QCOMPARE(ensure_data_structure(deep), db);
    QVERIFY(QFileInfo::exists(QDir(deep).filePath(QStringLiteral("QSL/card.html"))));
    // A path that is a file cannot become the data folder.
    write_file(home.file(QStringLiteral("plain")), "x");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ensure_data_structure(home.file(QStringLiteral("plain"))));
}

void TestSettings::resourceFromCurrentFolderFirst()
{
    TempHome home; // also the current folder
    const QString name = QStringLiteral("indicatifs_frs_division14.csv");
    // Without a local copy, the copy built into the program is found.
    QVERIFY(QFileInfo::exists(resource_path(name)));
    write_file(home.file(name), "id_dmr;indicatif\n");
    // Canonical paths are compared because resource_path may answer with a relative path or one
    // that goes through a link.
    QCOMPARE(QFileInfo(resource_path(name)).canonicalFilePath(), QFileInfo(home.file(name)).canonicalFilePath());
    // An unknown name still yields a path without an exception, so it is for the caller to check
    // that the file exists.
    QVERIFY(!QFileInfo::exists(resource_path(QStringLiteral("no_such_file.csv"))));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
