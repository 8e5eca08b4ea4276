/*
 * Fills a locator field from a town name, trying city_locator first and the online search only
 * when that yields nothing. find() either settles the request at once or disables the button and
 * hands over to the Geocoder, whose finished signal brings control back to finished(). The dialog
 * owns this object, which in turn owns its Geocoder.
 */
#include "places/town_locator_finder.h"

#include "core/locator.h"
#include "places/geocoding.h"
#include "widgets/prompter.h"

#include <QLineEdit>
#include <QPushButton>

namespace kestrane {

TownLocatorFinder::TownLocatorFinder(QWidget *dialog, QPushButton *button, QLineEdit *locator, const QString &manual)
    : QObject(dialog), dialog_(dialog), button_(button), locator_(locator), manual_(manual),
      geocoder_(new Geocoder(this))
{
    connect(geocoder_, &Geocoder::finished, this, &TownLocatorFinder::finished);
}

bool TownLocatorFinder::busy() const
{
    return geocoder_->busy();
}

void TownLocatorFinder::find(const QString &ville, const QString &departement)
{
    if (busy())
        return;
    // Tested before the blank-town check; a hit here fills the field without starting the
    // Geocoder.
    if (const QString loc = city_locator(ville, departement); !loc.isEmpty()) {
        locator_->setText(loc.toUpper());
        return;
    }
    if (ville.trimmed().isEmpty()) {
        show_warning(dialog_, QStringLiteral("Locator"), QStringLiteral("Ville non trouvée. ") + manual_);
        return;
    }
    // One search at a time; the rest of the dialog stays usable meanwhile.
    button_->setEnabled(false);
    geocoder_->locator_from_city_online(ville, departement);
}

void TownLocatorFinder::finished(const QString &locator)
{
    button_->setEnabled(true);
    if (!locator.isEmpty()) {
        locator_->setText(locator.toUpper());
        return;
    }
    // An empty reason is worded as an unknown town; any other text is quoted in the second
    // warning.
    const QString reason = geocoding_failure_reason(geocoder_->outcome());
    if (reason.isEmpty()) {
        show_warning(dialog_, QStringLiteral("Locator"), QStringLiteral("Ville non trouvée. ") + manual_);
        return;
    }
    show_warning(dialog_, QStringLiteral("Locator"),
                 QStringLiteral("Ville absente de la liste intégrée et recherche en ligne impossible : %1. ")
                         .arg(reason) +
                     manual_);
}

} // namespace kestrane
