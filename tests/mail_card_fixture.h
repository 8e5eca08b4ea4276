#pragma once
// Shared set-up of the QSL card and support tests: a temporary home with a data folder and a
// database, a scripted user whose boxes and opened addresses are logged in one sequence, and
// a local peer process (a Python script under tests/peers) that prints its port first.

#include "peer_process.h"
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

} // namespace kestrane::testing
