/*
 * Derives the window's top-left corner from a reference rectangle, the visible parent's frame or
 * else a screen, then sets position and size together.
 */
#include "app/window_util.h"

#include <QApplication>
#include <QScreen>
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
        // Half the frame less half the window: a frame at x 100, 800 wide, puts a 300-wide window
        // at 100 + 400 - 150 = 350.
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

} // namespace kestrane
