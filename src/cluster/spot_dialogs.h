#pragma once
// The two windows of the cluster panel: the posting dialog, prefilled from the log form, and
// the detail window of one spot.

#include "cluster/spot_format.h"
#include "core/contact.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLineEdit;
#include <QNetworkReply>
class QPushButton;

namespace kestrane {

class SpotClient;

// "Poster un spot DX PMR": a modal dialog of fixed size. "Publier sur le cluster" checks the
// spotter and the DX, then posts the spot; the dialog closes (accepted) once the service has
// taken it and stays open with everything typed when it has not. While the post runs its
// button stays disabled; closing the dialog then drops the request.
class SpotPostDialog : public QDialog {
    Q_OBJECT
public:
    // `form` is read once, now; `my_call` starts the spotter field. `client` must outlive
    // the dialog.
    SpotPostDialog(const Contact &form, const QString &my_call, SpotClient *client, QWidget *parent = nullptr);
    ~SpotPostDialog() override;

    QLineEdit *spotter_var() const { return spotter_var_; }
    QLineEdit *dx_var() const { return dx_var_; }
    QLineEdit *ville_var() const { return ville_var_; }
    QLineEdit *locator_var() const { return locator_var_; }
    QLineEdit *pays_var() const { return pays_var_; }
    QComboBox *canal_var() const { return canal_var_; }
    QLineEdit *freq_var() const { return freq_var_; }
    QComboBox *mode_var() const { return mode_var_; }
    QLineEdit *rx_var() const { return rx_var_; }
    QLineEdit *pwr_var() const { return pwr_var_; }
    QLineEdit *azimut_var() const { return azimut_var_; }
    QLineEdit *commentaire_var() const { return commentaire_var_; }
    QPushButton *btn_publish() const { return btn_publish_; }
    QPushButton *btn_cancel() const { return btn_cancel_; }

    // The dialog's fields as they stand.
    SpotDraft draft() const;
    // True while a post is under way.
    bool posting() const { return reply_ != nullptr; }

public slots:
    void publish();
    void reject() override;

private:
    void on_channel_chosen(int index);
    void on_mode_chosen(int index);

    SpotClient *client_ = nullptr;
    QPointer<QNetworkReply> reply_;

    QLineEdit *spotter_var_ = nullptr;
    QLineEdit *dx_var_ = nullptr;
    QLineEdit *ville_var_ = nullptr;
    QLineEdit *locator_var_ = nullptr;
    QLineEdit *pays_var_ = nullptr;
    QComboBox *canal_var_ = nullptr;
    QLineEdit *freq_var_ = nullptr;
    QComboBox *mode_var_ = nullptr;
    QLineEdit *rx_var_ = nullptr;
    QLineEdit *pwr_var_ = nullptr;
    QLineEdit *azimut_var_ = nullptr;
    QLineEdit *commentaire_var_ = nullptr;
    QPushButton *btn_publish_ = nullptr;
    QPushButton *btn_cancel_ = nullptr;
    // Items added to a list to show a value it lacks (the form's "DMR", a channel outside
    // the plan); they leave once the user picks an item of the list.
    int canal_extra_ = -1;
    int mode_extra_ = -1;
};

// "Détail du spot DX Cluster": the nine values of one spot, not modal, fixed size; several
// can be open at once and none follows later refreshes.
class SpotDetailWindow : public QDialog {
    Q_OBJECT
public:
    explicit SpotDetailWindow(const ClusterRow &row, QWidget *parent = nullptr);

    // The values shown, in order, for reading back.
    QStringList values() const;

private:
    QStringList values_;
};

} // namespace kestrane
