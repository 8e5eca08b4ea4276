// One Kestrane per data folder, with real second programs: this test program started again
// as the second start (or as a first one that is then killed).

#include "app/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

using namespace kestrane;

namespace {

// What the child says on its standard output: the outcome of its claim.
const char *claim_name(Claim c)
{
    switch (c) {
    case Claim::Ours:
        return "ours";
    case Claim::FirstRaised:
        return "raised";
    case Claim::FirstSilent:
        return "silent";
    }
    return "?";
}

// Starts this program as a second start claiming `folder`; with `hold`, it keeps the folder
// until it is killed.
void start_child(QProcess &child, const QString &folder, bool hold = false)
{
    child.start(QCoreApplication::applicationFilePath(),
                {hold ? QStringLiteral("--hold") : QStringLiteral("--claim"), folder});
}

// Runs the event loop (so this program can answer) until the child has ended; its answer.
QString child_answer(QProcess &child)
{
    if (!QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 20000))
        return QStringLiteral("still running");
    return QString::fromLatin1(child.readAllStandardOutput()).trimmed();
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { release_data_folder(); on_second_start({}); }
    void second_start_raises_the_first();
    void other_folders_are_free();
    void first_that_does_not_answer_is_named();
    void lock_of_a_killed_program_is_taken_over();
};

void TestSingleInstance::second_start_raises_the_first()
{
    QTemporaryDir data;
    int raised = 0;
    on_second_start([&raised] { ++raised; });
    QCOMPARE(claim_data_folder(data.path()), Claim::Ours);
    // The same folder again in this program: still ours, nothing asked.
    QCOMPARE(claim_data_folder(data.path() + QStringLiteral("/.")), Claim::Ours);

    QProcess child;
    start_child(child, data.path());
    QCOMPARE(child_answer(child), QStringLiteral("raised"));
    QCOMPARE(raised, 1);

    // Once the first has gone, a new start works on the folder.
    release_data_folder();
    start_child(child, data.path());
    QCOMPARE(child_answer(child), QStringLiteral("ours"));
    QCOMPARE(raised, 1);
}

void TestSingleInstance::other_folders_are_free()
{
    QTemporaryDir first, second;
    QCOMPARE(claim_data_folder(first.path()), Claim::Ours);
    QProcess child;
    start_child(child, second.path());
    QCOMPARE(child_answer(child), QStringLiteral("ours"));
    release_data_folder();
}

void TestSingleInstance::first_that_does_not_answer_is_named()
{
    // A lock held by a program that does not listen (a frozen one, or one too old to answer).
    QTemporaryDir data;
    QLockFile lock(QDir(data.path()).filePath(QStringLiteral(".kestrane.lock")));
    QVERIFY(lock.tryLock(0));
    QProcess child;
    start_child(child, data.path());
    QCOMPARE(child_answer(child), QStringLiteral("silent"));
    QCOMPARE(already_open_message(data.path()),
             QStringLiteral("Kestrane est déjà ouvert sur le dossier de données %1.\n\nUtilisez la fenêtre déjà "
                            "ouverte (elle peut être réduite ou sur un autre bureau), ou fermez-la avant de relancer "
                            "Kestrane.")
                 .arg(QDir::toNativeSeparators(data.path())));
}

void TestSingleInstance::lock_of_a_killed_program_is_taken_over()
{
    QTemporaryDir data;
    QProcess first;
    start_child(first, data.path(), true);
    QVERIFY(first.waitForReadyRead(20000));
    QCOMPARE(QString::fromLatin1(first.readLine()).trimmed(), QStringLiteral("ours"));
    // While it runs, the folder is its own.
    QCOMPARE(claim_data_folder(data.path()), Claim::FirstRaised);
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    // Its lock file stays behind; the program that held it has gone.
    QVERIFY(QFileInfo::exists(QDir(data.path()).filePath(QStringLiteral(".kestrane.lock"))));
    QCOMPARE(claim_data_folder(data.path()), Claim::Ours);
    release_data_folder();
}

int main(int argc, char **argv)
{
    // The second start: claims the folder and says how it went; with --hold, a first one that
    // keeps the folder until it is killed.
    if (argc == 3 && (qstrcmp(argv[1], "--claim") == 0 || qstrcmp(argv[1], "--hold") == 0)) {
        QCoreApplication app(argc, argv);
        const Claim c = claim_data_folder(QString::fromLocal8Bit(argv[2]));
        std::printf("%s\n", claim_name(c));
        std::fflush(stdout);
        if (qstrcmp(argv[1], "--hold") == 0)
            return app.exec();
        return 0;
    }
    QApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
