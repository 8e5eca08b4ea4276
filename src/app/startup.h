#pragma once
// Start-up: whatever the settings file lacks is asked for, each answer saved at once; then the
// data folder and the database are made ready.

#include <QString>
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

} // namespace kestrane
