#pragma once
// The "QSL" tab: makes a QSL card page from the contact standing in the log form, writes it
// into the data folder's QSL folder, opens it in the browser and reports its path.

#include "core/contact.h"

#include <QString>
#include <QWidget>
#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace kestrane {

class QslTab : public QWidget {
    Q_OBJECT
public:
    explicit QslTab(QWidget *parent = nullptr);

    // Where the card reads the log form from (a copy of its fields at the moment of the request).
    void set_form_source(std::function<Contact()> source) { form_source_ = std::move(source); }

    QPushButton *create_button() const { return create_button_; }
    QPlainTextEdit *qsl_text() const { return qsl_text_; }
    // The page written by the last successful request; empty before.
    QString last_page() const { return last_page_; }

public slots:
    // Makes the card of the form's current contact.
    void create_qsl();
    // Makes the card of `form`.
    void create_qsl_from(const kestrane::Contact &form);

private:
    void build_qsl();

    std::function<Contact()> form_source_;
    QPushButton *create_button_ = nullptr;
    QPlainTextEdit *qsl_text_ = nullptr;
    QString last_page_;
};

} // namespace kestrane
