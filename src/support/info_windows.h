#pragma once
// Fixed information surfaces: the About window, the version window, the PMR446 norms tab.

#include <QWidget>

class QDialog;
class QPlainTextEdit;

namespace kestrane {

// The About and version windows, built and placed over `parent` but not yet shown.
QDialog *make_about_window(QWidget *parent);
QDialog *make_version_window(QWidget *parent);

// Opens a new modal About window over `parent` and waits until it is closed.
void show_about_window(QWidget *parent);
// Opens a new modal version window over `parent` and waits until it is closed.
void show_version_info(QWidget *parent);

// The text of the norms tab: the band summary and one line per channel.
QString norms_text();

class NormsTab : public QWidget {
    Q_OBJECT
public:
    explicit NormsTab(QWidget *parent = nullptr);
    QPlainTextEdit *text_view() const { return text_; }

private:
    QPlainTextEdit *text_ = nullptr;
};

} // namespace kestrane
