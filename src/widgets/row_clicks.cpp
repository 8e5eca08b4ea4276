#include "widgets/row_clicks.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QMouseEvent>

namespace kestrane {

namespace {

class RowClickFilter : public QObject {
public:
    RowClickFilter(QAbstractItemView *view, std::function<void()> open_selected)
        : QObject(view), view_(view), viewport_(view->viewport()), open_selected_(std::move(open_selected))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only mouse events reach the view's code: the viewport also gets events while the view
        // is being destroyed, when the view may no longer be called.
        const QEvent::Type type = event->type();
        if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
             && type != QEvent::MouseButtonRelease)
            || watched != viewport_)
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const bool on_row = view_->indexAt(mouse->position().toPoint()).isValid();
        if (type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
            press_ignored_ = !on_row;
            open_selected_();
            return true;
        }
        if (type == QEvent::MouseButtonRelease) {
            // The release of a press kept from the view is kept from it too.
            const bool swallow = press_ignored_;
            press_ignored_ = false;
            return swallow;
        }
        press_ignored_ = !on_row;
        return !on_row;
    }

private:
    QAbstractItemView *view_;
    const QObject *viewport_;
    std::function<void()> open_selected_;
    bool press_ignored_ = false;
};

} // namespace

void open_selected_on_double_click(QAbstractItemView *view, std::function<void()> open_selected)
{
    view->viewport()->installEventFilter(new RowClickFilter(view, std::move(open_selected)));
}

} // namespace kestrane
