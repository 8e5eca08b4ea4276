#pragma once
// The cluster panel of the log tab: the spots of the last eight hours read from the spot
// service, newest first, each with a small flag; a refresh every 60 seconds while "Auto 60s"
// is ticked; the posting dialog, prefilled from the log form; a detail window on double-click.
//
// Reads never block the window. One read runs at a time: an automatic refresh asked while one
// runs is dropped, and one the user asked for waits for the running read and then runs.

#include "cluster/spot_dialogs.h"
#include "cluster/spot_format.h"
#include "core/contact.h"

#include <QGroupBox>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <functional>

class QCheckBox;
class QLabel;
#include <QNetworkReply>
class QPushButton;
class QTimer;
class QTreeWidget;

class QThread;

namespace kestrane {

class SpotClient;
struct SpotResult;

class ClusterPanel : public QGroupBox {
    Q_OBJECT
public:
    // Hands out a copy of the log form when the posting dialog opens.
    using FormProvider = std::function<Contact()>;

    // Builds the panel, starts one silent refresh and runs the first timer step.
    explicit ClusterPanel(FormProvider form, QWidget *parent = nullptr);
    ~ClusterPanel() override;

    QTreeWidget *cluster_tree() const { return cluster_tree_; }
    QLabel *cluster_count_label() const { return cluster_count_label_; }
    QCheckBox *cluster_auto_var() const { return cluster_auto_var_; }
    const QList<ClusterRow> &cluster_spots_cache() const { return cluster_spots_cache_; }
    QPushButton *btn_refresh() const { return btn_refresh_; }
    QPushButton *btn_post() const { return btn_post_; }
    // The next timer step; single-shot, re-armed by each step.
    QTimer *refresh_timer() const { return refresh_timer_; }
    // The posting dialog while it is open.
    SpotPostDialog *post_dialog() const { return post_dialog_; }

    // True while a read is under way.
    bool refresh_running() const { return read_ != nullptr; }
    // True while a refresh the user asked for waits for the running read.
    bool refresh_waiting() const { return loud_waiting_; }
    // How many reads have been started since the panel was built.
    int reads_started() const { return reads_started_; }

public slots:
    // Reloads the table. A silent refresh reports nothing; one that is not silent shows an
    // error box when it fails.
    void refresh_dx_cluster(bool silent = false);
    // One step of the timer: a silent refresh while "Auto 60s" is ticked, then the next step
    // once that read is over.
    void schedule_cluster_refresh();
    // Opens the posting dialog; a successful post is followed by a refresh that is not silent.
    void post_dx_spot();
    // Opens the detail window of the first selected spot; nothing without a selection.
    void show_cluster_detail();

signals:
    // A read is over and the table shows its outcome (emitted before any error box).
    void refresh_done(bool ok);


private:
    // Once the window is painted: the TLS library loaded on a thread of its own, then the first
    // read and the timer's first step.
    void load_tls_then_refresh();
    void start_refreshing();
    void start_read(bool silent);
    void finish_read(const SpotResult &result, bool silent);
    void arm_timer();
    const QIcon &flag_icon(const QString &code);

    FormProvider form_;
    SpotClient *client_ = nullptr;
    QThread *tls_loader_ = nullptr;

    QTreeWidget *cluster_tree_ = nullptr;
    QLabel *cluster_count_label_ = nullptr;
    QCheckBox *cluster_auto_var_ = nullptr;
    QPushButton *btn_refresh_ = nullptr;
    QPushButton *btn_post_ = nullptr;
    QList<ClusterRow> cluster_spots_cache_;
    QHash<QString, QIcon> flag_icons_;

    QTimer *refresh_timer_ = nullptr;
    QPointer<QNetworkReply> read_;
    QPointer<SpotPostDialog> post_dialog_;
    // A refresh the user asked for while a read ran.
    bool loud_waiting_ = false;
    // A timer step waits for the running read before it arms the next one.
    bool step_waiting_ = false;
    int reads_started_ = 0;
};

} // namespace kestrane
