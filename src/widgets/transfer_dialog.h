#pragma once
// Long transfers (imports, exports, restores, the reset) off the window thread: a worker
// thread runs each step while a progress window shows the count, the rate and "Annuler".
// The window thread never waits on the worker: it keeps handling events, progress window
// included, until the step ends.

#include "storage/transfer/transfer_control.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace kestrane {

class TransferThread {
public:
    TransferThread();
    // Runs what was handed to finally() on the worker, then ends the thread, without waiting.
    ~TransferThread();
    TransferThread(const TransferThread &) = delete;
    TransferThread &operator=(const TransferThread &) = delete;

    // Runs `step` on the worker thread (always the same one, so a database connection and
    // its temporary tables live from one step to the next) while a progress window titled
    // `title` shows `label`. Returns false when the user stopped it ("Annuler"); rethrows
    // whatever else the step threw.
    bool run(QWidget *parent, const QString &title, const QString &label,
             const std::function<void(TransferControl &)> &step);

    // Work to do on the worker thread before it ends (releasing what the steps kept there).
    void finally(std::function<void()> last) { last_ = std::move(last); }

    // For tests: called on the window thread with the progress window once it shows.
    static std::function<void(QWidget *dialog, TransferControl &control)> &on_show();

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
    std::function<void()> last_;
};

// "12 345 QSO" and, once a second has gone by, " — 4 567 QSO/s".
QString transfer_progress_text(qint64 done, qint64 total, double seconds);

} // namespace kestrane
