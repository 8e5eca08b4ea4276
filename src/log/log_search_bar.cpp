/*
 * Turns typing into search requests and shows how many contacts match. A change of text restarts a
 * single-shot timer, and its end, or Return, emits search_requested() with the trimmed text. The
 * bar runs no search itself: its owner does, then hands the numbers back through show_count().
 */
#include "log/log_search_bar.h"

#include "widgets/window_util.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>

namespace kestrane {

QString log_search_count_text(qsizetype total, qsizetype shown, bool more)
{
    const QLocale fr(QLocale::French, QLocale::France);
    // `more` is tested first, because `total` is then a lower bound and must not be given as an
    // exact count.
    QString text = more         ? QStringLiteral("Plus de %1 QSO trouvés").arg(fr.toString(qlonglong(total)))
                   : total == 0   ? QStringLiteral("Aucun QSO trouvé")
                   : total == 1 ? QStringLiteral("1 QSO trouvé")
                                : QStringLiteral("%1 QSO trouvés").arg(fr.toString(qlonglong(total)));
    // With 1234 matches and 1000 listed, the second number tells that the table is cut short.
    if (shown < total)
        text += QStringLiteral(" (les %1 plus récents affichés)").arg(fr.toString(qlonglong(shown)));
    return text;
}

LogSearchBar::LogSearchBar(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 6);
    row->setSpacing(8);
    auto *label = new QLabel(QStringLiteral("Rechercher"));
    edit_ = new QLineEdit;
    edit_->setObjectName(QStringLiteral("log_search"));
    edit_->setPlaceholderText(QStringLiteral("indicatif, nom, ville, département, locator ou date"));
    label->setBuddy(edit_);
    count_ = new QLabel;
    count_->setTextFormat(Qt::PlainText);
    count_->setObjectName(QStringLiteral("log_search_count"));
    set_text_colour(count_, QStringLiteral("#333"));
    row->addWidget(label);
    row->addWidget(edit_, 2);
    row->addWidget(count_, 1);

    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(DEBOUNCE_MS);
    // start() on a running timer begins the delay again, so a burst of keystrokes gives one
    // search.
    connect(edit_, &QLineEdit::textChanged, debounce_, qOverload<>(&QTimer::start));
    // The clear button shows only over some text. Its icon is the first image the window would
    // read, and reading one loads Qt's image plugins and icon theme: a quarter of the window's
    // construction. It is made with the first text instead.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString &now) {
        if (!now.isEmpty() && !edit_->isClearButtonEnabled())
            edit_->setClearButtonEnabled(true);
    });
    connect(debounce_, &QTimer::timeout, this, [this] { emit search_requested(text()); });
    // Return searches at once.
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        // Without this the timer would ask for the same search again a moment later.
        debounce_->stop();
        emit search_requested(text());
    });
}

QString LogSearchBar::text() const
{
    return edit_->text().trimmed();
}

bool LogSearchBar::pending() const
{
    return debounce_->isActive();
}

void LogSearchBar::show_count(const QString &text, qsizetype total, qsizetype shown, bool more)
{
    // Without a search text the label stays blank, since the table then holds the latest contacts
    // and not matches.
    count_->setText(text.isEmpty() ? QString() : log_search_count_text(total, shown, more));
}

} // namespace kestrane
