#pragma once
// The settings file in the home folder, the data folder and the resource folder.

#include <QString>
#include <nlohmann/json.hpp>

namespace kestrane {

using Settings = nlohmann::ordered_json;

// Process-wide state, set by the start-up sequence.
inline Settings APP_CONFIG = Settings::object();
inline QString DATA_DIR;
inline QString DB_PATH;

// ".kestrane_config.json" in the home folder.
QString config_file_path();

// The parsed settings file; an empty map when it is missing, not a regular file (a named pipe,
// a folder), unreadable, not UTF-8, starts with a byte-order mark, is not a JSON object, or
// nests more than 512 levels deep. Never fails.
Settings load_config();

// Writes the whole map atomically: a crash or a full disk mid-write keeps the previous file.
// Throws std::runtime_error with a French sentence naming the file and the cause on failure.
void save_config(const Settings &cfg);

// Reads a text value of the map; an absent or non-text key gives "".
QString config_text(const Settings &cfg, const char *key);

// Reads a value of the map as clean_value turns it into text: a number gives its text
// ("my_call": 14 gives "14"); absent, null, other kinds and the word none give "".
QString config_clean_text(const Settings &cfg, const char *key);

// Merges an answer into a map: present keys keep their place, new keys are appended.
void merge_settings(Settings &into, const Settings &answer);

// "Documents/Kestrane" under the home folder.
QString default_data_dir();

// Creates data_dir (with parents) and its QSL, Exports, Backups, Cartes folders;
// returns the database path inside it. Throws std::runtime_error on failure.
QString ensure_data_structure(const QString &data_dir);

// The path of a file that travels with the program. Looked for in the current folder
// first, then beside the installed program, then in the copy compiled into it.
QString resource_path(const QString &name);

} // namespace kestrane
