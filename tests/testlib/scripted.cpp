/*
 * Replaces the user in interface tests. The prompter and desktop doubles register themselves on
 * construction, record what they are asked and reply from values the test set beforehand.
 * Questions and choosers share one answer queue, so answers must be queued in the order the
 * program asks. Dialogs that run their own event loop are driven by a polling timer, which must be
 * armed before the dialog opens. TempHome moves HOME and the current folder for the whole process
 * until it is destroyed.
 */
#include "scripted.h"

#include "app/single_instance.h"

#include "directory/add_indicatif_dialog.h"
#include "storage/db/connection.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <QTest>
#include <QTimer>

namespace kestrane::testing {

// The destructor sets null, not an earlier prompter, so keep one instance alive at a time.
ScriptedPrompter::ScriptedPrompter() { set_prompter(this); }
ScriptedPrompter::~ScriptedPrompter() { set_prompter(nullptr); }

void ScriptedPrompter::show_box(QWidget *, BoxKind kind, const QString &title, const QString &text)
{
    shown.append({kind, title, text});
}

// On an empty queue the invalid QVariant turns into false for a question and an empty path for a
// chooser, so the program sees a refusal or a cancel and the test goes on.
QVariant ScriptedPrompter::next_answer(const QString &what)
{
    if (answers.isEmpty()) {
        unexpected.append(what);
        return {};
    }
    return answers.takeFirst();
}

bool ScriptedPrompter::ask_yes_no(QWidget *, const QString &title, const QString &text)
{
    shown.append({BoxKind::Question, title, text});
    return next_answer(title + QLatin1Char('|') + text).toBool();
}

bool ScriptedPrompter::ask_yes_no_with_check(QWidget *parent, const QString &title, const QString &text,
                                             const QString &check, bool &checked)
{
    check_labels.append(check);
    // The size test comes first because takeFirst() needs a non-empty list. With ticks {true} the
    // first question comes back ticked and the second unticked; `answers` is consumed separately.
    checked = !ticks.isEmpty() && ticks.takeFirst();
    return ask_yes_no(parent, title, text);
}

bool ScriptedPrompter::ask_yes_no_default_no(QWidget *parent, const QString &title, const QString &text)
{
    // Only the title is noted here: the reply still comes from the queue, whatever the default
    // button.
    default_no_titles.append(title);
    return ask_yes_no(parent, title, text);
}

QString ScriptedPrompter::choose_folder(QWidget *, const QString &title, const QString &start_dir)
{
    chooser_titles.append(title);
    chooser_start_dirs.append(start_dir);
    return next_answer(QStringLiteral("folder:") + title).toString();
}

QString ScriptedPrompter::choose_save_file(QWidget *, const QString &title, const QString &start_dir,
                                           const QString &, const QString &default_suffix)
{
    chooser_titles.append(title);
    chooser_start_dirs.append(start_dir);
    QString path = next_answer(QStringLiteral("save:") + title).toString();
    // A real save dialog adds the default suffix to a bare name; do the same.
    if (!path.isEmpty() && !default_suffix.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + default_suffix;
    return path;
}

QString ScriptedPrompter::choose_open_file(QWidget *, const QString &title, const QString &start_dir,
                                           const QString &)
{
    chooser_titles.append(title);
    chooser_start_dirs.append(start_dir);
    return next_answer(QStringLiteral("open:") + title).toString();
}

QStringList ScriptedPrompter::summary() const
{
    QStringList out;
    for (const ShownBox &b : shown)
        out << b.title + QLatin1Char('|') + b.text;
    return out;
}

ScriptedDesktop::ScriptedDesktop() { set_desktop(this); }
ScriptedDesktop::~ScriptedDesktop() { set_desktop(nullptr); }

bool ScriptedDesktop::open_url(const QUrl &url)
{
    opened.append(url);
    return answer;
}

TempHome::TempHome()
    : old_home_(qgetenv("HOME")), old_cwd_(QDir::currentPath())
{
    qputenv("HOME", dir_.path().toUtf8());
    QDir::setCurrent(dir_.path());
}

TempHome::~TempHome()
{
    // The kept database connection lets go of the file, so the folder can go (Windows keeps
    // open files from being deleted).
    close_database_connection();
    // So does the claim of a data folder made by a start in it.
    release_data_folder();
    // Leave the folder before dir_ is destroyed, which happens after this body and deletes it.
    QDir::setCurrent(old_cwd_);
    qputenv("HOME", old_home_);
}

// Returns at once; the timer fires later, inside the event loop of the dialog the caller opens.
// The clock is shared because the lambda outlives this call.
void on_next_modal(std::function<void(QWidget *)> action, int timeout_ms)
{
    auto *timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Remember what was already open so only a newly shown window counts.
    // Tracked weakly: a dialog destroyed meanwhile may have its address reused by the next one.
    QList<QPointer<QWidget>> before;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            before.append(w);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, clock, action, before, timeout_ms] {
        const auto seen = [&before](QWidget *w) {
            return std::any_of(before.cbegin(), before.cend(), [w](const QPointer<QWidget> &p) { return p && p == w; });
        };
        // The active modal widget is tried first. If it was already open, the scan looks for a new
        // visible modal window instead.
        QWidget *target = QApplication::activeModalWidget();
        if (target && seen(target))
            target = nullptr;
        if (!target) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->isModal() && !seen(w))
                    target = w;
        }
        if (target) {
            // Stop before running the action: it may spin an event loop of its own, and a live
            // timer would run it again on the same dialog. The action can call on_next_modal() for
            // a follow-up dialog, since the current one then counts as already open.
            timer->stop();
            timer->deleteLater();
            action(target);
        } else if (clock->elapsed() > timeout_ms) {
            // On timeout the action never runs and only this warning tells, so a test should check
            // an effect of its action.
            timer->stop();
            timer->deleteLater();
            qWarning("on_next_modal: no dialog opened");
        }
    });
    timer->start(10);
}

QPushButton *find_button(const QWidget *root, const QString &text)
{
    // The match is exact and includes any mnemonic mark: "OK" does not find "&OK". The first match
    // wins.
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QStringList editor_fields(const AddIndicatifDialog &d)
{
    return {d.ind_edit()->text(),  d.prenom_edit()->text(), d.nom_edit()->text(), d.ville_edit()->text(),
            d.dept_edit()->text(), d.pays_edit()->text(),   d.loc_edit()->text()};
}

QStringList settings_keys(const Settings &cfg)
{
    QStringList out;
    for (const auto &[key, value] : cfg.items())
        out << QString::fromStdString(key);
    return out;
}

QByteArray read_file(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened and an empty one look the same to the caller.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

void type_text(QWidget *w, const QString &text)
{
    QTest::keyClicks(w, text);
}

} // namespace kestrane::testing
