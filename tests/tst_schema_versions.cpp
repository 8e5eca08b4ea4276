// The numbered layout of the database: every file, whatever layout it was left in, comes out at
// the latest version with the same schema as a new file, its rows kept; a file newer than the
// program is refused and left untouched; an upgrade is all or nothing.

#include "scripted.h"

#include "app/startup.h"
#include "storage/backup/auto_backup.h"
#include "storage/db/connection.h"
#include "storage/files/config.h"
#include "storage/schema/schema.h"
#include "storage/schema/schema_steps.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <functional>

using namespace kestrane;

using MakeFile = std::function<void()>;
Q_DECLARE_METATYPE(MakeFile)

namespace {

// The layout of the first release: the two tables as it created them, `mode` appended by its
// migration.
const QStringList FIRST_RELEASE{
    QStringLiteral("CREATE TABLE indicatifs (id INTEGER PRIMARY KEY AUTOINCREMENT, id_dmr TEXT, indicatif TEXT UNIQUE, "
                   "prenom TEXT, nom TEXT, ville TEXT, departement TEXT, pays TEXT, locator TEXT)"),
    QStringLiteral("CREATE TABLE contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, progressive INTEGER, date_qso TEXT, "
                   "heure_qso TEXT, indicatif TEXT, prenom TEXT, nom TEXT, ville TEXT, departement TEXT, pays TEXT, "
                   "locator TEXT, canal TEXT, frequence TEXT, signal_recu TEXT, pwr TEXT, distance_km TEXT, "
                   "azimut TEXT, expedition TEXT, notes TEXT, created_at TEXT, updated_at TEXT)"),
    QStringLiteral("ALTER TABLE contacts ADD COLUMN mode TEXT"),
};

// Older still: the log without nom, pwr, mode, azimut, updated_at; the directory without nom
// and locator.
const QStringList BEFORE_THE_COLUMNS{
    QStringLiteral("CREATE TABLE indicatifs (id INTEGER PRIMARY KEY AUTOINCREMENT, id_dmr TEXT, indicatif TEXT UNIQUE, "
                   "prenom TEXT, ville TEXT, departement TEXT, pays TEXT)"),
    QStringLiteral("CREATE TABLE contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, progressive INTEGER, date_qso TEXT, "
                   "heure_qso TEXT, indicatif TEXT, prenom TEXT, ville TEXT, departement TEXT, pays TEXT, "
                   "locator TEXT, canal TEXT, frequence TEXT, signal_recu TEXT, distance_km TEXT, expedition TEXT, "
                   "notes TEXT, created_at TEXT)"),
};

// A file written by Kestrane 2.2, the last release before the layout was numbered: every table,
// index, trigger and search index it made, two contacts and two directory entries.
QString release_file()
{
    return QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/kestrane_2_2.db");
}

QVariant scalar(const QString &sql)
{
    DbConnection conn;
    QSqlQuery query = conn.exec(sql);
    return conn.next(query) ? query.value(0) : QVariant();
}

void run_sql(const QStringList &statements)
{
    DbConnection conn;
    for (const QString &statement : statements)
        conn.exec(statement);
}

// A file at `version`, made by this program's own first steps.
void make_numbered_file(int version)
{
    DbConnection conn;
    conn.begin();
    for (const SchemaStep &step : schema_steps()) {
        if (step.version <= version)
            step.run(conn);
    }
    conn.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    conn.commit();
}

// A contact and a directory entry, written with the columns every layout has.
void add_rows()
{
    run_sql({QStringLiteral("INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, ville, locator) "
                            "VALUES (7, '02/05/2024', '21:05', 'F1 OLD', 'Troyes', 'JN28AH')"),
             QStringLiteral("INSERT INTO indicatifs (id_dmr, indicatif, ville) VALUES ('2080007', 'F1 OLD', 'Troyes')")});
}

// The schema as a comparable list: each table with its columns (name, type, key; sorted, since
// columns an older table gained stand at its end), each other object with its statement.
QStringList schema_of_current_file()
{
    QStringList objects;
    DbConnection conn;
    QSqlQuery query = conn.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
    QList<QStringList> rows;
    while (conn.next(query))
        rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    for (const QStringList &row : rows) {
        const bool plain_table = row[0] == QLatin1String("table") && !row[2].startsWith(QLatin1String("CREATE VIRTUAL"));
        if (!plain_table) {
            objects << row.join(QLatin1Char('|'));
            continue;
        }
        QStringList columns;
        QSqlQuery info = conn.exec(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"), {row[1]});
        while (conn.next(info))
            columns << QStringLiteral("%1 %2 %3").arg(info.value(0).toString(), info.value(1).toString(), info.value(2).toString());
        columns.sort();
        objects << QStringLiteral("table|%1|%2").arg(row[1], columns.join(QStringLiteral(", ")));
    }
    return objects;
}

QStringList fresh_schema(const QString &folder)
{
    const QString kept = DB_PATH;
    close_database_connection();
    DB_PATH = QDir(folder).filePath(QStringLiteral("fresh.db"));
    init_db();
    const QStringList schema = schema_of_current_file();
    close_database_connection();
    DB_PATH = kept;
    return schema;
}

QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QStringList backups(const QString &data)
{
    return auto_backup_files(QDir(data).filePath(QStringLiteral("Backups")));
}

} // namespace

class TestSchemaVersions : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TempHome> home_;
    QString data_;

private slots:
    void init();
    void cleanup();

    void every_layout_reaches_the_latest_data();
    void every_layout_reaches_the_latest();
    void release_file_is_numbered_without_a_copy();
    void newer_file_is_refused_and_left_as_it_was();
    void failed_upgrade_changes_nothing();
    void lost_derived_structure_is_rebuilt_at_the_latest_version();
};

void TestSchemaVersions::init()
{
    home_ = std::make_unique<testing::TempHome>();
    data_ = home_->file(QStringLiteral("data"));
    DATA_DIR = data_;
    DB_PATH = ensure_data_structure(data_);
}

void TestSchemaVersions::cleanup()
{
    close_database_connection();
    DB_PATH.clear();
    DATA_DIR.clear();
    home_.reset();
}

void TestSchemaVersions::every_layout_reaches_the_latest_data()
{
    using Make = MakeFile;
    QTest::addColumn<Make>("make");
    QTest::addColumn<bool>("copied");
    QTest::newRow("new file") << Make([] {}) << false;
    QTest::newRow("before the columns") << Make([] { run_sql(BEFORE_THE_COLUMNS); add_rows(); }) << true;
    QTest::newRow("first release") << Make([] { run_sql(FIRST_RELEASE); add_rows(); }) << true;
    QTest::newRow("release 2.2") << Make([] {
        QFile::remove(DB_PATH);
        QVERIFY(QFile::copy(release_file(), DB_PATH));
        QFile(DB_PATH).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        add_rows();
    }) << false;
    // Files numbered by this program, left at each earlier version.
    for (const SchemaStep &step : schema_steps()) {
        if (step.version == latest_schema_version())
            break;
        const int version = step.version;
        QTest::newRow(qPrintable(QStringLiteral("version %1").arg(version)))
            << Make([version] { make_numbered_file(version); add_rows(); }) << true;
    }
}

void TestSchemaVersions::every_layout_reaches_the_latest()
{
    QFETCH(MakeFile, make);
    QFETCH(bool, copied);
    make();
    const bool has_log = scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'contacts'")).toInt() == 1;
    const qlonglong contacts = has_log ? scalar(QStringLiteral("SELECT COUNT(*) FROM contacts")).toLongLong() : 0;
    close_database_connection();

    init_db();
    QCOMPARE(scalar(QStringLiteral("PRAGMA user_version")).toInt(), latest_schema_version());
    QCOMPARE(schema_of_current_file(), fresh_schema(home_->path()));
    QCOMPARE(backups(data_).size(), copied ? 1 : 0);

    // The rows stay, and every structure built beside them knows them.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM contacts")).toLongLong(), contacts);
    QCOMPARE(scalar(QStringLiteral("SELECT total FROM contacts_figures")).toLongLong(), contacts);
    if (contacts > 0) {
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM contacts_search WHERE contacts_search MATCH 'troy*'")).toLongLong(),
                 scalar(QStringLiteral("SELECT COUNT(*) FROM contacts WHERE ville = 'Troyes'")).toLongLong());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs_search WHERE indicatifs_search MATCH 'F1 OLD'")).toLongLong(),
                 1);
    }

    // From now on the number alone decides: the next start writes nothing.
    close_database_connection();
    const QByteArray before = digest(DB_PATH);
    init_db();
    QCOMPARE(digest(DB_PATH), before);
}

void TestSchemaVersions::release_file_is_numbered_without_a_copy()
{
    QFile::remove(DB_PATH);
    QVERIFY(QFile::copy(release_file(), DB_PATH));
    QFile(DB_PATH).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QStringList schema_before = schema_of_current_file();
    close_database_connection();

    init_db();
    QCOMPARE(scalar(QStringLiteral("PRAGMA user_version")).toInt(), latest_schema_version());
    // Nothing was rebuilt: the release's own structures stand as they were, with its rows.
    QCOMPARE(schema_of_current_file(), schema_before);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM contacts_search WHERE contacts_search MATCH 'hel* noel'")).toLongLong(), 1);
    QCOMPARE(backups(data_), QStringList());
}

void TestSchemaVersions::newer_file_is_refused_and_left_as_it_was()
{
    init_db();
    const int newer = latest_schema_version() + 3;
    run_sql({QStringLiteral("PRAGMA user_version = %1").arg(newer)});
    close_database_connection();
    const QByteArray before = digest(DB_PATH);

    try {
        init_db();
        QFAIL("a file of a newer layout was accepted");
    } catch (const DbError &e) {
        QCOMPARE(e.text(), newer_schema_text(newer));
    }
    QVERIFY(newer_schema_text(newer).contains(QStringLiteral("version %1,").arg(newer)));
    QVERIFY(newer_schema_text(newer).contains(QStringLiteral("jusqu'à la %1.").arg(latest_schema_version())));

    // At start-up the window never opens, with both versions named, and the file is untouched.
    close_database_connection();
    const DatabasePreparation ready = prepare_database();
    QVERIFY(ready.failure.has_value());
    QVERIFY(ready.failure->contains(newer_schema_text(newer)));
    close_database_connection();
    QCOMPARE(digest(DB_PATH), before);
    QCOMPARE(backups(data_), QStringList());
}

void TestSchemaVersions::failed_upgrade_changes_nothing()
{
    // A directory that is a view: the log's columns are added, then the directory's cannot be.
    run_sql({BEFORE_THE_COLUMNS[1],
             QStringLiteral("CREATE TABLE directory_rows (id INTEGER PRIMARY KEY, id_dmr TEXT, indicatif TEXT, prenom TEXT, "
                            "ville TEXT, departement TEXT, pays TEXT)"),
             QStringLiteral("CREATE VIEW indicatifs AS SELECT * FROM directory_rows"),
             QStringLiteral("INSERT INTO contacts (indicatif, ville) VALUES ('F1 OLD', 'Troyes')")});
    const QStringList schema_before = schema_of_current_file();
    close_database_connection();

    QVERIFY_THROWS_EXCEPTION(DbError, init_db());
    close_database_connection();
    QCOMPARE(scalar(QStringLiteral("PRAGMA user_version")).toInt(), 0);
    QCOMPARE(schema_of_current_file(), schema_before);
}

void TestSchemaVersions::lost_derived_structure_is_rebuilt_at_the_latest_version()
{
    init_db();
    add_rows();
    run_sql({QStringLiteral("DROP TRIGGER contacts_search_insert"), QStringLiteral("DROP TABLE contacts_figures")});
    close_database_connection();

    init_db();
    QCOMPARE(scalar(QStringLiteral("PRAGMA user_version")).toInt(), latest_schema_version());
    QCOMPARE(schema_of_current_file(), fresh_schema(home_->path()));
    QCOMPARE(scalar(QStringLiteral("SELECT total FROM contacts_figures")).toLongLong(), 1);
}

QTEST_MAIN(TestSchemaVersions)
#include "tst_schema_versions.moc"
