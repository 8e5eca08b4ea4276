#include "widgets/window_util.h"

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace kestrane {

void center_window(QWidget *win, QWidget *parent, int width, int height)
{
    if (!win)
        return;
    win->ensurePolished();
    if (width <= 0)
        width = win->width();
    if (height <= 0)
        height = win->height();
    int x = 0;
    int y = 0;
    if (parent && parent->isVisible()) {
        const QRect frame = parent->frameGeometry();
        x = frame.x() + frame.width() / 2 - width / 2;
        y = frame.y() + frame.height() / 2 - height / 2;
    } else {
        const QScreen *screen = parent ? parent->screen() : win->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->geometry() : QRect(0, 0, width, height);
        x = area.x() + area.width() / 2 - width / 2;
        y = area.y() + area.height() / 2 - height / 2;
    }
    win->setGeometry(std::max(0, x), std::max(0, y), width, height);
}

QLabel *plain_label(const QString &text)
{
    auto *label = new QLabel;
    // Never read as markup: a value from a file, the network or the settings such as
    // <img src="/dev/zero"> shows as the characters it is made of.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plain_tooltip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void set_text_colour(QWidget *w, const QColor &colour)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    w->setPalette(palette);
}

void set_background(QWidget *w, const QColor &colour)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
}

namespace {

// A label that draws a line around itself, over its own background.
class BoxedLabel : public QLabel
{
public:
    explicit BoxedLabel(const QColor &border) : border_(border) { setTextFormat(Qt::PlainText); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        QPainter painter(this);
        painter.setPen(border_);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    QColor border_;
};

class ColourBand : public QWidget
{
public:
    explicit ColourBand(const QColor &colour) : colour_(colour) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

} // namespace

QImage read_png(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QWidget *colour_band(const QColor &colour)
{
    return new ColourBand(colour);
}

QLabel *boxed_label(const QColor &text, const QColor &background, const QColor &border)
{
    auto *label = new BoxedLabel(border);
    set_background(label, background);
    set_text_colour(label, text);
    label->setContentsMargins(12, 3, 12, 3);
    return label;
}

QLabel *styled_label(const QString &text, int points, bool bold, const QString &colour)
{
    auto *label = plain_label(text);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPointSize(points);
    f.setBold(bold);
    label->setFont(f);
    if (!colour.isEmpty())
        set_text_colour(label, colour);
    return label;
}

QLabel *wrapped_label(const QString &text, int wrap_width, const QString &colour)
{
    auto *label = plain_label(text);
    // Added without an alignment, the layout gives it the whole width up to the wrap width
    // and the height its wrapped lines need.
    label->setWordWrap(true);
    label->setMaximumWidth(wrap_width);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (!colour.isEmpty())
        set_text_colour(label, colour);
    return label;
}

QPushButton *plain_button(const QString &text)
{
    auto *b = new QPushButton(text);
    b->setAutoDefault(false);
    return b;
}

int chars_width(const QWidget *w, int chars)
{
    return std::max(1, w->fontMetrics().horizontalAdvance(QLatin1Char('0'))) * chars;
}

void keep_upper_case(QLineEdit *edit)
{
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString &text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int pos = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(std::min(pos, int(upper.size())));
        }
    });
}

namespace {

// Watches its window for its first paint event, then hands `then` to the event loop and goes.
// A window that is not painted soon (started minimised) has it run all the same.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget *window, std::function<void()> then) : QObject(window), then_(std::move(then))
    {
        window->installEventFilter(this);
        QTimer::singleShot(FIRST_PAINT_WAIT_MS, this, [this] { hand_over(); });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            hand_over();
        return false;
    }

private:
    static constexpr int FIRST_PAINT_WAIT_MS = 3000;

    void hand_over()
    {
        if (!then_)
            return;
        parent()->removeEventFilter(this);
        // After this paint and the showing of what it drew, not in the middle of them.
        QTimer::singleShot(0, parent(), std::move(then_));
        then_ = nullptr;
        deleteLater();
    }

    std::function<void()> then_;
};

} // namespace

void after_first_paint(QWidget *window, std::function<void()> then)
{
    if (window && then)
        new FirstPaintWatch(window, std::move(then));
}

} // namespace kestrane
