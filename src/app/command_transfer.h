#pragma once
// "kestrane --export FICHIER" and "kestrane --import FICHIER": the log's files from a terminal,
// on the configured data folder, without a window (a nightly export in a script). The format
// follows the extension: .adi, .adx or .csv. Progress goes to the error stream; the result to
// the output; a failure gives a French message and a non-zero status.

#include <QString>

namespace kestrane {

enum class CommandTransfer { Export, Import };

// Runs it; the process's exit status.
int run_command_transfer(CommandTransfer what, const QString &path);

} // namespace kestrane
