#pragma once
// Every message box, question and file chooser goes through Prompter, and every "open this
// address" through Desktop, so tests can script the user's answers and read what was shown.

#include <QString>
#include <QUrl>

#include <functional>

class QObject;
class QWidget;

namespace kestrane {

enum class BoxKind { Information, Warning, Error, Question };

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void show_box(QWidget *parent, BoxKind kind, const QString &title, const QString &text) = 0;
    // Yes/no question; true for yes.
    virtual bool ask_yes_no(QWidget *parent, const QString &title, const QString &text) = 0;
    // Yes/no question before destroying data: "Non" is the answer that Return and Escape give.
    virtual bool ask_yes_no_default_no(QWidget *parent, const QString &title, const QString &text)
    {
        return ask_yes_no(parent, title, text);
    }
    // Yes/no question with a tick box under the text, labelled `check`; `checked` receives
    // whether it was ticked.
    virtual bool ask_yes_no_with_check(QWidget *parent, const QString &title, const QString &text,
                                       const QString & /*check*/, bool &checked)
    {
        checked = false;
        return ask_yes_no(parent, title, text);
    }
    // Folder chooser; empty when cancelled.
    virtual QString choose_folder(QWidget *parent, const QString &title, const QString &start_dir) = 0;
    // Save-file chooser; empty when cancelled. `default_suffix` ("csv") is added to a name typed without one.
    virtual QString choose_save_file(QWidget *parent, const QString &title, const QString &start_dir,
                                     const QString &filter, const QString &default_suffix) = 0;
    // Open-file chooser; empty when cancelled.
    virtual QString choose_open_file(QWidget *parent, const QString &title, const QString &start_dir,
                                     const QString &filter) = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;
    // Opens a web address, a local file, a folder or a mailto: address with the desktop's handler.
    virtual bool open_url(const QUrl &url) = 0;
    // The same without waiting on the window thread: `done` learns later whether the desktop
    // took the address, unless `context` is gone by then. Only this form can tell whether a
    // mail program took a mailto: address.
    virtual void open_url_async(const QUrl &url, QObject *context, std::function<void(bool)> done)
    {
        (void)context;
        done(open_url(url));
    }
};

// The current implementations (Qt's by default). Tests install their own; not owned.
Prompter &prompter();
void set_prompter(Prompter *p);
Desktop &desktop();
void set_desktop(Desktop *d);

// Shorthands.
void show_info(QWidget *parent, const QString &title, const QString &text);
void show_warning(QWidget *parent, const QString &title, const QString &text);
void show_error(QWidget *parent, const QString &title, const QString &text);
bool ask_yes_no(QWidget *parent, const QString &title, const QString &text);

} // namespace kestrane
