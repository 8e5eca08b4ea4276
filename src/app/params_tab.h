#pragma once
// The "Paramètres" tab: data folder, home position change, About.

#include <QWidget>

namespace kestrane {

class ParamsTab : public QWidget {
    Q_OBJECT
public:
    explicit ParamsTab(QWidget *parent = nullptr);

public slots:
    // Lets the user change the home position; emits home_position_changed when saved.
    void change_qra();

signals:
    void home_position_changed();
    void about_requested();
};

} // namespace kestrane
