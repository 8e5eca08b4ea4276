#include "widgets/transfer_dialog.h"

#include "storage/db/connection.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrane {

namespace {

// How often the progress window reads the figures.
constexpr int REFRESH_MS = 100;

QString number(qint64 n)
{
    return QLocale(QLocale::French, QLocale::France).toString(n);
}

// The progress window: a label, a bar, the figures and "Annuler".
class ProgressWindow : public QDialog {
public:
    ProgressWindow(QWidget *parent, const QString &title, const QString &label, TransferControl &control,
                   const std::atomic<bool> &finished)
        : QDialog(parent), control_(control), finished_(finished)
    {
        setWindowTitle(title);
        setModal(true);
        auto *box = new QVBoxLayout(this);
        auto *what = new QLabel(label);
        what->setTextFormat(Qt::PlainText);
        bar_ = new QProgressBar;
        bar_->setAccessibleName(label);
        bar_->setRange(0, 0);
        figures_ = new QLabel;
        figures_->setTextFormat(Qt::PlainText);
        figures_->setAccessibleName(QStringLiteral("Avancement"));
        cancel_ = new QPushButton(QStringLiteral("Annuler"));
        cancel_->setAccessibleName(QStringLiteral("Annuler"));
        box->addWidget(what);
        box->addWidget(bar_);
        box->addWidget(figures_);
        box->addWidget(cancel_, 0, Qt::AlignRight);
        setMinimumWidth(420);
        connect(cancel_, &QPushButton::clicked, this, [this] {
            control_.cancel();
            cancel_->setEnabled(false);
            figures_->setText(QStringLiteral("Arrêt en cours…"));
        });
        timer_.setInterval(REFRESH_MS);
        connect(&timer_, &QTimer::timeout, this, &ProgressWindow::refresh);
        clock_.start();
        timer_.start();
    }

    void refresh()
    {
        if (finished_.load()) {
            timer_.stop();
            accept();
            return;
        }
        if (control_.cancelled())
            return;
        const qint64 done = control_.done.load();
        const qint64 total = control_.total.load();
        const qint64 bytes = control_.bytes.load();
        const qint64 bytes_total = control_.bytes_total.load();
        if (total > 0) {
            bar_->setRange(0, 1000);
            bar_->setValue(int(std::min<qint64>(1000, done * 1000 / total)));
        } else if (bytes_total > 0) {
            bar_->setRange(0, 1000);
            bar_->setValue(int(std::min<qint64>(1000, bytes * 1000 / bytes_total)));
        }
        figures_->setText(transfer_progress_text(done, total, clock_.elapsed() / 1000.0));
    }

    // Escape and the window's close button ask for a stop, like "Annuler".
    void reject() override
    {
        if (finished_.load())
            QDialog::reject();
        else
            cancel_->click();
    }

private:
    TransferControl &control_;
    const std::atomic<bool> &finished_;
    QProgressBar *bar_;
    QLabel *figures_;
    QPushButton *cancel_;
    QTimer timer_;
    QElapsedTimer clock_;
};

} // namespace

struct TransferThread::Worker {
    QThread thread;
    QObject context; // lives on the worker thread
};

QString transfer_progress_text(qint64 done, qint64 total, double seconds)
{
    QString text = total > 0 ? QStringLiteral("%1 / %2 QSO").arg(number(done), number(total))
                             : QStringLiteral("%1 QSO").arg(number(done));
    if (seconds >= 1.0 && done > 0)
        text += QStringLiteral(" — %1 QSO/s").arg(number(qint64(done / seconds)));
    return text;
}

std::function<void(QWidget *, TransferControl &)> &TransferThread::on_show()
{
    static std::function<void(QWidget *, TransferControl &)> hook;
    return hook;
}

TransferThread::TransferThread() : worker_(std::make_unique<Worker>())
{
    worker_->thread.setObjectName(QStringLiteral("kestrane-transfer"));
    worker_->context.moveToThread(&worker_->thread);
    worker_->thread.start();
}

TransferThread::~TransferThread()
{
    // The last work (dropping a large temporary table, say) may take a moment: the window does
    // not wait for it. The thread is deleted on the window thread once it has ended.
    Worker *worker = worker_.release();
    QObject::connect(&worker->thread, &QThread::finished, QCoreApplication::instance(), [worker] {
        worker->thread.wait();
        delete worker;
    });
    std::function<void()> last = std::move(last_);
    QMetaObject::invokeMethod(&worker->context, [last, worker] {
        if (last)
            last();
        // This thread's database connection goes with it.
        close_database_connection();
#if defined(__GLIBC__)
        // A transfer of a large log leaves its page cache and buffers freed but still held by
        // the allocator: they go back to the system rather than weigh on the idle program.
        malloc_trim(0);
#endif
        worker->thread.quit();
    }, Qt::QueuedConnection);
}

bool TransferThread::run(QWidget *parent, const QString &title, const QString &label,
                         const std::function<void(TransferControl &)> &step)
{
    TransferControl control;
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    bool cancelled = false;
    QMetaObject::invokeMethod(&worker_->context, [&] {
        try {
            step(control);
        } catch (const TransferCancelled &) {
            cancelled = true;
        } catch (...) {
            // A statement stopped by the request fails with its own error: still a stop.
            if (control.cancelled())
                cancelled = true;
            else
                failure = std::current_exception();
        }
        finished.store(true);
    }, Qt::QueuedConnection);

    ProgressWindow window(parent, title, label, control, finished);
    if (on_show())
        QTimer::singleShot(0, &window, [&window, &control] { on_show()(&window, control); });
    window.exec();
    // The window closes only once the step has ended.
    if (failure)
        std::rethrow_exception(failure);
    return !cancelled;
}

} // namespace kestrane
