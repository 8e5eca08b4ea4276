#pragma once
// Whole-file writes that never leave a half-written or empty file in place of a good one.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QSaveFile>
#include <QString>

namespace kestrane {

// Writes `bytes` to `path` through a temporary file that replaces the target only once every
// byte is on disk. Returns the empty text on success, otherwise a short French sentence naming
// the cause (full disk, permission refused, ...); the previous file, if any, is left untouched.
QString save_file_atomically(const QString &path, const QByteArray &bytes);

// Why a file cannot be written at `path`, judged from its folder and disk as they are now:
// "disque en lecture seule", "disque plein", "dossier introuvable (...)", "permission refusée",
// ...; empty when nothing there stands in the way. For writers that do not go through the
// classes here (SQLite writing a database file).
QString write_obstacle(const QString &path);

// The same for a file written piece by piece (a backup or an export of many rows): open(),
// write() as often as needed, then commit(). Every piece goes straight to the temporary file
// and is checked, so a full disk is seen at the write that meets it, not at the end. The
// target is replaced only by a successful commit(); a writer destroyed without one (or after
// a failure) leaves the target as it was and removes its temporary file.
class SafeFileWriter {
public:
    explicit SafeFileWriter(const QString &path);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;

    // Each returns false on failure; error_text() then says why. After a failure every later
    // call fails too.
    bool open();
    bool write(QByteArrayView bytes);
    bool commit();
    // Drops everything written; the target stays as it was.
    void cancel();

    // Bytes written so far.
    qint64 size() const { return written_; }
    // A French sentence naming the file and the cause of the first failure; empty until then.
    QString error_text() const { return error_; }

private:
    enum class Step { Open, Write, Commit };
    void fail(Step step, qint64 pending);

    QString path_;
    QSaveFile file_;
    qint64 written_ = 0;
    bool opened_ = false;
    bool done_ = false;
    QString error_;
};

// A SafeFileWriter as a device, for the writers of formats/ (CSV, ADI, ADX): what they write
// is gathered into pieces of about a megabyte, each handed to the checked writer. A piece the
// writer refuses fails the write (and every later one); the writer's error_text() says why.
class SafeFileDevice : public QIODevice {
public:
    explicit SafeFileDevice(SafeFileWriter &file);
    ~SafeFileDevice() override;
    // Hands what is gathered to the checked writer; false on failure.
    bool flush_pending();

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    SafeFileWriter &file_;
    QByteArray pending_;
    bool failed_ = false;
};

} // namespace kestrane
