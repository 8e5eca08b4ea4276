/*
 * Settings travel between a JSON file in the home folder and an ordered map in memory, and the
 * data and resource folders are located here too. Loading runs a chain of checks on the raw bytes
 * and falls back to an empty map at the first one that fails, so callers need no error handling
 * there. Saving and creating folders do report failure, by throwing. The map keeps its key order
 * from load through merge to save. The functions work on their arguments and the disk, and leave
 * the process-wide variables of the header to their callers.
 */
#include "storage/files/config.h"

#include "core/callsign.h"
#include "core/json_depth.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <stdexcept>

#include "storage/files/safe_file.h"

namespace kestrane {

QString config_file_path()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral(".kestrane_config.json"));
}

Settings load_config()
{
    // A named pipe, a device or a folder in place of the file would block the reading or make
    // no sense: such a path counts as a broken file.
    const QFileInfo info(config_file_path());
    if (!info.exists() || !info.isFile())
        return Settings::object();
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return Settings::object();
    const QByteArray bytes = file.readAll();
    // Tested on the raw bytes, since the decoder below would skip the mark without reporting an
    // error.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Settings::object();
    // The decoded text is dropped: decoding serves only to find invalid UTF-8, and the parser then
    // reads the original bytes.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(bytes);
    if (decoder.hasError())
        return Settings::object();
    // Nesting beyond the bound is a broken file, refused before the parse.
    if (json_nests_deeper_than(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        return Settings::object();
    try {
        Settings parsed = Settings::parse(bytes.constBegin(), bytes.constEnd());
        // A file holding just [1, 2] or null parses without an exception, yet the key look-ups
        // need an object.
        if (!parsed.is_object())
            return Settings::object();
        return parsed;
    } catch (const nlohmann::json::exception &) {
        // An empty file ends here as well, because the parser throws on empty input.
        return Settings::object();
    }
}

void save_config(const Settings &cfg)
{
    std::string text = cfg.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
#ifdef Q_OS_WIN
    // The settings file uses the platform's text line end.
    std::string crlf;
    crlf.reserve(text.size() + 64);
    for (char c : text) {
        // Only layout line ends are met here: dump() writes a line feed inside a value as the two
        // characters \n.
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    text.swap(crlf);
#endif
    const QString failure = save_file_atomically(config_file_path(), QByteArray::fromStdString(text));
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
}

QString config_text(const Settings &cfg, const char *key)
{
    if (!cfg.is_object())
        return {};
    const auto it = cfg.find(key);
    // Stricter than config_clean_text: a stored number 14 gives "" here and "14" there.
    if (it == cfg.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

QString config_clean_text(const Settings &cfg, const char *key)
{
    if (!cfg.is_object())
        return {};
    const auto it = cfg.find(key);
    if (it == cfg.end())
        return {};
    if (it->is_string())
        return clean_value(QString::fromStdString(it->get<std::string>()));
    // A number typed by hand into the file ("my_call": 14) reads as its text.
    if (it->is_number())
        return QString::fromStdString(it->dump());
    return {};
}

void merge_settings(Settings &into, const Settings &answer)
{
    if (!into.is_object())
        into = Settings::object();
    // The merge is one level deep: {"a": {"x": 1}} merged with {"a": {"y": 2}} gives {"a": {"y":
    // 2}}.
    for (const auto &[key, value] : answer.items())
        into[key] = value;
}

QString default_data_dir()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("Documents/Kestrane"));
}

QString ensure_data_structure(const QString &data_dir)
{
    QDir dir(data_dir);
    if (!dir.mkpath(QStringLiteral(".")))
        throw std::runtime_error(QStringLiteral("Impossible de créer le dossier %1").arg(QDir::toNativeSeparators(data_dir)).toStdString());
    for (const char *sub : {"QSL", "Exports", "Backups", "Cartes"}) {
        const QString name = QString::fromLatin1(sub);
        // mkdir also returns false for a folder that is already there, hence the test before it.
        if (!dir.exists(name) && !dir.mkdir(name))
            throw std::runtime_error(QStringLiteral("Impossible de créer le dossier %1").arg(QDir::toNativeSeparators(dir.filePath(name))).toStdString());
    }
    return dir.filePath(QStringLiteral("kestrane.db"));
}

QString resource_path(const QString &name)
{
    const QString in_current = QDir::current().filePath(name);
    if (QFileInfo::exists(in_current))
        return in_current;
    // applicationDirPath() needs an application object; without one, the search goes straight to
    // the compiled copy.
    if (QCoreApplication::instance()) {
        const QDir app_dir(QCoreApplication::applicationDirPath());
        for (const QString &candidate : {app_dir.filePath(name), app_dir.filePath(QStringLiteral("../share/kestrane/") + name)}) {
            if (QFileInfo::exists(candidate))
                return QFileInfo(candidate).absoluteFilePath();
        }
    }
    const QString compiled = QStringLiteral(":/") + name;
    if (QFileInfo::exists(compiled))
        return compiled;
    // Found nowhere: the caller still gets a path, whose opening will then fail.
    return in_current;
}

} // namespace kestrane
