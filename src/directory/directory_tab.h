#pragma once
// The "Indicatifs" tab: search, add and edit directory entries.

#include "storage/database.h"

#include <QWidget>

namespace kestrane {

class DirectoryTab : public QWidget {
    Q_OBJECT
public:
    explicit DirectoryTab(QWidget *parent = nullptr);

public slots:
    void refresh_indicatifs();

signals:
    // An existing entry was edited and saved under `saved.indicatif`.
    void entry_edited(const kestrane::IndicatifValues &saved);
};

} // namespace kestrane
