// Kestrane's look: blue tabs and table headings in a bold face, a light blue strip beside the
// main tabs, pages without a frame, buttons padded around their text, boxed notices and
// coloured bands; everything else is Fusion's own.

#include "widgets/style.h"
#include "widgets/window_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QStyleFactory>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

using namespace kestrane;

namespace {

const QColor DARK_BLUE(0x00, 0x3b, 0x66);
const QColor BLUE(0x0f, 0x5a, 0xa6);
const QColor HOVER_BLUE(0x0b, 0x4f, 0x94);
const QColor STRIP_BLUE(0xdb, 0xea, 0xfe);

QFont bold_face()
{
    QFont f(QStringLiteral("Segoe UI"));
    f.setPointSize(9);
    f.setBold(true);
    return f;
}

QColor pixel(const QImage &image, QPoint at)
{
    return QColor(image.pixel(at));
}

// Whether some pixel of `area` is (nearly) white: a text drawn in white.
bool has_white_text(const QImage &image, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) > 230)
                return true;
    return false;
}

// Moves the mouse over `target` (or away from every widget) and lets the hover reach it.
void hover(QWidget *window, QWidget *target, QPoint at)
{
    QTest::mouseMove(window, QPoint(window->width() - 2, window->height() - 2));
    if (target)
        QTest::mouseMove(target, at);
    QTest::qWait(20);
}

} // namespace

class TestStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { apply_visual_style_21(qobject_cast<QApplication *>(QCoreApplication::instance())); }

    void main_tabs_data();
    void main_tabs();
    void tab_size_data();
    void tab_size();
    void headings_data();
    void headings();
    void button_size_data();
    void button_size();
    void painting_loads_no_image_plugin();
    void group_box_frame_data();
    void group_box_frame();
    void boxed_label();
    void colour_band_keeps_children_colours();
};

void TestStyle::main_tabs_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("hovered"); // the tab under the mouse, -1 for none
    QTest::addColumn<QColor>("colour");
    QTest::newRow("selected tab") << "tab 0" << -1 << BLUE;
    QTest::newRow("other tab") << "tab 1" << -1 << DARK_BLUE;
    QTest::newRow("other tab under the mouse") << "tab 1" << 1 << HOVER_BLUE;
    QTest::newRow("selected tab under the mouse") << "tab 0" << 0 << BLUE;
    QTest::newRow("tab beside the one under the mouse") << "tab 2" << 1 << DARK_BLUE;
    QTest::newRow("gap between two tabs") << "gap" << -1 << STRIP_BLUE;
    QTest::newRow("strip beside the tabs") << "strip" << -1 << STRIP_BLUE;
    QTest::newRow("page, no frame") << "page" << -1 << QApplication::palette().color(QPalette::Window);
}

void TestStyle::main_tabs()
{
    QFETCH(QString, where);
    QFETCH(int, hovered);
    QFETCH(QColor, colour);

    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("nb"));
    tabs->setAttribute(Qt::WA_StyledBackground);
    for (const QString &label : {QStringLiteral("Log DX"), QStringLiteral("QSL"), QStringLiteral("Paramètres")}) {
        auto *page = new QWidget;
        new QVBoxLayout(page);
        tabs->addTab(page, label);
    }
    column->addWidget(tabs);
    window.resize(600, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTabBar *bar = tabs->tabBar();
    hover(&window, hovered >= 0 ? bar : nullptr, hovered >= 0 ? bar->tabRect(hovered).center() : QPoint());

    const QImage image = tabs->grab().toImage();
    const QPoint bar_at = bar->mapTo(tabs, QPoint(0, 0));
    QPoint at;
    if (where.startsWith(QLatin1String("tab "))) // a corner of the tab, away from its text
        at = bar_at + bar->tabRect(where.mid(4).toInt()).topLeft() + QPoint(2, 2);
    else if (where == QLatin1String("gap"))
        at = bar_at + QPoint(bar->tabRect(0).right(), bar->tabRect(0).center().y());
    else if (where == QLatin1String("strip"))
        at = QPoint(tabs->width() - 3, bar_at.y() + bar->height() / 2);
    else
        at = QPoint(tabs->width() / 2, bar_at.y() + bar->height() + 1);
    QCOMPARE(pixel(image, at), colour);

    // Every tab's name is written in white; the pages fill the whole pane.
    for (int i = 0; i < bar->count(); ++i)
        QVERIFY2(has_white_text(image, bar->tabRect(i).translated(bar_at).adjusted(12, 6, -14, -6)), qPrintable(bar->tabText(i)));
    QCOMPARE(tabs->currentWidget()->geometry(),
             QRect(0, 0, tabs->width(), tabs->height() - bar->height()));
}

void TestStyle::tab_size_data()
{
    QTest::addColumn<QString>("label");
    QTest::newRow("short") << "QSL";
    QTest::newRow("accented") << "Paramètres";
    QTest::newRow("long, several words") << "Départements contactés";
}

void TestStyle::tab_size()
{
    QFETCH(QString, label);
    // Any tab bar, not only the main one's: 12 px either side of the bold name, 6 above and
    // below, 2 to the next tab.
    QTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("x"));
    tabs.addTab(new QWidget, label);
    tabs.resize(800, 200);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    const QFontMetrics bold(bold_face());
    const QRect tab = tabs.tabBar()->tabRect(1);
    QCOMPARE(tab.width(), bold.size(Qt::TextShowMnemonic, label).width() + 2 * 12 + 2);
    QVERIFY2(tab.height() >= bold.height() + 2 * 6, qPrintable(QString::number(tab.height())));
    // The selected tab does not move: both tabs share their top.
    QCOMPARE(tabs.tabBar()->tabRect(0).top(), tab.top());
}

void TestStyle::headings_data()
{
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<bool>("hovered");
    QTest::newRow("plain") << false << false;
    QTest::newRow("sorted by its column") << true << false;
    QTest::newRow("under the mouse") << false << true;
}

void TestStyle::headings()
{
    QFETCH(bool, sorted);
    QFETCH(bool, hovered);

    QStandardItemModel model(3, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("N°"), QStringLiteral("Départements"), QStringLiteral("Azimut")});
    QTableView view;
    view.setModel(&model);
    view.setSortingEnabled(sorted);
    if (sorted)
        view.sortByColumn(1, Qt::AscendingOrder);
    view.resize(600, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QHeaderView *head = view.horizontalHeader();
    const int section = 1;
    const QRect rect(head->sectionViewportPosition(section), 0, head->sectionSize(section), head->height());
    hover(&view, hovered ? head->viewport() : nullptr, rect.center());

    const QImage image = head->viewport()->grab().toImage();
    QCOMPARE(pixel(image, rect.topLeft() + QPoint(1, 1)), hovered ? BLUE : DARK_BLUE);
    QCOMPARE(pixel(image, QPoint(rect.right(), rect.center().y())), BLUE); // the rule between headings
    QVERIFY(has_white_text(image, rect.adjusted(5, 3, -6, -3)));
    // Room for the bold name, 5 px either side, and for the sort arrow when sorted.
    const int bold = QFontMetrics(bold_face()).horizontalAdvance(QStringLiteral("Départements"));
    QVERIFY2(head->sectionSizeHint(section) >= bold + 2 * 5 + 1 + (sorted ? 12 : 0),
             qPrintable(QString::number(head->sectionSizeHint(section))));

    // The row headings are blue too; the corner button between both keeps Fusion's look.
    view.verticalHeader()->show();
    QTest::qWait(20);
    const QImage whole = view.grab().toImage();
    const QPoint row_heading = view.verticalHeader()->mapTo(&view, QPoint(1, 1));
    QCOMPARE(pixel(whole, row_heading), DARK_BLUE);
    const QPoint corner = view.verticalHeader()->mapTo(&view, QPoint(view.verticalHeader()->width() / 2, -head->height() / 2));
    QVERIFY2(qGray(whole.pixel(corner)) > 150, qPrintable(pixel(whole, corner).name()));
}

void TestStyle::button_size_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("with_icon");
    QTest::addColumn<bool>("with_menu");
    QTest::addColumn<bool>("default_button");
    QTest::newRow("short text") << "OK" << false << false << false;
    QTest::newRow("long text") << "Exporter les statistiques…" << false << false << false;
    QTest::newRow("default button") << "Continuer" << false << false << true;
    QTest::newRow("icon alone") << "" << true << false << false;
    QTest::newRow("with a menu") << "Menu" << false << true << false;
}

void TestStyle::button_size()
{
    QFETCH(QString, text);
    QFETCH(bool, with_icon);
    QFETCH(bool, with_menu);
    QFETCH(bool, default_button);

    QPushButton button(text);
    QPushButton fusion_width(text); // Fusion alone would widen a short button to 75 px or more
    if (with_icon) {
        QPixmap pixmap(16, 12);
        pixmap.fill(Qt::blue);
        button.setIcon(QIcon(pixmap));
    }
    QMenu menu;
    if (with_menu)
        button.setMenu(&menu);
    button.setDefault(default_button);
    const QFontMetrics fm(button.font());
    const QSize text_size = fm.size(Qt::TextShowMnemonic, text);
    int width = text_size.width();
    int height = std::max(text_size.height(), fm.height());
    if (with_icon) {
        width += button.iconSize().width() + 4;
        height = std::max(height, button.iconSize().height());
    }
    if (with_menu)
        width += button.style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, &button);
    // 7 px either side and 4 above and below, inside a frame of 1 px; no minimum width.
    QCOMPARE(button.sizeHint(), QSize(width + 2 * 8, height + 2 * 5));
}

// Group boxes of every kind, with the controls a form holds.
QWidget *group_boxes()
{
    auto *window = new QWidget;
    auto *column = new QVBoxLayout(window);
    for (int kind = 0; kind < 3; ++kind) {
        auto *box = new QGroupBox(kind == 1 ? QString() : QStringLiteral("Saisie rapide QSO"));
        box->setCheckable(kind == 2);
        auto *inside = new QVBoxLayout(box);
        inside->addWidget(new QLineEdit(QStringLiteral("14 FRS 128")));
        auto *combo = new QComboBox;
        combo->addItem(QStringLiteral("FM"));
        inside->addWidget(combo);
        inside->addWidget(new QCheckBox(QStringLiteral("Auto 60s")));
        column->addWidget(box);
    }
    // No focus, which would go to one window of two.
    for (QWidget *child : window->findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
    window->resize(400, 360);
    return window;
}

std::optional<bool> image_plugin_loaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return std::nullopt;
    return maps.readAll().contains("imageformats");
}

void TestStyle::painting_loads_no_image_plugin()
{
    // Each plugin brings its libraries (TIFF, WebP, MNG...) into the first paint of the window.
    if (!image_plugin_loaded())
        QSKIP("this system does not list the libraries a process has loaded");
    QVERIFY(!*image_plugin_loaded());
    std::unique_ptr<QWidget> window(group_boxes());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->grab();
    QVERIFY(!*image_plugin_loaded());
}

void TestStyle::group_box_frame_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("with a title") << 0;
    QTest::newRow("without a title") << 1;
    QTest::newRow("with a check box") << 2;
}

void TestStyle::group_box_frame()
{
    QFETCH(int, index);
    // Drawn as Fusion draws it, pixel for pixel.
    std::unique_ptr<QWidget> ours(group_boxes());
    std::unique_ptr<QWidget> fusion(group_boxes());
    std::unique_ptr<QStyle> fusion_style(QStyleFactory::create(QStringLiteral("Fusion")));
    fusion->setStyle(fusion_style.get());
    for (QWidget *child : fusion->findChildren<QWidget *>())
        child->setStyle(fusion_style.get());
    ours->show();
    fusion->show();
    QVERIFY(QTest::qWaitForWindowExposed(ours.get()));
    QVERIFY(QTest::qWaitForWindowExposed(fusion.get()));
    QGroupBox *mine = ours->findChildren<QGroupBox *>().at(index);
    QGroupBox *theirs = fusion->findChildren<QGroupBox *>().at(index);
    QCOMPARE(mine->geometry(), theirs->geometry());
    QCOMPARE(mine->grab().toImage(), theirs->grab().toImage());
}

void TestStyle::boxed_label()
{
    const QColor text(0x7a, 0x4b, 0x00), background(0xff, 0xf3, 0xcd), border(0xe0, 0xb4, 0x4c);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    QLabel *label = kestrane::boxed_label(text, background, border);
    label->setText(QStringLiteral("Modification du QSO N° 12"));
    column->addWidget(label);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = label->grab().toImage();
    // The line all around, the background inside it, the text in its own colour.
    for (const QPoint at : {QPoint(0, 0), QPoint(image.width() - 1, image.height() / 2), QPoint(image.width() / 2, image.height() - 1)})
        QCOMPARE(pixel(image, at), border);
    QCOMPARE(pixel(image, QPoint(1, 1)), background);
    bool text_drawn = false;
    for (int y = 0; y < image.height() && !text_drawn; ++y)
        for (int x = 0; x < image.width() && !text_drawn; ++x)
            text_drawn = pixel(image, QPoint(x, y)) == text;
    QVERIFY(text_drawn);
    // The text keeps clear of the line.
    QVERIFY(label->contentsRect().left() >= 12 && label->contentsRect().top() >= 3);
}

void TestStyle::colour_band_keeps_children_colours()
{
    const QColor band_colour(0xdf, 0xe8, 0xf5);
    QWidget *band = colour_band(band_colour);
    auto *row = new QHBoxLayout(band);
    auto *button = new QPushButton(QStringLiteral("À propos"));
    row->addWidget(button);
    row->addStretch(1);
    band->resize(300, 40);
    band->show();
    QVERIFY(QTest::qWaitForWindowExposed(band));
    QCOMPARE(pixel(band->grab().toImage(), QPoint(band->width() - 3, 2)), band_colour);
    QCOMPARE(button->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    delete band;
}

QTEST_MAIN(TestStyle)
#include "tst_style.moc"
