#pragma once
// Test doubles for the user: scripted answers to questions and choosers, a record of every
// box shown, a temporary home folder, and a driver for modal dialogs.

#include "widgets/prompter.h"
#include "storage/files/config.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>

class QPushButton;

namespace kestrane {
class AddIndicatifDialog;
}

namespace kestrane::testing {

struct ShownBox {
    BoxKind kind;
    QString title;
    QString text;
};

// Answers questions and choosers from a queue (bool for questions, QString for choosers,
// an empty QString meaning "cancelled") and records every box and question shown.
// An unexpected question records itself in `unexpected` and answers no.
class ScriptedPrompter : public Prompter {
public:
    ScriptedPrompter();
    ~ScriptedPrompter() override;

    QList<ShownBox> shown;
    QList<QVariant> answers;
    QStringList unexpected;
    QStringList chooser_titles;
    QList<bool> ticks;
    // Labels of the tick boxes shown under questions.
    QStringList check_labels;
    // Titles of the questions whose default answer is "Non".
    QStringList default_no_titles;
    QStringList chooser_start_dirs;

    void show_box(QWidget *parent, BoxKind kind, const QString &title, const QString &text) override;
    bool ask_yes_no(QWidget *parent, const QString &title, const QString &text) override;
    // Recorded among the questions; the tick box takes the next of `ticks` (unticked when none).
    bool ask_yes_no_with_check(QWidget *parent, const QString &title, const QString &text, const QString &check,
                               bool &checked) override;
    // Recorded in `default_no_titles` as well as among the questions.
    bool ask_yes_no_default_no(QWidget *parent, const QString &title, const QString &text) override;
    QString choose_folder(QWidget *parent, const QString &title, const QString &start_dir) override;
    QString choose_save_file(QWidget *parent, const QString &title, const QString &start_dir,
                             const QString &filter, const QString &default_suffix) override;
    QString choose_open_file(QWidget *parent, const QString &title, const QString &start_dir,
                             const QString &filter) override;

    // Texts of the boxes shown, in order ("title|text").
    QStringList summary() const;
    void clear() { shown.clear(); unexpected.clear(); chooser_titles.clear(); chooser_start_dirs.clear(); default_no_titles.clear(); }

private:
    QVariant next_answer(const QString &what);
};

class ScriptedDesktop : public Desktop {
public:
    ScriptedDesktop();
    ~ScriptedDesktop() override;
    QList<QUrl> opened;
    bool answer = true;
    bool open_url(const QUrl &url) override;
};

// Points HOME (and the current folder) at a fresh temporary folder for the test's lifetime.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QByteArray old_home_;
    QString old_cwd_;
};

// Runs `action` on the next modal dialog (or other top-level window) that opens, once the
// event loop shows it. Use before the call that opens the dialog and waits for it.
void on_next_modal(std::function<void(QWidget *)> action, int timeout_ms = 5000);

// The push button of `root` (at any depth) whose text is `text`, or null.
QPushButton *find_button(const QWidget *root, const QString &text);

// The seven fields of the directory editor, in their order.
QStringList editor_fields(const AddIndicatifDialog &d);

// The keys of a settings map, in their order.
QStringList settings_keys(const Settings &cfg);

// Whole-file helpers; reading a missing file gives empty bytes, a failed write returns false.
QByteArray read_file(const QString &path);
bool write_file(const QString &path, const QByteArray &bytes);

// Types text into a widget as a user would (key events), one character at a time.
void type_text(QWidget *w, const QString &text);

} // namespace kestrane::testing
