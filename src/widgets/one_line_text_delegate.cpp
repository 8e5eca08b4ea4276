/*
 * Draws simple table cells with a single text layout and passes the others to QStyledItemDelegate.
 * paint first rejects cells by their features and state, then lays the text out and rejects it if
 * it needs a second line or more width than the cell has. Nothing is drawn before these checks are
 * over, so the fallback starts on an untouched cell. The text's place comes from text_area, which
 * remembers its last measurement.
 */
#include "widgets/one_line_text_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QWidget>

namespace kestrane {

QRect OneLineTextDelegate::text_area(const QStyleOptionViewItem &option) const
{
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    if (option.rect.size() != measured_size_ || style != measured_style_) {
        // Any text will do: the style only needs to know that the cell has one.
        QStyleOptionViewItem probe = option;
        probe.text = QStringLiteral("x");
        // Kept relative to the cell's corner so that it serves cells elsewhere: text at (103, 40)
        // in a cell at (100, 40) is stored as (3, 0), and gives (103, 60) for a cell at (100, 60).
        measured_area_ = style->subElementRect(QStyle::SE_ItemViewItemText, &probe, option.widget)
                             .translated(-option.rect.topLeft());
        measured_size_ = option.rect.size();
        measured_style_ = style;
    }
    return measured_area_.translated(option.rect.topLeft());
}

void OneLineTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QStyleOptionViewItem::ViewItemFeatures others =
        QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    if (opt.text.isEmpty() || (opt.features & others) || opt.text.contains(QChar::LineSeparator)
        || opt.text.contains(QLatin1Char('\n')) || opt.state.testFlag(QStyle::State_Editing)
        || opt.state.testFlag(QStyle::State_HasFocus)) {
        // Given the untouched option, because the base class fills in its own copy from the index.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    const QWidget *widget = opt.widget;

    // The text's margins inside its area, as the style leaves them.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text_rect = text_area(opt).adjusted(margin, 0, -margin, 0);

    QTextOption text_option;
    // Breaks only at explicit line separators, so a text too long for the cell stays on one line
    // and is caught by its natural width below.
    text_option.setWrapMode(QTextOption::ManualWrap);
    text_option.setTextDirection(opt.direction);
    text_option.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    QTextLayout layout(opt.text, opt.font);
    layout.setTextOption(text_option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(text_rect.width());
    line.setPosition(QPointF(0, 0));
    const bool one_line = !layout.createLine().isValid();
    layout.endLayout();
    if (!one_line || line.naturalTextWidth() > text_rect.width()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    // Background, selection and focus as the style draws them, then the text in the colour
    // the style gives it.
    const QString text = opt.text;
    // The layout has its own copy of the text, so emptying the option only keeps the style from
    // drawing it as well.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // Disabled takes precedence over an inactive window.
    QPalette::ColorGroup group = opt.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !opt.state.testFlag(QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setClipRect(opt.rect);
    painter->setPen(opt.palette.color(group, opt.state.testFlag(QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                         : QPalette::Text));
    // Only the top is used: the horizontal alignment is already applied inside the layout, whose
    // line is as wide as text_rect.
    const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
                                             layout.boundingRect().size().toSize(), text_rect);
    layout.draw(painter, QPointF(text_rect.x(), placed.top()));
    painter->restore();
}

} // namespace kestrane
