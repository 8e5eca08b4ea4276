// The yardstick of the start-up benchmark: a bare Qt program (Qt Widgets alone) that shows a
// window of seven empty tabs, then prints the microsecond at which it is shown and its peak
// memory in kB, as bench_directory's child does for Kestrane.

#include <QApplication>
#include <QFile>
#include <QTabWidget>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>

namespace {

long long now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

long long peak_kb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTabWidget tabs;
    for (int i = 0; i < 7; ++i)
        tabs.addTab(new QWidget, QStringLiteral("Onglet %1").arg(i + 1));
    tabs.resize(1360, 860);
    tabs.show();
    while (!tabs.windowHandle() || !tabs.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    std::printf("%lld %lld\n", now_us(), peak_kb());
    std::fflush(stdout);
    return 0;
}
