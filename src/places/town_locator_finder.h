#pragma once
// The "Trouver locator" button of the home-position dialog and of the directory entry editor:
// the built-in town tables and French places first, then, for a town they lack, the online
// service, waited for on the event loop so the dialog keeps answering. When nothing comes,
// the warning says why: town unknown, no network, or a service that does not answer.

#include <QObject>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

namespace kestrane {

class Geocoder;

class TownLocatorFinder : public QObject {
    Q_OBJECT
public:
    // `manual` is the dialog's own request to type the locator ("Saisis le locator
    // manuellement.").
    TownLocatorFinder(QWidget *dialog, QPushButton *button, QLineEdit *locator, const QString &manual);

    // Looks the town up; the locator field receives what is found.
    void find(const QString &ville, const QString &departement = {});
    bool busy() const;

private:
    void finished(const QString &locator);

    QWidget *dialog_;
    QPushButton *button_;
    QLineEdit *locator_;
    QString manual_;
    Geocoder *geocoder_;
};

} // namespace kestrane
