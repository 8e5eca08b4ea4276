// The About and version windows and the "Normes PMR446" tab.

#include "core/build_settings.h"
#include "core/constants.h"
#include "support/info_windows.h"

#include "layout_check.h"
#include "scripted.h"

#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// The search goes through nested widgets too, so a label added anywhere in the window changes the
// list and the comparison.
QStringList label_texts(const QWidget *w)
{
    QStringList out;
    for (const QLabel *l : w->findChildren<QLabel *>())
        out << l->text();
    return out;
}

QStringList button_texts(const QWidget *w)
{
    QStringList out;
    for (const QPushButton *b : w->findChildren<QPushButton *>())
        out << b->text();
    return out;
}

} // namespace

// The functions share a visible parent with a button on it. Windows under test are opened over
// that parent, and clicks on the button tell whether it is blocked.
class TestInfoWindows : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so no window or
    // click count carries over.
    void init()
    {
        parent_ = std::make_unique<QWidget>();
        parent_->setGeometry(100, 80, 1000, 700);
        // The parent owns the button. probe_ is a plain pointer, valid from here until cleanup()
        // destroys the parent.
        probe_ = new QPushButton(QStringLiteral("probe"), parent_.get());
        probe_->setGeometry(10, 10, 80, 30);
        parent_->show();
        QVERIFY(QTest::qWaitForWindowExposed(parent_.get()));
    }
    // Runs after a failed test as well, so the parent does not stay on screen for the next one.
    void cleanup() { parent_.reset(); }

    void norms_text_lists_band_and_channels();
    void norms_tab_is_read_only_with_aligned_colons();
    void window_texts_data();
    void window_texts();
    void windows_are_modal_and_centred_data();
    void windows_are_modal_and_centred();
    void close_button_follows_the_text_data();
    void close_button_follows_the_text();

private:
    // Clicks the probe button through the window system, where modality is enforced.
    void click_probe()
    {
        // The position is in window coordinates. probe_->geometry() can be used as it is because
        // the button is a direct child of the top-level widget; inside a nested container it would
        // need mapping.
        QTest::mouseClick(parent_->windowHandle(), Qt::LeftButton, {}, probe_->geometry().center());
        // Delivers what the click has queued, so that the count is up to date when the caller
        // reads it.
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QWidget> parent_;
    QPushButton *probe_ = nullptr;
};

void TestInfoWindows::norms_text_lists_band_and_channels()
{
    const QString text = norms_text();
    QVERIFY(text.startsWith(QStringLiteral("NORMES PMR446\n\nBande UHF 446 MHz • FM • 16 canaux • Espacement 12,5 kHz • "
                                           "Puissance généralement 500 mW ERP.\n\n")));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Heading, blank, band line, blank, 16 channels, and the final line break.
    QCOMPARE(lines.size(), 4 + 16 + 1);
    // The text ends with a line break, which split() turns into one last empty entry; that is the
    // extra 1 above.
    QCOMPARE(lines.last(), QString());
    // Channel n stands on line n + 3, counted from 0. Channels are 0.0125 MHz apart: channel 9 is
    // 446.00625 + 8 × 0.0125 = 446.10625.
    QCOMPARE(lines.at(4), QStringLiteral("Canal  1 : 446.00625 MHz"));
    QCOMPARE(lines.at(12), QStringLiteral("Canal  9 : 446.10625 MHz"));
    QCOMPARE(lines.at(13), QStringLiteral("Canal 10 : 446.11875 MHz"));
    QCOMPARE(lines.at(19), QStringLiteral("Canal 16 : 446.19375 MHz"));
}

void TestInfoWindows::norms_tab_is_read_only_with_aligned_colons()
{
    NormsTab tab;
    tab.resize(900, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QPlainTextEdit *view = tab.text_view();
    QVERIFY(view);
    QCOMPARE(view->toPlainText(), norms_text());

    // One-digit channel numbers carry a leading space, which makes them as wide as 10 to 16.
    // Anything outside 1 to 16, or without five decimals, does not match.
    const QRegularExpression channel_line(QStringLiteral("^Canal ( [1-9]|1[0-6]) : 446\\.\\d{5} MHz$"));
    QList<int> colon_columns;
    for (const QString &line : view->toPlainText().split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Canal"))) {
            QVERIFY2(channel_line.match(line).hasMatch(), qPrintable(line));
            colon_columns << int(line.indexOf(QLatin1Char(':')));
        }
    // Checked before first() is used below, which needs a list that is not empty.
    QCOMPARE(colon_columns.size(), 16);
    // If the first column occurs 16 times among 16 entries, all colons are in the same column.
    QCOMPARE(colon_columns.count(colon_columns.first()), 16);
    // Same character column means same place on screen only in a fixed-width font.
    QVERIFY(QFontInfo(view->font()).fixedPitch());

    // The user cannot type into it, nor paste or delete.
    const QString before = view->toPlainText();
    view->setFocus();
    // At the very end Backspace has a character to delete. At the start it would change nothing
    // even in an editable view, and the check would prove nothing.
    view->moveCursor(QTextCursor::End);
    type_text(view, QStringLiteral("xyz"));
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(view->toPlainText(), before);
    QVERIFY(view->isReadOnly());
}

void TestInfoWindows::window_texts_data()
{
    QTest::addColumn<bool>("about");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("labels");

    // The support address comes from the build settings, so the expected text follows the
    // configured value instead of repeating it.
    QTest::newRow("about") << true << QStringLiteral("À propos de Kestrane")
                           << QStringList{QStringLiteral("Kestrane"), QStringLiteral("Kestrane - Version 2.2"),
                                          QStringLiteral("Éditeur : Tarvelis Créations"),
                                          QStringLiteral("Auteur : 14 FRS 128 / F4KQZ"),
                                          QStringLiteral("Support : ") + build::support_email(),
                                          QStringLiteral("Licence : logiciel destiné aux opérateurs PMR/DX et radioamateurs."),
                                          QStringLiteral("© Tarvelis Créations. Tous droits réservés."),
                                          QStringLiteral("Données : fond de carte Natural Earth (domaine public, via "
                                                         "world-atlas) ; départements © Victor Cazanave, svg-maps "
                                                         "(CC BY 4.0) ; lieux © GeoNames (CC BY 4.0) ; scripts des "
                                                         "pages : Leaflet (BSD), html2canvas (MIT).")};
    // Only title, version line and description (and the button).
    QTest::newRow("version") << false << QStringLiteral("Version logiciel")
                             << QStringList{QStringLiteral("Kestrane"), QStringLiteral("Version 2.2 • ") + AUTHOR_LINE,
                                            QStringLiteral("Logiciel de log PMR446 / FRS avec journal QSO, carte QSO, carte QSL "
                                                           "numérique, base d'indicatifs et DX Cluster PMR.")};
}

void TestInfoWindows::window_texts()
{
    QFETCH(bool, about);
    QFETCH(QString, title);
    QFETCH(QStringList, labels);

    // The windows are built without being run, so the test is not blocked. The local pointer
    // deletes the window before cleanup() destroys its parent, so it is not deleted twice.
    std::unique_ptr<QDialog> w(about ? make_about_window(parent_.get()) : make_version_window(parent_.get()));
    QCOMPARE(w->windowTitle(), title);
    QCOMPARE(label_texts(w.get()), labels);
    // One button in the whole window: a second one would lengthen the list and fail.
    QCOMPARE(button_texts(w.get()), QStringList{QStringLiteral("Fermer")});
    // Every line can be read in full.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(hidden_controls(w.get()), QStringList());
}

void TestInfoWindows::windows_are_modal_and_centred_data()
{
    QTest::addColumn<bool>("about");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("fixed");
    // Both windows open at a set size, but the user can resize the About window and not the
    // version window.
    QTest::newRow("about") << true << QSize(520, 360) << false;
    QTest::newRow("version") << false << QSize(600, 280) << true;
}

void TestInfoWindows::windows_are_modal_and_centred()
{
    QFETCH(bool, about);
    QFETCH(QSize, size);
    QFETCH(bool, fixed);

    ScriptedPrompter prompts;
    QSignalSpy probe_clicks(probe_, &QPushButton::clicked);
    // Read everything while the window is open, then close it with its own button; the
    // checks run once the call has returned.
    QWidget *seen = nullptr;
    QWidget *active_modal = nullptr;
    QWidget *seen_parent = nullptr;
    QRect geometry;
    bool locked = false;
    // Starts at -1 so that a script that did not run cannot pass for a window that let no click
    // through.
    qsizetype clicks_while_open = -1;
    on_next_modal([&](QWidget *w) {
        // Kept for comparing addresses. The window may be gone when the call returns, so the
        // checks below do not read anything through it.
        seen = w;
        active_modal = QApplication::activeModalWidget();
        seen_parent = w->parentWidget();
        geometry = w->geometry();
        locked = w->minimumSize() == w->maximumSize();
        click_probe();
        clicks_while_open = probe_clicks.size();
        // If the button is missing, the window is closed directly; otherwise the call below would
        // not return and the test would hang instead of failing.
        if (QPushButton *close = find_button(w, QStringLiteral("Fermer")))
            QTest::mouseClick(close, Qt::LeftButton);
        else
            w->close();
    });
    if (about)
        show_about_window(parent_.get());
    else
        show_version_info(parent_.get());

    QVERIFY(seen);
    QCOMPARE(active_modal, seen);
    QCOMPARE(seen_parent, parent_.get());
    QCOMPARE(geometry.size(), size);
    QCOMPARE(locked, fixed);
    const QPoint centre = parent_->frameGeometry().center();
    // The tolerance of a pixel covers whole-number rounding of the two centres, for instance when
    // one height is odd and the other even.
    QVERIFY2(qAbs(geometry.center().x() - centre.x()) <= 1 && qAbs(geometry.center().y() - centre.y()) <= 1,
             qPrintable(QStringLiteral("window centre %1,%2, parent centre %3,%4")
                            .arg(geometry.center().x()).arg(geometry.center().y()).arg(centre.x()).arg(centre.y())));
    // While it was open the parent took no input.
    QCOMPARE(clicks_while_open, 0);
    QVERIFY(prompts.shown.isEmpty());
    // "Fermer" closed it and nothing modal is left behind; the parent answers again.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    click_probe();
    // Exactly one click in all: the blocked one was discarded, not held back and delivered once
    // the window had closed.
    QCOMPARE(probe_clicks.size(), 1);
}

void TestInfoWindows::close_button_follows_the_text_data()
{
    QTest::addColumn<bool>("about");
    QTest::addColumn<int>("gap");
    // The lines stack from the top and the button comes right after the last one, with
    // only their own spacing between them; the room left over stays below the button.
    QTest::newRow("about: 3 px below the credits line") << true << 3;
    // The two spacings add up to a gap of 32 px.
    QTest::newRow("version: 14 px below the description, 18 px above the button") << false << 14 + 18;
}

void TestInfoWindows::close_button_follows_the_text()
{
    QFETCH(bool, about);
    QFETCH(int, gap);

    std::unique_ptr<QDialog> w(about ? make_about_window(parent_.get()) : make_version_window(parent_.get()));
    w->show();
    // The layout has placed the widgets by the time the window is exposed; positions read earlier
    // could be those from before it ran.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QList<QLabel *> labels = w->findChildren<QLabel *>();
    QVERIFY(!labels.isEmpty());
    const QPushButton *close = find_button(w.get(), QStringLiteral("Fermer"));
    QVERIFY(close);
    // bottom() is the last row inside a rectangle, hence the extra 1. With the label's bottom at
    // 99 and the button's top at 103, rows 100 to 102 are free: 103 - 99 - 1 = 3.
    QCOMPARE(close->geometry().top() - labels.last()->geometry().bottom() - 1, gap);
    // At least 18 rows stay free under the button, so it has not been pushed down to the window's
    // edge.
    QVERIFY(close->geometry().bottom() < w->height() - 18);
}

QTEST_MAIN(TestInfoWindows)
#include "tst_info_windows.moc"
