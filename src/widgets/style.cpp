#include "widgets/style.h"

#include <QApplication>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>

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
constexpr const char *STYLE_SHEET = R"(
QTabWidget#nb {
    background: #dbeafe;
}
QTabWidget#nb::pane {
    background: palette(window);
    border: 0;
}
QTabBar::tab {
    background: #003b66;
    color: white;
    padding: 6px 12px;
    margin-right: 2px;
    font-family: "Segoe UI";
    font-size: 9pt;
    font-weight: bold;
}
QTabBar::tab:selected {
    background: #0f5aa6;
    color: white;
}
QTabBar::tab:hover:!selected {
    background: #0b4f94;
    color: white;
}
QPushButton {
    padding: 4px 7px;
    font-family: "Segoe UI";
    font-size: 9pt;
}
QHeaderView::section {
    background: #003b66;
    color: white;
    font-family: "Segoe UI";
    font-size: 9pt;
    font-weight: bold;
    padding: 3px 5px;
    border: 0;
    border-right: 1px solid #0f5aa6;
}
QHeaderView::section:hover {
    background: #0f5aa6;
    color: white;
}
)";

} // namespace

void apply_visual_style_21(QApplication *app)
{
    if (!app)
        return;
    install_font_fallbacks();
    // A missing style keeps the platform's own; the colours below still apply.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QFont base(QStringLiteral("Segoe UI"));
    base.setPointSize(9);
    QApplication::setFont(base);
    app->setStyleSheet(QString::fromLatin1(STYLE_SHEET));
}

} // namespace kestrane
