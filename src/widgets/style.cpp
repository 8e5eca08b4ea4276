#include "widgets/style.h"

#include "widgets/window_util.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <qdrawutil.h>
#include <QGroupBox>
#include <QHeaderView>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>

namespace kestrane {

namespace {

// Kestrane is drawn with "Segoe UI" and "Consolas". Where they are not installed (Linux,
// macOS) the nearest common families stand in, so sizes and weights stay as designed.
void install_font_fallbacks()
{
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                               {QStringLiteral("Segoe UI Variable"), QStringLiteral("Noto Sans"),
                                QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Helvetica Neue"), QStringLiteral("Arial")});
    QFont::insertSubstitutions(QStringLiteral("Consolas"),
                               {QStringLiteral("Cascadia Mono"), QStringLiteral("DejaVu Sans Mono"),
                                QStringLiteral("Noto Sans Mono"), QStringLiteral("Liberation Mono"),
                                QStringLiteral("Menlo"), QStringLiteral("Courier New")});
}

// Dark blue, blue and light blue of the tabs and table headings.
const QColor DARK_BLUE(0x00, 0x3b, 0x66);
const QColor BLUE(0x0f, 0x5a, 0xa6);
const QColor HOVER_BLUE(0x0b, 0x4f, 0x94);
const QColor STRIP_BLUE(0xdb, 0xea, 0xfe);

// Spacing inside a tab and a table heading, around their text.
constexpr int TAB_PAD_X = 12, TAB_PAD_Y = 6, TAB_GAP = 2;
constexpr int HEAD_PAD_X = 5, HEAD_PAD_Y = 3, HEAD_RULE = 1;
// Spacing inside a push button, around its contents and within its frame.
constexpr int BUTTON_PAD_X = 7, BUTTON_PAD_Y = 4, BUTTON_FRAME = 1;

// The main window's tabs: the strip beside them is light blue and their pages have no frame.
bool is_main_tabs(const QWidget *w)
{
    return w && w->objectName() == QLatin1String("nb") && qobject_cast<const QTabWidget *>(w);
}

bool is_tab_bar_of_main_tabs(const QWidget *w)
{
    return qobject_cast<const QTabBar *>(w) && is_main_tabs(w->parentWidget());
}

// Fusion, with Kestrane's tabs, table headings and button spacing drawn by hand. A style sheet
// did the same before, but it restyled and measured every widget of every window through its
// rules, which cost a tenth of the start-up.
class KestraneStyle : public QProxyStyle
{
public:
    explicit KestraneStyle(QStyle *base) : QProxyStyle(base)
    {
        bold_ = QFont(QStringLiteral("Segoe UI"));
        bold_.setPointSize(9);
        bold_.setBold(true);
    }

    void polish(QWidget *w) override
    {
        QProxyStyle::polish(w);
        // Tabs and headings change colour under the mouse.
        if (is_tab_bar(w) || is_heading(w))
            w->setAttribute(Qt::WA_Hover);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *opt, const QWidget *w) const override
    {
        switch (metric) {
        case PM_TabBarTabHSpace:
        case PM_TabBarTabVSpace:
        case PM_TabBarTabShiftHorizontal:
        case PM_TabBarTabShiftVertical:
        case PM_TabBarTabOverlap:
            // A tab's spacing is added by sizeFromContents; selected tabs do not move.
            if (is_tab_bar(w))
                return 0;
            break;
        case PM_TabBarBaseOverlap:
            if (is_main_tabs(w) || is_tab_bar_of_main_tabs(w))
                return 0;
            break;
        default:
            break;
        }
        return QProxyStyle::pixelMetric(metric, opt, w);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *opt, const QSize &contents,
                           const QWidget *w) const override
    {
        if (type == CT_TabBarTab && is_tab_bar(w)) {
            if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(opt)) {
                // The text measured again in the tabs' bold face.
                QSize size = contents;
                const QSize plain = opt->fontMetrics.size(Qt::TextShowMnemonic, tab->text);
                const QSize bold = QFontMetrics(bold_).size(Qt::TextShowMnemonic, tab->text);
                size.rwidth() += bold.width() - plain.width();
                size.setHeight(std::max(size.height(), bold.height()));
                return size + QSize(2 * TAB_PAD_X + TAB_GAP, 2 * TAB_PAD_Y);
            }
        }
        if (type == CT_HeaderSection && is_heading(w)) {
            if (const auto *head = qstyleoption_cast<const QStyleOptionHeader *>(opt)) {
                // Fusion's size (with the sort arrow's room), widened to the text in bold.
                const int margin = proxy()->pixelMetric(PM_HeaderMargin, opt, w);
                const int icon = head->icon.isNull() ? 0 : proxy()->pixelMetric(PM_SmallIconSize, opt, w);
                const QSize text = QFontMetrics(bold_).size(0, head->text);
                const QSize bold((icon ? margin : 0) + icon + (head->text.isNull() ? 0 : margin) + text.width() + margin,
                                 margin + std::max(icon, text.height()) + margin);
                const QSize size = QProxyStyle::sizeFromContents(type, opt, contents, w).expandedTo(bold);
                return size + QSize(2 * HEAD_PAD_X + HEAD_RULE, 2 * HEAD_PAD_Y);
            }
        }
        if (type == CT_PushButton && qobject_cast<const QPushButton *>(w))
            return contents + QSize(2 * (BUTTON_PAD_X + BUTTON_FRAME), 2 * (BUTTON_PAD_Y + BUTTON_FRAME));
        return QProxyStyle::sizeFromContents(type, opt, contents, w);
    }

    QRect subElementRect(SubElement element, const QStyleOption *opt, const QWidget *w) const override
    {
        switch (element) {
        case SE_TabWidgetTabContents:
            // The main tabs' pages fill their pane, which has no frame.
            if (is_main_tabs(w))
                return proxy()->subElementRect(SE_TabWidgetTabPane, opt, w);
            break;
        case SE_TabBarTabText:
            if (is_tab_bar(w))
                return tab_box(opt->rect).adjusted(TAB_PAD_X, TAB_PAD_Y, -TAB_PAD_X, -TAB_PAD_Y);
            break;
        case SE_HeaderLabel:
            if (is_heading(w))
                return heading_box(opt->rect).adjusted(HEAD_PAD_X, HEAD_PAD_Y, -HEAD_PAD_X, -HEAD_PAD_Y);
            break;
        case SE_HeaderArrow:
            if (is_heading(w)) {
                // In the heading's top right corner.
                const QRect r = opt->rect;
                const int margin = proxy()->pixelMetric(PM_HeaderMargin, opt, w);
                const int h = r.height();
                if (opt->state & State_Horizontal)
                    return QRect(r.x() + r.width() - margin * 2 - h / 2, r.y() + 5, h / 2, h - margin * 2 - 5);
                return QRect(r.x() + 5, r.y(), h / 2, h - margin * 2);
            }
            break;
        default:
            break;
        }
        return QProxyStyle::subElementRect(element, opt, w);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *opt, QPainter *p,
                       const QWidget *w) const override
    {
        if (is_main_tabs(w) && element == PE_Widget) {
            p->fillRect(opt->rect, STRIP_BLUE);
            return;
        }
        if (is_main_tabs(w) && element == PE_FrameTabWidget) {
            p->fillRect(opt->rect, opt->palette.window());
            return;
        }
        if (element == PE_FrameGroupBox && draw_group_box_frame(opt, p, w))
            return;
        QProxyStyle::drawPrimitive(element, opt, p, w);
    }

    void drawControl(ControlElement element, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        if (is_tab_bar(w)) {
            if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(opt)) {
                if (element == CE_TabBarTabShape) {
                    draw_tab_shape(tab, p);
                    return;
                }
                if (element == CE_TabBarTabLabel) {
                    draw_tab_label(tab, p, w);
                    return;
                }
            }
        }
        if (is_heading(w)) {
            if (const auto *head = qstyleoption_cast<const QStyleOptionHeader *>(opt)) {
                if (element == CE_Header) {
                    draw_heading(head, p, w);
                    return;
                }
                if (element == CE_HeaderSection) {
                    const QRect box = heading_box(opt->rect);
                    p->fillRect(box, (opt->state & State_MouseOver) ? BLUE : DARK_BLUE);
                    p->fillRect(QRect(box.right() + 1, box.top(), HEAD_RULE, box.height()), BLUE);
                    return;
                }
                if (element == CE_HeaderLabel) {
                    QStyleOptionHeaderV2 white = header_copy(head);
                    white.palette.setColor(QPalette::ButtonText, Qt::white);
                    p->save();
                    p->setFont(bold_);
                    QProxyStyle::drawControl(element, &white, p, w);
                    p->restore();
                    return;
                }
            }
        }
        QProxyStyle::drawControl(element, opt, p, w);
    }

private:
    static bool is_tab_bar(const QWidget *w) { return qobject_cast<const QTabBar *>(w); }
    static bool is_heading(const QWidget *w) { return qobject_cast<const QHeaderView *>(w); }
    // A tab without the gap to the next one.
    static QRect tab_box(const QRect &r) { return r.adjusted(0, 0, -TAB_GAP, 0); }
    // A heading without the rule on its right.
    static QRect heading_box(const QRect &r) { return r.adjusted(0, 0, -HEAD_RULE, 0); }

    // A heading's options with their eliding mode, whichever version they came as.
    static QStyleOptionHeaderV2 header_copy(const QStyleOptionHeader *head)
    {
        if (const auto *v2 = qstyleoption_cast<const QStyleOptionHeaderV2 *>(head))
            return *v2;
        QStyleOptionHeaderV2 copy;
        static_cast<QStyleOptionHeader &>(copy) = *head;
        return copy;
    }

    static void draw_tab_shape(const QStyleOptionTab *tab, QPainter *p)
    {
        const bool selected = tab->state & State_Selected;
        const bool hover = (tab->state & State_MouseOver) && (tab->state & State_Enabled);
        p->fillRect(tab_box(tab->rect), selected ? BLUE : hover ? HOVER_BLUE : DARK_BLUE);
    }

    void draw_tab_label(const QStyleOptionTab *tab, QPainter *p, const QWidget *w) const
    {
        QPalette white = tab->palette;
        white.setColor(QPalette::WindowText, Qt::white);
        const int flags = Qt::AlignCenter | Qt::TextShowMnemonic
            | (proxy()->styleHint(SH_UnderlineShortcut, tab, w) ? 0 : Qt::TextHideMnemonic);
        p->save();
        p->setFont(bold_);
        proxy()->drawItemText(p, proxy()->subElementRect(SE_TabBarTabText, tab, w), flags, white,
                              tab->state & State_Enabled, tab->text, QPalette::WindowText);
        p->restore();
    }

    // Section, label and sort arrow, each placed by this style (Fusion would place them itself).
    void draw_heading(const QStyleOptionHeader *head, QPainter *p, const QWidget *w) const
    {
        QStyleOptionHeaderV2 part = header_copy(head);
        p->save();
        p->setClipRect(head->rect, Qt::IntersectClip);
        proxy()->drawControl(CE_HeaderSection, head, p, w);
        part.rect = proxy()->subElementRect(SE_HeaderLabel, head, w);
        if (part.rect.isValid())
            proxy()->drawControl(CE_HeaderLabel, &part, p, w);
        if (head->sortIndicator != QStyleOptionHeader::None) {
            part.rect = proxy()->subElementRect(SE_HeaderArrow, head, w);
            proxy()->drawPrimitive(PE_IndicatorHeaderArrow, &part, p, w);
        }
        p->restore();
    }

    // Fusion's group box frame, drawn from the picture Fusion draws it from. Fusion reads that
    // picture without saying it is a PNG, which loads every image plugin.
    bool draw_group_box_frame(const QStyleOption *opt, QPainter *p, const QWidget *w) const
    {
        if (group_frame_.isNull()) {
            group_frame_ = QPixmap::fromImage(read_png(QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png")));
            if (group_frame_.isNull())
                return false; // another Qt: Fusion draws it its own way
        }
        constexpr int top_gap = 3;
        const auto *box = qobject_cast<const QGroupBox *>(w);
        const int top = box && !box->isCheckable() && box->title().isEmpty()
            ? top_gap
            : std::max(proxy()->pixelMetric(PM_ExclusiveIndicatorHeight, opt, w), opt->fontMetrics.height()) + top_gap;
        qDrawBorderPixmap(p, opt->rect.adjusted(0, top, 0, 0), QMargins(6, 6, 6, 6), group_frame_);
        return true;
    }

    QFont bold_;
    mutable QPixmap group_frame_;
};

} // namespace

void apply_visual_style_21(QApplication *app)
{
    if (!app)
        return;
    install_font_fallbacks();
    // A missing style keeps the platform's own under Kestrane's colours.
    QStyle *base = QStyleFactory::create(QStringLiteral("Fusion"));
    QApplication::setStyle(new KestraneStyle(base));
    QFont base_font(QStringLiteral("Segoe UI"));
    base_font.setPointSize(9);
    QApplication::setFont(base_font);
}

} // namespace kestrane
