#pragma once

#include <QStyledItemDelegate>

namespace kestrane {

// Paints cells of one line of plain text as the style does, laying the text out once instead
// of three times (the style measures it, checks whether it must be shortened, then lays it out
// again to draw it): most of the time a table of a thousand rows takes to repaint. Cells the
// style would draw otherwise (an icon, a check box, wrapped or several lines, a text too wide
// for its cell and so shortened with "…") are left to it, and so is the cell with the focus,
// whose frame the style lays over the text.
class OneLineTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    // The text's area in a cell of this size, as the style places it: the same for every
    // cell of the same size, so it is measured once per size.
    QRect text_area(const QStyleOptionViewItem &option) const;

    mutable QSize measured_size_;
    mutable QRect measured_area_; // relative to the cell's top left corner
    mutable const QStyle *measured_style_ = nullptr;
};

} // namespace kestrane
