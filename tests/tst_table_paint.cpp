// The tables' cell painter draws what the style draws, pixel for pixel: the same texts at the
// same places in the same colours, selected or not, with the focus, in a window that is active
// or not, and leaves to the style the cells it does not draw itself (shortened texts, icons,
// check boxes, several lines).

#include "widgets/one_line_text_delegate.h"
#include "widgets/style.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QProxyStyle>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using namespace kestrane;

namespace {

// Texts a directory or a log holds, with one of each kind the painter must get right.
const QStringList TEXTS{
    QStringLiteral("14 FRS 128"),
    QStringLiteral("Épinal-sur-Moselle"),
    QStringLiteral("Ça va, Ægir ? « oui »"),
    QStringLiteral("  espaces autour  "),
    QStringLiteral("📻 radio"),
    QStringLiteral("عربي 446"),
    QStringLiteral("une ville au nom bien trop long pour sa colonne"),
    QString(),
    QStringLiteral("JN28AH"),
    QStringLiteral("2081234"),
};

QPixmap cell_pixmap()
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::darkGreen);
    return pixmap;
}

// Fills ten rows by four columns, with the text at (r + c) modulo ten in each cell, so each text
// appears once in each column, and cell (2, 1) holds the one with spaces around it. A kind that
// matches none of the tests below, such as "plain" or "alternating", leaves the items bare. The
// model belongs to the parent given.
QStandardItemModel *make_model(QObject *parent, const QString &kind)
{
    auto *model = new QStandardItemModel(int(TEXTS.size()), 4, parent);
    for (int r = 0; r < TEXTS.size(); ++r) {
        for (int c = 0; c < 4; ++c) {
            auto *item = new QStandardItem(TEXTS.at((r + c) % TEXTS.size()));
            if (kind == QLatin1String("right aligned") && c % 2 == 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (kind == QLatin1String("centred") && c % 2 == 1)
                item->setTextAlignment(Qt::AlignCenter);
            if (kind == QLatin1String("icons and checks") && c == 1)
                item->setIcon(QIcon(cell_pixmap()));
            if (kind == QLatin1String("icons and checks") && c == 2) {
                item->setCheckable(true);
                // Odd rows are checked and even ones are not, so both states of the box get
                // compared.
                item->setCheckState(r % 2 ? Qt::Checked : Qt::Unchecked);
            }
            if (kind == QLatin1String("several lines") && c == 3)
                item->setText(QStringLiteral("Troyes\nAube"));
            if (kind == QLatin1String("coloured") && c == 0)
                item->setForeground(QColor(0xb0, 0x20, 0x20));
            if (kind == QLatin1String("coloured") && c == 1)
                item->setBackground(QColor(0xdb, 0xea, 0xfe));
            model->setItem(r, c, item);
        }
    }
    return model;
}

// Builds the two sides of the comparison from the same settings: without `ours` the view keeps
// Qt's default delegate, and that is the only difference. The caller owns the view. A view takes
// ownership of neither its model nor its delegate, hence the view given as the delegate's parent.
QTableView *make_view(QAbstractItemModel *model, bool ours)
{
    auto *view = new QTableView;
    view->setModel(model);
    if (ours)
        view->setItemDelegate(new OneLineTextDelegate(view));
    // Making one cell current then selects its whole row, which the selected cases rely on.
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setWordWrap(false);
    view->setShowGrid(false);
    view->verticalHeader()->hide();
    // Four columns of 140 take 560 of the 600 pixels, which leaves a strip at the right where only
    // the background shows; the pixel count in the comparison reads its reference colour there.
    for (int c = 0; c < 4; ++c)
        view->setColumnWidth(c, 140);
    view->resize(600, 360);
    return view;
}

// Counts the cells whose text the style is asked to draw.
class CountingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Counts, then passes the call on unchanged, so the drawing stays that of the base style.
    // Cells with an empty text are not counted, whoever draws them.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_ItemViewItem) {
            const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
            if (item && !item->text.isEmpty())
                ++texts;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // Mutable because drawControl() is const. A test sets it back to zero before the paint it
    // wants to measure.
    mutable int texts = 0;
};

} // namespace

// Two checks that complete each other: the first compares whole pictures, which would also match
// if the delegate handed every cell to the style, and the second counts the texts that reach the
// style, to show that the delegate does draw the others.
class TestTablePaint : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests, so both views of a comparison are drawn under the same
    // application style.
    void initTestCase() { apply_visual_style_21(qobject_cast<QApplication *>(QCoreApplication::instance())); }

    // Qt Test runs the function of the same name without "_data" once per row here, and that
    // function fetches the columns by these names and types.
    void same_pixels_as_the_style_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("plain texts") << "plain" << false << true << true;
        QTest::newRow("a selected row with the focus") << "plain" << true << true << true;
        QTest::newRow("a selected row, window inactive") << "plain" << true << false << true;
        QTest::newRow("disabled table") << "plain" << true << true << false;
        QTest::newRow("right aligned") << "right aligned" << true << true << true;
        QTest::newRow("centred") << "centred" << false << true << true;
        QTest::newRow("icons and checks") << "icons and checks" << true << true << true;
        QTest::newRow("several lines") << "several lines" << false << true << true;
        QTest::newRow("own colours") << "coloured" << true << true << true;
        QTest::newRow("alternating rows") << "alternating" << true << true << true;
    }

    void draws_the_fitting_texts_itself();

    void same_pixels_as_the_style()
    {
        QFETCH(QString, kind);
        QFETCH(bool, selected);
        QFETCH(bool, active);
        QFETCH(bool, enabled);

        // Declared before the views, so it is destroyed after them and the model outlives both.
        QObject owner;
        QStandardItemModel *model = make_model(&owner, kind);
        std::unique_ptr<QTableView> theirs(make_view(model, false));
        std::unique_ptr<QTableView> ours(make_view(model, true));
        QImage pictures[2];
        int i = 0;
        // The order fixes the meaning of the pictures: 0 is the style's, 1 is the delegate's.
        for (QTableView *view : {theirs.get(), ours.get()}) {
            view->setEnabled(enabled);
            view->setAlternatingRowColors(kind == QLatin1String("alternating"));
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
            if (active) {
                view->activateWindow();
                // Activation is up to the window system and may come late, so this polls until it
                // has happened; selected cells can take other colours in an inactive window.
                QTRY_VERIFY(view->isActiveWindow());
                view->setFocus();
            }
            if (selected)
                view->setCurrentIndex(model->index(2, 1));
            else
                view->clearSelection();
            // Only the viewport is taken, so the header and the frame play no part in the
            // comparison.
            pictures[i++] = view->viewport()->grab().toImage();
            view->hide();
        }
        // Equal sizes are needed before the loop below, which reads both pictures at the same
        // coordinates.
        QCOMPARE(pictures[0].size(), pictures[1].size());
        if (pictures[0] != pictures[1]) {
            pictures[0].save(QDir::temp().filePath(QStringLiteral("table_paint_style.png")));
            pictures[1].save(QDir::temp().filePath(QStringLiteral("table_paint_ours.png")));
            // Grows to the smallest rectangle around all differing pixels: with (10, 5) and (14,
            // 9) alone it is reported as (10, 5) 5 x 5.
            QRect differ;
            for (int y = 0; y < pictures[0].height(); ++y)
                for (int x = 0; x < pictures[0].width(); ++x)
                    if (pictures[0].pixel(x, y) != pictures[1].pixel(x, y))
                        differ |= QRect(x, y, 1, 1);
            QFAIL(qPrintable(QStringLiteral("the cells differ from the style's within (%1, %2) %3 x %4; both pictures "
                                            "are in the temporary folder")
                                 .arg(differ.x()).arg(differ.y()).arg(differ.width()).arg(differ.height())));
        }
        // Something was drawn: the texts are there, not two blank tables.
        // The columns end before the viewport does: its last column of pixels is background.
        const QRgb background = pictures[1].pixel(pictures[1].width() - 1, pictures[1].height() / 2);
        int drawn = 0;
        for (int y = 0; y < pictures[1].height(); ++y)
            for (int x = 0; x < pictures[1].width(); ++x)
                drawn += pictures[1].pixel(x, y) != background ? 1 : 0;
        QVERIFY2(drawn > 2000, qPrintable(QStringLiteral("only %1 pixels drawn").arg(drawn)));
    }
};

// The long name is text 6, so it falls in cells (6, 0), (5, 1), (4, 2) and (3, 3). The empty text
// takes four more cells, which leaves 36 of the 40 with something to draw.
void TestTablePaint::draws_the_fitting_texts_itself()
{
    // Thirty-six cells have a text; the four holding the long town name are shortened, so the
    // style draws those, and the painter every other one.
    QObject owner;
    QStandardItemModel *model = make_model(&owner, QStringLiteral("plain"));
    std::unique_ptr<QTableView> view(make_view(model, true));
    auto *style = new CountingStyle(QStringLiteral("Fusion"));
    // setStyle() does not take ownership, so the view is made the parent and deletes the style
    // with itself.
    style->setParent(view.get());
    view->setStyle(style);
    view->setCurrentIndex({});
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Showing the window has already painted the cells, so the count starts again here.
    style->texts = 0;
    // repaint() paints before it returns, whereas update() would only queue the paint and the
    // count would be read too early.
    view->viewport()->repaint();
    // This needs rows 3 to 6 to be in view, since a cell scrolled out of sight is not painted and
    // not counted.
    QCOMPARE(style->texts, 4);
}

QTEST_MAIN(TestTablePaint)
#include "tst_table_paint.moc"
