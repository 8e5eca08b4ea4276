#pragma once
// A plain copy of the log form's fields, handed to the panels and cards that read the form
// (cluster panel, QSL card) so that they never reach into the form's widgets.

#include <QString>

namespace kestrane {

struct ContactForm {
    QString progressive, date, time;
    QString indicatif, prenom, nom, ville, departement, pays, locator;
    QString canal, frequence, signal_recu, pwr, mode;
    QString distance, azimut, expedition, notes;
};

} // namespace kestrane
