#pragma once
// The first-run dialogs: data folder, operator identity, home position (also reused to change
// the home position later). Each is modal; after exec() the caller reads answer(), which is
// empty when the dialog was closed without one.

#include "storage/files/config.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QKeyEvent;
class QLineEdit;

namespace kestrane {

class TownLocatorFinder;

class SetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit SetupDialog(QWidget *parent = nullptr);
    const std::optional<QString> &answer() const { return answer_; }
    QLineEdit *folder_edit() const { return folder_var_; }

public slots:
    void browse();
    void ok();
    void use_default();

protected:
    // Escape does nothing: the dialog has no cancel.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *folder_var_ = nullptr;
    std::optional<QString> answer_;
};

class ProfileDialog : public QDialog {
    Q_OBJECT
public:
    ProfileDialog(QWidget *parent, const Settings &cfg);
    // Keys my_call, prenom, email, in this order.
    const std::optional<Settings> &answer() const { return answer_; }
    QLineEdit *call_edit() const { return call_var_; }
    QLineEdit *prenom_edit() const { return prenom_var_; }
    QLineEdit *email_edit() const { return email_var_; }

public slots:
    void ok();

protected:
    // Escape does nothing: the dialog has no cancel.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *call_var_ = nullptr;
    QLineEdit *prenom_var_ = nullptr;
    QLineEdit *email_var_ = nullptr;
    std::optional<Settings> answer_;
};

class QRADialog : public QDialog {
    Q_OBJECT
public:
    QRADialog(QWidget *parent, const Settings &cfg);
    // Keys qra_mode, qra_city, qra_locator, my_call, in this order.
    const std::optional<Settings> &answer() const { return answer_; }
    QComboBox *mode_combo() const { return mode_; }
    QLineEdit *city_edit() const { return city_; }
    QLineEdit *locator_edit() const { return loc_; }
    QLineEdit *call_edit() const { return my_call_; }

public slots:
    void find();
    void ok();
    void skip();

private:
    QComboBox *mode_ = nullptr;
    QLineEdit *city_ = nullptr;
    QLineEdit *loc_ = nullptr;
    QLineEdit *my_call_ = nullptr;
    TownLocatorFinder *finder_ = nullptr;
    std::optional<Settings> answer_;
};

} // namespace kestrane
