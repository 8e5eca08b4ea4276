/*
 * Shows the service's spots in a table and keeps them fresh through a chain of asynchronous reads.
 * Construction starts no read: after the first paint a worker thread loads the TLS library, then
 * start_refreshing begins. Each read ends in finish_read, which updates the table and its parallel
 * cache, arms the single-shot timer if a step was waiting for it, and runs a refresh the user
 * asked for meanwhile. read_ is the gate: while it is set no second read starts. Apart from the
 * TLS load everything runs on the window's thread, so the flags need no lock.
 */
#include "cluster/cluster_panel.h"

#include "widgets/row_clicks.h"

#include "cluster/spot_client.h"
#include "cluster/spot_dialogs.h"
#include "core/build_settings.h"
#include "storage/files/config.h"
#include "widgets/flags.h"
#include "widgets/prompter.h"
#include "widgets/window_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSslSocket>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrane {

namespace {

const QString TITLE_CLUSTER = QStringLiteral("DX Cluster PMR");

// One table column: its UTF-8 heading and starting width in pixels. The order of COLUMNS must
// match the list of strings finish_read builds for each row, or texts land under the wrong
// heading.
struct Column {
    const char *heading;
    int width;
};
// The flag column, then date, heure, spotter, dx, ch, mode, rx and commentaire.
constexpr Column COLUMNS[] = {
    {"Pays", 42}, {"Date", 86}, {"Heure", 58}, {"Spotter", 88}, {"DX", 120},
    {"CH", 42},   {"Mode", 55}, {"RX", 42},    {"Commentaire", 210},
};
constexpr int COLUMN_COUNT = int(std::size(COLUMNS));
constexpr int FLAG_COLUMN = 0;
// The last column, index 8 with the nine entries above; finish_read centres the columns before it
// and left-aligns this one.
constexpr int COMMENT_COLUMN = COLUMN_COUNT - 1;

// The flag sits in the middle of its cell.
class CentredIconDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws in two passes: the style paints an empty cell, then the icon is painted over it. The
    // icon and its size are saved first, because the option is stripped before the style sees it.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QIcon icon = opt.icon;
        const QSize size = opt.decorationSize;
        // The cell's background and selection as the style draws them, without the icon.
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        opt.text.clear();
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(opt.rect.center());
        icon.paint(painter, target);
    }
};

// Eight rows high with its headings, before the panel gives it more room.
class SpotTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

    QSize sizeHint() const override
    {
        QSize s = QTreeWidget::sizeHint();
        // A row is the font height plus 6, but at least 18 pixels: a height of 15 gives 21, so
        // eight rows take 168.
        const int row = std::max(fontMetrics().height() + 6, 18);
        s.setHeight(header()->sizeHint().height() + 8 * row + 2 * frameWidth()
                    + horizontalScrollBar()->sizeHint().height());
        return s;
    }
};

} // namespace

// Builds the widgets and connections only. The client is created first as a child of the panel,
// and the form provider may be empty, which post_dx_spot allows for.
ClusterPanel::ClusterPanel(FormProvider form, QWidget *parent)
    : QGroupBox(QStringLiteral("DX Cluster Kestrane"), parent), form_(std::move(form)), client_(new SpotClient(this))
{
    setObjectName(QStringLiteral("cluster_panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);

    auto *header_line = new QHBoxLayout;
    header_line->setContentsMargins(0, 0, 0, 0);
    header_line->addWidget(styled_label(QStringLiteral("Spots actifs"), 9, true));
    header_line->addStretch(1);
    cluster_count_label_ = plain_label(QStringLiteral("0 spots"));
    cluster_count_label_->setObjectName(QStringLiteral("cluster_count_label"));
    set_text_colour(cluster_count_label_, QStringLiteral("#003b66"));
    header_line->addWidget(cluster_count_label_);
    column->addLayout(header_line);

    cluster_tree_ = new SpotTree;
    cluster_tree_->setObjectName(QStringLiteral("cluster_tree"));
    cluster_tree_->setColumnCount(COLUMN_COUNT);
    QStringList headings;
    for (const Column &c : COLUMNS)
        headings << QString::fromUtf8(c.heading);
    cluster_tree_->setHeaderLabels(headings);
    cluster_tree_->setRootIsDecorated(false);
    cluster_tree_->setItemsExpandable(false);
    cluster_tree_->setUniformRowHeights(true);
    cluster_tree_->setIconSize(QSize(22, 14));
    cluster_tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cluster_tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    cluster_tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cluster_tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cluster_tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cluster_tree_->setItemDelegateForColumn(FLAG_COLUMN, new CentredIconDelegate(cluster_tree_));
    QHeaderView *header = cluster_tree_->header();
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(30);
    // The comment column takes the width left over, so its 210 is only a starting value.
    header->setStretchLastSection(true);
    for (int c = 0; c < COLUMN_COUNT; ++c)
        cluster_tree_->setColumnWidth(c, COLUMNS[c].width);
    open_selected_on_double_click(cluster_tree_, [this] { show_cluster_detail(); });
    column->addSpacing(4);
    column->addWidget(cluster_tree_, 1);
    column->addSpacing(4);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    btn_refresh_ = plain_button(QStringLiteral("Rafraîchir"));
    btn_refresh_->setObjectName(QStringLiteral("btn_refresh"));
    btn_post_ = plain_button(QStringLiteral("Poster spot DX"));
    btn_post_->setObjectName(QStringLiteral("btn_post"));
    cluster_auto_var_ = new QCheckBox(QStringLiteral("Auto 60s"));
    cluster_auto_var_->setObjectName(QStringLiteral("cluster_auto_var"));
    // Nothing is connected to the box; schedule_cluster_refresh reads its state at each step.
    cluster_auto_var_->setChecked(true);
    buttons->addWidget(btn_refresh_);
    buttons->addWidget(btn_post_);
    buttons->addSpacing(6);
    buttons->addWidget(cluster_auto_var_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto *hint = new QLabel(QStringLiteral("Double-clic = détail du spot"));
    hint->setObjectName(QStringLiteral("cluster_hint"));
    set_text_colour(hint, QStringLiteral("#555"));
    hint->setContentsMargins(0, 4, 0, 0);
    column->addWidget(hint, 0, Qt::AlignLeft);

    // A click asks for the loud form: a failure opens an error box, and a click during a running
    // read is remembered instead of dropped.
    connect(btn_refresh_, &QPushButton::clicked, this, [this] { refresh_dx_cluster(false); });
    connect(btn_post_, &QPushButton::clicked, this, &ClusterPanel::post_dx_spot);

    refresh_timer_ = new QTimer(this);
    refresh_timer_->setObjectName(QStringLiteral("cluster_refresh_timer"));
    // Single-shot, so the interval counts from the end of a read and a slow service cannot make
    // steps pile up.
    refresh_timer_->setSingleShot(true);
    connect(refresh_timer_, &QTimer::timeout, this, &ClusterPanel::schedule_cluster_refresh);

    // The first read, and the timer's first step, go once the window is painted: the first
    // screen has no spot to show yet. The library behind the service's HTTPS (about 10 ms and
    // 4 MB to load) is loaded first on a worker, and the read starts on the window's thread
    // once it is there.
    after_first_paint(window(), [panel = QPointer<ClusterPanel>(this)] {
        // The panel may be gone by the time the window is painted, hence the guarded pointer.
        if (panel)
            panel->load_tls_then_refresh();
    });
}

void ClusterPanel::load_tls_then_refresh()
{
    // The call is made only for its side effect, loading the TLS library; its answer is not used.
    tls_loader_ = QThread::create([] { QSslSocket::supportsSsl(); });
    connect(tls_loader_, &QThread::finished, this, [this] {
        tls_loader_->wait(); // finished is said just before the thread ends
        delete tls_loader_;
        tls_loader_ = nullptr;
        start_refreshing();
    });
    tls_loader_->start();
}

// With the box ticked, the step's own silent refresh finds the first read running and is dropped,
// so one read starts and the timer waits for its end. With the box unticked the first read still
// runs, and the timer is armed at once.
void ClusterPanel::start_refreshing()
{
    refresh_dx_cluster(true);
    schedule_cluster_refresh();
}

ClusterPanel::~ClusterPanel()
{
    // Destroying a QThread that still runs aborts the program, so a load under way is waited for.
    if (tls_loader_) {
        tls_loader_->wait();
        delete tls_loader_;
    }
    // The client drops its requests without calling back; the dialogs go with the panel.
    delete post_dialog_;
    // Deleted here rather than left to the QObject base, whose turn comes after the panel's
    // members are destroyed; the callbacks of pending reads capture this panel. The posting dialog
    // was handed this client, so it goes first.
    delete client_;
    client_ = nullptr;
}

// Builds the icon on the first request for a code and reuses it for later rows. The reference
// points into the hash and may dangle after another insertion, so use it at once, as finish_read
// does.
const QIcon &ClusterPanel::flag_icon(const QString &code)
{
    auto it = flag_icons_.find(code);
    if (it == flag_icons_.end())
        it = flag_icons_.insert(code, QIcon(QPixmap::fromImage(get_flag_image(code))));
    return it.value();
}

void ClusterPanel::refresh_dx_cluster(bool silent)
{
    if (read_) {
        // The flag holds one request, not a count: three clicks during a read lead to one more
        // read. The running read keeps its own silence, and the later one reports its failure.
        if (!silent)
            loud_waiting_ = true;
        return;
    }
    start_read(silent);
}

void ClusterPanel::start_read(bool silent)
{
    ++reads_started_;
    read_ = client_->supabase_get_spots(SPOTS_READ_LIMIT, [this, silent](const SpotResult &result) {
        // Cleared before finish_read, so that a refresh started from there, or from a slot of
        // refresh_done, passes the gate.
        read_ = nullptr;
        finish_read(result, silent);
    });
}

void ClusterPanel::finish_read(const SpotResult &result, bool silent)
{
    QString failure = result.error;
    // A failed request leaves the previous rows and cache in place and changes only the label. An
    // answer that arrived replaces them, even if it proves unusable.
    if (result.ok) {
        cluster_spots_cache_.clear();
        cluster_tree_->clear();
        if (!result.value.is_array()) {
            failure = QStringLiteral("Réponse inattendue du service : la réponse n'est pas une liste de spots (%1).")
                          .arg(QString::fromLatin1(result.value.type_name()));
        } else {
            QList<QTreeWidgetItem *> items;
            try {
                for (const SpotJson &spot : result.value) {
                    const ClusterRow row = cluster_row_from_spot(spot);
                    // Row and item are appended together, after the conversion that may throw, so
                    // cache index and table index stay equal; show_cluster_detail relies on that.
                    cluster_spots_cache_.append(row);
                    auto *item = new QTreeWidgetItem(QStringList{QString(), row.date, row.heure, row.spotter, row.dx,
                                                                 row.canal, row.mode, row.rx, row.commentaire});
                    item->setIcon(FLAG_COLUMN, flag_icon(row.flag));
                    for (int c = 0; c < COMMENT_COLUMN; ++c)
                        item->setTextAlignment(c, Qt::AlignCenter);
                    item->setTextAlignment(COMMENT_COLUMN, Qt::AlignLeft | Qt::AlignVCenter);
                    items.append(item);
                }
            } catch (const SpotError &e) {
                // The rows built before the bad element stay.
                failure = e.description();
            }
            // Placed after the catch so that rows converted before a bad element are shown too.
            cluster_tree_->addTopLevelItems(items);
        }
    }
    if (failure.isEmpty())
        cluster_count_label_->setText(QStringLiteral("%1 spots").arg(cluster_spots_cache_.size()));
    else
        cluster_count_label_->setText(QStringLiteral("Erreur connexion"));

    // The bookkeeping is done before any box, whose own event loop may start other reads.
    if (step_waiting_) {
        step_waiting_ = false;
        arm_timer();
    }
    // Taken into a local and reset now, since the error box below runs an event loop in which a
    // new click may set the flag again.
    const bool run_waiting = loud_waiting_;
    loud_waiting_ = false;
    emit refresh_done(failure.isEmpty());

    // The panel can be destroyed while the box is open; without this check the waiting refresh
    // would run on a dead object.
    QPointer<ClusterPanel> alive(this);
    if (!failure.isEmpty() && !silent)
        show_error(this, TITLE_CLUSTER, QStringLiteral("Impossible de lire le cluster.\n\n%1").arg(failure));
    if (alive && run_waiting)
        refresh_dx_cluster(false);
}

// With the box unticked the step reads nothing but still arms the timer, so ticking it again takes
// effect at the next step without any other trigger.
void ClusterPanel::schedule_cluster_refresh()
{
    if (cluster_auto_var_->isChecked()) {
        refresh_dx_cluster(true);
        if (read_) {
            // The next step is armed once this read (or the one that was running) is over.
            step_waiting_ = true;
            return;
        }
    }
    arm_timer();
}

void ClusterPanel::arm_timer()
{
    refresh_timer_->start(build::cluster_refresh_ms());
}

void ClusterPanel::post_dx_spot()
{
    // One posting dialog at a time: a second request brings the open one forward. The guarded
    // pointer becomes null once the closed dialog deletes itself, which lets the next request
    // create a new one.
    if (post_dialog_) {
        post_dialog_->raise();
        post_dialog_->activateWindow();
        return;
    }
    // Without a provider the dialog starts from a blank contact. Form and call sign are read at
    // each opening, so later changes are picked up.
    const Contact form = form_ ? form_() : Contact{};
    auto *dialog = new SpotPostDialog(form, config_text(APP_CONFIG, "my_call"), client_, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    post_dialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this](int outcome) {
        if (outcome == QDialog::Accepted)
            refresh_dx_cluster(false);
    });
    // Modal for the whole program, as long as it is open; the panel goes on refreshing.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

void ClusterPanel::show_cluster_detail()
{
    int first = -1;
    // The selection's order is not the table's, so the smallest index wins: with rows 5 and 2
    // selected, row 2 opens.
    for (QTreeWidgetItem *item : cluster_tree_->selectedItems()) {
        const int index = cluster_tree_->indexOfTopLevelItem(item);
        if (index >= 0 && (first < 0 || index < first))
            first = index;
    }
    if (first < 0)
        return;
    const ClusterRow row = first < cluster_spots_cache_.size() ? cluster_spots_cache_.at(first) : ClusterRow{};
    auto *detail = new SpotDetailWindow(row, window());
    detail->show();
}

} // namespace kestrane
