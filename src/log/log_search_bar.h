#pragma once
// The search line above the log table: what the user types filters the whole log, a short
// moment after the last keystroke; beside it, how many contacts match.

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;

namespace kestrane {

class LogSearchBar : public QWidget {
    Q_OBJECT
public:
    // Delay between the last keystroke and the search.
    static constexpr int DEBOUNCE_MS = 250;

    explicit LogSearchBar(QWidget *parent = nullptr);

    QLineEdit *edit() const { return edit_; }
    QLabel *count_label() const { return count_; }
    QString text() const;
    // True while a search waits for the typing to pause.
    bool pending() const;

    // Shows the outcome of the last search: `total` contacts match, `shown` are listed.
    // `more`: more than `total` match.
    void show_count(const QString &text, qsizetype total, qsizetype shown, bool more = false);

signals:
    // The text to search for (empty: the latest contacts).
    void search_requested(const QString &text);

private:
    QLineEdit *edit_ = nullptr;
    QLabel *count_ = nullptr;
    QTimer *debounce_ = nullptr;
};

// "1 QSO trouvé", "1 234 QSO trouvés", "Plus de 10 000 QSO trouvés",
// "… (les 1 000 plus récents affichés)".
QString log_search_count_text(qsizetype total, qsizetype shown, bool more = false);

} // namespace kestrane
