#pragma once
// The command line: `--version` and `--help` are answered on the terminal before any window
// or display connection exists.

#include <optional>

namespace kestrane {

// Reads the command line with a plain QCoreApplication. Returns the process exit code when the
// command line has been answered (version, help, or an unknown option), or nothing when the
// program should start its window. Qt's own window options (-platform, -style, ...) are let
// through for QApplication. Must be called before any application object exists.
std::optional<int> answer_command_line(int &argc, char **argv);

} // namespace kestrane
