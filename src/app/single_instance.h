#pragma once
// One Kestrane per data folder. The first program to open a data folder holds a lock file in
// it and listens on a local socket named after the folder; a second start on the same folder
// asks the first to bring its window to the front and stops there, or, when the first cannot
// be reached, tells the user that Kestrane is already open.

#include <QString>
#include <functional>

namespace kestrane {

enum class Claim {
    Ours,         // this program now works on the folder (or already did)
    FirstRaised,  // another Kestrane works on it and was asked to come to the front
    FirstSilent,  // another Kestrane works on it and did not answer
};

// Claims `data_dir` for this program, for as long as it runs (or until release_data_folder).
// A folder where no lock file can be written (read-only) is claimed without one. Claiming
// another folder lets go of the previous one.
Claim claim_data_folder(const QString &data_dir);

// Lets go of the folder claimed, as the end of the program would.
void release_data_folder();

// What runs when a second start asks this program to come to the front.
void on_second_start(std::function<void()> handler);

// The sentence shown when the Kestrane holding `data_dir` does not answer.
QString already_open_message(const QString &data_dir);

} // namespace kestrane
