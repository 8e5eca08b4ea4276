#pragma once
// What the hand-run benchmarks share: timing helpers and a user who answers nothing.

#include "widgets/prompter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace kestrane::bench {

inline double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// One line for bench/run_all's summary: what was measured, its figure against the reference
// of the same run (a ratio, or a time in ms when `unit` says so) and the target it must meet.
inline void summary_line(const char *what, double figure, double target, const char *unit = "x")
{
    std::printf("@summary\t%s\t%.2f\t%s\t%.2f\t%s\n", what, figure, unit, target, figure <= target ? "met" : "MISSED");
    std::fflush(stdout);
}

// A figure of this process's /proc/self/status in kB ("VmRSS:" now, "VmHWM:" the peak);
// -1 where it cannot be read (not Linux).
inline qint64 status_kb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The value below which the share `p` (0 to 1) of the values lie.
inline double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

inline double mean(const std::vector<double> &v)
{
    double sum = 0;
    for (const double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

// A 5 ms timer in the window's event loop: the longest time between two of its ticks, less
// the 5 ms, is the longest the window did not answer.
class BlockWatch {
public:
    BlockWatch()
    {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, ms(since_) - 5.0);
            since_.restart();
        });
    }
    void start()
    {
        longest_ = 0;
        since_.start();
        timer_.start();
    }
    // The longest block since start(), counting the one still running.
    double stop()
    {
        longest_ = std::max(longest_, ms(since_) - 5.0);
        timer_.stop();
        return std::max(0.0, longest_);
    }

private:
    QTimer timer_;
    QElapsedTimer since_;
    double longest_ = 0;
};

// Runs the event loop until `done` holds (at most `limit_ms`); the time it took, in ms.
inline double run_until(const std::function<bool()> &done, int limit_ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limit_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return ms(t);
}

// Answers every question with no and every save chooser with `save_path` (empty: cancelled);
// counts the boxes and questions it is shown.
class SilentPrompter : public Prompter {
public:
    QString save_path;
    int boxes = 0;
    void show_box(QWidget *, BoxKind, const QString &, const QString &) override { ++boxes; }
    bool ask_yes_no(QWidget *, const QString &, const QString &) override { ++boxes; return false; }
    QString choose_folder(QWidget *, const QString &, const QString &) override { return {}; }
    QString choose_save_file(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return save_path;
    }
    QString choose_open_file(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
};

} // namespace kestrane::bench
