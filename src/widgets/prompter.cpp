/*
 * Shows the program's dialogs and opens addresses through two replaceable objects, with Qt
 * versions as the defaults. The free functions at the end fetch the current object at each call,
 * so a replacement takes effect at once for later calls. Dialogs block their caller until the user
 * answers. Opening a mailto: address can instead run a helper process and report through a
 * callback, where the helper's end, its failure to start and a timer compete to give the one
 * answer.
 */
#include "widgets/prompter.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace kestrane {

namespace {

class QtPrompter final : public Prompter {
public:
    void show_box(QWidget *parent, BoxKind kind, const QString &title, const QString &text) override
    {
        QMessageBox::Icon icon = QMessageBox::Information;
        switch (kind) {
        case BoxKind::Information: icon = QMessageBox::Information; break;
        case BoxKind::Warning: icon = QMessageBox::Warning; break;
        case BoxKind::Error: icon = QMessageBox::Critical; break;
        case BoxKind::Question: icon = QMessageBox::Question; break;
        }
        QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
        // The texts carry user values (callsigns, names, paths): shown literally, never as markup.
        box.setTextFormat(Qt::PlainText);
        // Runs an event loop until the box is closed, so timers and other events still reach the
        // program meanwhile.
        box.exec();
    }

    bool ask_yes_no(QWidget *parent, const QString &title, const QString &text) override
    {
        return ask(parent, title, text, true);
    }

    bool ask_yes_no_default_no(QWidget *parent, const QString &title, const QString &text) override
    {
        return ask(parent, title, text, false);
    }

    bool ask_yes_no_with_check(QWidget *parent, const QString &title, const QString &text, const QString &check,
                               bool &checked) override
    {
        return ask(parent, title, text, true, &check, &checked);
    }

    // With `check`, a tick box under the text, whose state goes into `checked`.
    static bool ask(QWidget *parent, const QString &title, const QString &text, bool yes_by_default,
                    const QString *check = nullptr, bool *checked = nullptr)
    {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        if (check)
            box.setCheckBox(new QCheckBox(*check));
        box.setTextFormat(Qt::PlainText);
        // Buttons added by hand carry the French labels whatever language Qt's own texts are in.
        QPushButton *yes = box.addButton(QStringLiteral("Oui"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("Non"), QMessageBox::NoRole);
        box.setDefaultButton(yes_by_default ? yes : no);
        // Escape and closing the window count as "Non", whichever button is the default;
        // yes_by_default changes only what Return gives.
        box.setEscapeButton(no);
        box.exec();
        // Written for both answers, so a caller also learns of a tick when the user chose "Non".
        if (checked)
            *checked = box.checkBox() && box.checkBox()->isChecked();
        return box.clickedButton() == yes;
    }

    QString choose_folder(QWidget *parent, const QString &title, const QString &start_dir) override
    {
        return QFileDialog::getExistingDirectory(parent, title, start_dir);
    }

    QString choose_save_file(QWidget *parent, const QString &title, const QString &start_dir,
                             const QString &filter, const QString &default_suffix) override
    {
        // Built as an object because the static getSaveFileName has no parameter for a default
        // suffix.
        QFileDialog dialog(parent, title, start_dir, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(default_suffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

    QString choose_open_file(QWidget *parent, const QString &title, const QString &start_dir,
                             const QString &filter) override
    {
        return QFileDialog::getOpenFileName(parent, title, start_dir, filter);
    }
};

class QtDesktop final : public Desktop {
public:
    bool open_url(const QUrl &url) override { return QDesktopServices::openUrl(url); }

    void open_url_async(const QUrl &url, QObject *context, std::function<void(bool)> done) override
    {
        const QString opener = mail_opener(url);
        // Also the way taken when xdg-open is not installed. Here `done` runs before this function
        // returns, so callers must be ready for an immediate answer.
        if (opener.isEmpty()) {
            done(QDesktopServices::openUrl(url));
            return;
        }
        // The answer is given once: by the opener's end, its failure to start, or the moment
        // after which a handler still busy is taken to have the address.
        auto *process = new QProcess;
        // Shared, because each connection below holds its own copy of `answer` and all of them
        // must see that one has already answered.
        auto answered = std::make_shared<bool>(false);
        // Becomes null when the context is destroyed, and the answer is then dropped. A null
        // context counts as gone from the start.
        QPointer<QObject> guard(context);
        auto answer = [answered, guard, done](bool opened) {
            if (*answered)
                return;
            *answered = true;
            if (guard)
                done(opened);
        };
        // An exit code of 0 means the address was taken; any other code, or a crash, means it was
        // not. The process has no parent, so it must delete itself, here or in the handler below.
        QObject::connect(process, &QProcess::finished, process,
                         [process, answer](int code, QProcess::ExitStatus status) {
                             answer(status == QProcess::NormalExit && code == 0);
                             process->deleteLater();
                         });
        // QProcess does not emit finished() when the program fails to start, so this case has to
        // answer and clean up by itself. After a crash finished() does follow, and deals with it.
        QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                answer(false);
                process->deleteLater();
            }
        });
        // Tied to the process, so it is dropped if the process is deleted first. An exit with code
        // 3 after 200 ms answers false; a helper still running at 1500 ms answers true, and its
        // later exit code changes nothing.
        QTimer::singleShot(MAIL_HANDLER_WAIT_MS, process, [answer] { answer(true); });
        // Started after the connections are made, so that no early failure is missed. The address
        // goes as one argument without a shell, so an "&" between its fields needs no quoting.
        process->start(opener, {QString::fromUtf8(url.toEncoded())});
    }

private:
    // Qt hands a mailto: address to xdg-open without waiting for its answer, so a desktop
    // without a mail program looks like a success. xdg-open answers at once (3: no handler
    // for the address, 4: the handler failed); a handler still busy after a moment has taken
    // the address and is left to run. Empty where Qt's own opener is used.
    static QString mail_opener(const QUrl &url)
    {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        if (url.scheme() == QLatin1String("mailto"))
            return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#else
        (void)url;
#endif
        return {};
    }

    static constexpr int MAIL_HANDLER_WAIT_MS = 1500;
};

QtPrompter qt_prompter;
QtDesktop qt_desktop;
// Plain pointers: an installed object must stay alive until it is replaced.
Prompter *current_prompter = &qt_prompter;
Desktop *current_desktop = &qt_desktop;

} // namespace

Prompter &prompter() { return *current_prompter; }
// Null puts Qt's own prompter back, so prompter() always has an object to return.
void set_prompter(Prompter *p) { current_prompter = p ? p : &qt_prompter; }
Desktop &desktop() { return *current_desktop; }
void set_desktop(Desktop *d) { current_desktop = d ? d : &qt_desktop; }

void show_info(QWidget *parent, const QString &title, const QString &text) { prompter().show_box(parent, BoxKind::Information, title, text); }
void show_warning(QWidget *parent, const QString &title, const QString &text) { prompter().show_box(parent, BoxKind::Warning, title, text); }
void show_error(QWidget *parent, const QString &title, const QString &text) { prompter().show_box(parent, BoxKind::Error, title, text); }
bool ask_yes_no(QWidget *parent, const QString &title, const QString &text) { return prompter().ask_yes_no(parent, title, text); }

} // namespace kestrane
