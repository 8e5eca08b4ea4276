#pragma once
// The "Log DX" tab: quick entry form, log table, and (later) the cluster panel.

#include "storage/database.h"

#include <QWidget>

namespace kestrane {

class LogTab : public QWidget {
    Q_OBJECT
public:
    explicit LogTab(QWidget *parent = nullptr);

public slots:
    // Distance and azimuth from the home locator to the form's locator.
    void calc_dist_az();
    // The directory entry `saved` was edited in the directory tab: when it is the callsign in
    // the form, the form takes over its details.
    void apply_directory_edit(const kestrane::IndicatifValues &saved);

signals:
    // The directory was changed from this tab; the directory table should reload.
    void directory_changed();
    // A contact was saved; statistics should follow.
    void log_changed();
    // The "Version" button.
    void version_requested();
};

} // namespace kestrane
