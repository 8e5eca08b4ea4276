/*
 * Walks the widgets below a given one, keeps the visible ones of four kinds, and compares each
 * one's place and size with its window and with what its kind needs. The count and the problem
 * list start from the same filtered walk, so they cover the same controls. Nothing counts as
 * visible until the window is shown; before that the list is empty and the count zero.
 */
#include "layout_check.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace kestrane::testing {

namespace {

enum class Kind { None, Label, Button, Edit, View };

Kind kind_of(const QWidget *w)
{
    if (qobject_cast<const QLabel *>(w))
        return Kind::Label;
    if (qobject_cast<const QPushButton *>(w))
        return Kind::Button;
    if (qobject_cast<const QLineEdit *>(w))
        return Kind::Edit;
    if (qobject_cast<const QAbstractScrollArea *>(w))
        return Kind::View;
    return Kind::None;
}

QList<QWidget *> controls_below(QWidget *top)
{
    QList<QWidget *> out;
    for (QWidget *w : top->findChildren<QWidget *>())
        if (w->isVisible() && kind_of(w) != Kind::None)
            out.append(w);
    return out;
}

} // namespace

int visible_controls(QWidget *top) { return int(controls_below(top).size()); }

QStringList hidden_controls(QWidget *top)
{
    QStringList problems;
    QWidget *window = top->window();
    for (QWidget *w : controls_below(top)) {
        const QString what = QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"")
                           + w->property("text").toString() + QLatin1Char('"');
        // Mapped to window coordinates, so a nested `top` is still judged against the whole
        // window.
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!window->rect().contains(r)) {
            problems << what + QStringLiteral(" lies outside the window");
            continue;
        }
        switch (kind_of(w)) {
        case Kind::Label: {
            const auto *label = static_cast<QLabel *>(w);
            // A wrapped label is judged by the height its text takes at the current width: 40
            // pixels high is clipped if heightForWidth gives 48.
            if (label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                  : label->width() < label->minimumSizeHint().width() || label->height() < label->minimumSizeHint().height())
                problems << what + QStringLiteral(" is clipped");
            break;
        }
        case Kind::Button:
            if (w->width() < w->minimumSizeHint().width() || w->height() < w->minimumSizeHint().height())
                problems << what + QStringLiteral(" is clipped");
            break;
        case Kind::Edit:
            // Width is not checked, since a line edit scrolls long text sideways.
            if (w->height() < w->minimumSizeHint().height())
                problems << what + QStringLiteral(" is too short");
            break;
        default:
            break;
        }
    }
    return problems;
}

} // namespace kestrane::testing
