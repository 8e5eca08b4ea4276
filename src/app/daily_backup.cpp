/*
 * Starts the day's database copy on a low-priority worker thread and shows a warning when a copy
 * has failed. If daily_backup_due says no copy is needed, only a failure still to be reported is
 * shown. Otherwise take_auto_backup runs on the worker with its result ignored, and report_failure
 * asks backup_failure_to_report for the outcome once the thread has finished.
 */
#include "app/daily_backup.h"

#include "storage/backup/auto_backup.h"
#include "storage/files/config.h"
#include "widgets/prompter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QThread>
#include <QWidget>

namespace kestrane {

namespace {

void report_failure(QWidget *window, const QString &folder)
{
    const QString failure = backup_failure_to_report(folder);
    if (!failure.isEmpty())
        show_warning(window, QStringLiteral("Sauvegarde automatique"),
                     QStringLiteral("La sauvegarde automatique de la base a échoué.\n\n%1\n\nCe message ne sera plus "
                                    "affiché tant que la cause reste la même.")
                         .arg(failure));
}

} // namespace

QThread *start_daily_backup(QWidget *window)
{
    if (DB_PATH.isEmpty() || DATA_DIR.isEmpty())
        return nullptr;
    const QString folder = QDir(DATA_DIR).filePath(QStringLiteral("Backups"));
    const QDateTime now = QDateTime::currentDateTime();
    if (!daily_backup_due(folder, now.date())) {
        report_failure(window, folder);
        return nullptr;
    }
    // The worker gets its own copy of the path and so does not read the global DB_PATH from
    // another thread.
    const QString db_path = DB_PATH;
    // The copy reads the database through its own connection; the window goes on meanwhile.
    QThread *worker = QThread::create([db_path, folder, now] { (void)take_auto_backup(db_path, folder, now); });
    QPointer<QWidget> guard(window);
    // The thread object is deleted through the event loop of the thread that created it. Its
    // deletion also removes the aboutToQuit connection below, so wait() is not called on a deleted
    // object.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With window as the context object, the lambda runs on the window's thread, where a dialog
    // may be shown, and the connection disappears if the window is destroyed first.
    QObject::connect(worker, &QThread::finished, window, [guard, folder] {
        if (guard)
            report_failure(guard, folder);
    });
    // A copy still running when the program ends is let finish, so no half file stays.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, worker, [worker] { worker->wait(); });
    worker->start(QThread::LowPriority);
    return worker;
}

} // namespace kestrane
