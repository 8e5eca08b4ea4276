#pragma once
// The directory entry editor, used to add a callsign and to edit an entry. It only collects
// and tidies the seven values; the caller saves them with save_indicatif_to_db.

#include "storage/db/connection.h"
#include "storage/directory/directory_entries.h"

#include <QDialog>
#include <optional>

class QLineEdit;
class QPushButton;

namespace kestrane {

class TownLocatorFinder;

class AddIndicatifDialog : public QDialog {
    Q_OBJECT
public:
    AddIndicatifDialog(QWidget *parent, const QString &indicatif = {}, const QString &prenom = {},
                       const QString &nom = {}, const QString &ville = {}, const QString &departement = {},
                       const QString &pays = QStringLiteral("France"), const QString &locator = {},
                       bool edit_mode = false);

    // Empty until "Enregistrer dans la base" succeeds.
    const std::optional<IndicatifValues> &answer() const { return answer_; }

    QLineEdit *ind_edit() const { return ind_var_; }
    QLineEdit *prenom_edit() const { return prenom_var_; }
    QLineEdit *nom_edit() const { return nom_var_; }
    QLineEdit *ville_edit() const { return ville_var_; }
    QLineEdit *dept_edit() const { return dept_var_; }
    QLineEdit *pays_edit() const { return pays_var_; }
    QLineEdit *loc_edit() const { return loc_var_; }
    QPushButton *save_button() const { return save_btn_; }

public slots:
    void find_locator();
    void validate();

protected:
    // Shows the editor where the window system places new windows, not over its parent.
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *ind_var_ = nullptr;
    QLineEdit *prenom_var_ = nullptr;
    QLineEdit *nom_var_ = nullptr;
    QLineEdit *ville_var_ = nullptr;
    QLineEdit *dept_var_ = nullptr;
    QLineEdit *pays_var_ = nullptr;
    QLineEdit *loc_var_ = nullptr;
    QPushButton *save_btn_ = nullptr;
    TownLocatorFinder *finder_ = nullptr;
    std::optional<IndicatifValues> answer_;
};

} // namespace kestrane
