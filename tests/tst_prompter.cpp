// The message boxes the user really sees: every text is shown literally, so a callsign or a
// name holding markup keeps its angle brackets and the text keeps its line breaks.

#include "scripted.h"
#include "widgets/prompter.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

class TestPrompter : public QObject {
    Q_OBJECT
private slots:
    void boxes_show_plain_text_data();
    void boxes_show_plain_text();
};

void TestPrompter::boxes_show_plain_text_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("information") << int(BoxKind::Information);
    QTest::newRow("warning") << int(BoxKind::Warning);
    QTest::newRow("error") << int(BoxKind::Error);
    QTest::newRow("yes/no question") << -1;
}

void TestPrompter::boxes_show_plain_text()
{
    QFETCH(int, kind);
    set_prompter(nullptr); // the real boxes
    const QString text = QStringLiteral("L'indicatif <b>14 FRS 128</b> existe déjà.\n\nPrénom : <i>Léa</i>  →  Zoé");
    auto seen = std::make_shared<QStringList>();
    auto format = std::make_shared<int>(-1);
    on_next_modal([seen, format](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            w->close();
            return;
        }
        *format = int(box->textFormat());
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            *seen << label->text() << QString::number(int(label->textFormat()));
        box->buttons().constFirst()->click();
    });
    if (kind < 0)
        ask_yes_no(nullptr, QStringLiteral("Mettre à jour la base indicatifs ?"), text);
    else
        prompter().show_box(nullptr, BoxKind(kind), QStringLiteral("Kestrane"), text);

    QCOMPARE(*format, int(Qt::PlainText));
    QCOMPARE(*seen, QStringList({text, QString::number(int(Qt::PlainText))}));
}

QTEST_MAIN(TestPrompter)
#include "tst_prompter.moc"
