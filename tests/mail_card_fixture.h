#pragma once
// Shared set-up of the QSL card and support tests: a temporary home with a data folder and a
// database, a scripted user whose boxes and opened addresses are logged in one sequence, and
// a local peer process (a Python script under tests/peers) that prints its port first.

#include "scripted.h"

#include "storage/config.h"
#include "storage/database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace kestrane::testing {

// Boxes and opened addresses in the order they happened: "box:{title}|{text}", "open:{url}".
struct OrderedUser {
    QStringList events;

    struct Prompts : ScriptedPrompter {
        QStringList *log = nullptr;
        void show_box(QWidget *parent, BoxKind kind, const QString &title, const QString &text) override
        {
            log->append(QStringLiteral("box:") + title + QLatin1Char('|') + text);
            ScriptedPrompter::show_box(parent, kind, title, text);
        }
    } prompter;

    struct Opens : ScriptedDesktop {
        QStringList *log = nullptr;
        bool open_url(const QUrl &url) override
        {
            log->append(QStringLiteral("open:") + QString::fromUtf8(url.toEncoded()));
            return ScriptedDesktop::open_url(url);
        }
    } desktop;

    OrderedUser()
    {
        prompter.log = &events;
        desktop.log = &events;
    }
};

struct DataFolderFixture {
    TempHome home;
    OrderedUser user;
    QString data_dir;

    DataFolderFixture()
    {
        data_dir = home.file(QStringLiteral("Documents/Kestrane"));
        DATA_DIR = data_dir;
        DB_PATH = ensure_data_structure(data_dir);
        init_db();
        APP_CONFIG = Settings::object();
    }

    ~DataFolderFixture()
    {
        APP_CONFIG = Settings::object();
        DB_PATH.clear();
        DATA_DIR.clear();
    }

    QString data_file(const QString &name) const { return QDir(data_dir).filePath(name); }
};

// A peer script run with the system's Python. Its first output line is its port; the later
// lines are collected.
class PeerProcess {
public:
    PeerProcess(const QString &script, const QStringList &args)
    {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments(QStringList{QStringLiteral(KESTRANE_TEST_PEERS_DIR "/") + script} + args);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        QElapsedTimer clock;
        clock.start();
        while (!pending_.contains('\n') && clock.elapsed() < 15000 && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            pending_ += process_.readAllStandardOutput();
        }
        const int nl = int(pending_.indexOf('\n'));
        port_ = nl > 0 ? pending_.left(nl).trimmed().toInt() : 0;
        pending_ = nl > 0 ? pending_.mid(nl + 1) : QByteArray();
    }

    ~PeerProcess()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }

    int port() const { return port_; }
    QString error_output() { return QString::fromUtf8(process_.readAllStandardError()); }

    // Every complete line printed after the port.
    QList<QByteArray> lines()
    {
        pending_ += process_.readAllStandardOutput();
        int nl;
        while ((nl = int(pending_.indexOf('\n'))) >= 0) {
            lines_ << pending_.left(nl);
            pending_.remove(0, nl + 1);
        }
        return lines_;
    }

private:
    QProcess process_;
    int port_ = 0;
    QByteArray pending_;
    QList<QByteArray> lines_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : name_(name) { qputenv(name, value); }
    ~ScopedEnv() { qunsetenv(name_); }

private:
    const char *name_;
};

} // namespace kestrane::testing
