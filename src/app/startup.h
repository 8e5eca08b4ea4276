#pragma once
// Start-up: whatever the settings file lacks is asked for, each answer saved at once; then the
// data folder and the database are made ready.

#include "storage/search/log_search.h"

#include <QString>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>

class QApplication;

namespace kestrane {

// The program's name, French texts of Qt's own dialogs and look, set before any window.
void set_up_application(QApplication *app);

class StartupError : public std::runtime_error {
public:
    explicit StartupError(const QString &what) : std::runtime_error(what.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Another Kestrane works on the data folder: text() is empty when it was brought to the front,
// otherwise it is the sentence to show.
class AlreadyOpen : public StartupError {
public:
    using StartupError::StartupError;
};

// Gives every window the program's icon (unless it has one), runs the first-run dialogs that
// are needed, sets APP_CONFIG, DATA_DIR and DB_PATH, and creates or migrates the database.
// Throws StartupError (French text) when the program cannot go on: settings not writable, data
// folder not creatable, database unusable; AlreadyOpen when another Kestrane works on the data
// folder (see app/single_instance.h). A seed that cannot be imported is reported once and
// start-up goes on.
void prepare();

// The two halves of prepare(). The first, on the window's thread, runs the dialogs, sets
// APP_CONFIG, DATA_DIR and DB_PATH and claims the data folder; it throws as prepare() does.
void prepare_settings();

// What the second half found: why the program cannot go on (the text of its StartupError),
// a damaged file (its notice still to show), or the seed that could not be imported.
struct DatabasePreparation {
    std::optional<QString> failure;
    bool damaged = false;
    std::optional<QString> import_failure;
};
// The second half: checks, creates or migrates the database and imports the seed, without a
// box of its own, so that it may run on any thread once prepare_settings() is done.
DatabasePreparation prepare_database();
// Then, on the window's thread: throws StartupError, or says what the second half found, as
// prepare() does.
void finish_database_preparation(const DatabasePreparation &ready);

// Starts the second half on a worker, followed there by the read of the log's newest
// contacts, while the window is built. The function returned waits for it, finishes as
// finish_database_preparation() does (and throws as it does), and gives those contacts; the
// window calls it before its first use of the database (see MainWindow).
std::function<std::future<LogSearchResult>()> prepare_database_behind();

} // namespace kestrane
