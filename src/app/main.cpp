#include "app/main_window.h"
#include "widgets/prompter.h"
#include "app/command_line.h"
#include "app/daily_backup.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "core/constants.h"
#include "widgets/window_util.h"

#include <QApplication>
#include <memory>

int main(int argc, char **argv)
{
    // --version and --help are answered before any window or display is needed.
    if (const auto answered = kestrane::answer_command_line(argc, argv))
        return *answered;

    QApplication app(argc, argv);
    kestrane::set_up_application(&app);

    // The database is made ready on a worker while the window is built.
    std::unique_ptr<kestrane::MainWindow> shell;
    try {
        kestrane::prepare_settings();
        shell = std::make_unique<kestrane::MainWindow>(kestrane::prepare_database_behind());
    } catch (const kestrane::AlreadyOpen &e) {
        // The Kestrane already open on this data folder came to the front, or is named here.
        if (!e.text().isEmpty())
            kestrane::show_info(nullptr, kestrane::APP_NAME, e.text());
        return 0;
    } catch (const std::exception &e) {
        kestrane::show_error(nullptr, kestrane::APP_NAME,
                             QStringLiteral("Kestrane ne peut pas démarrer.\n\n%1").arg(QString::fromStdString(e.what())));
        return 1;
    }

    kestrane::MainWindow &window = *shell;
    window.show_fitted();
    kestrane::on_second_start([&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    // The day's backup waits for the window to be painted.
    kestrane::after_first_paint(&window, [&window] { kestrane::start_daily_backup(&window); });
    return app.exec();
}
