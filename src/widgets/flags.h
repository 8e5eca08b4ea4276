#pragma once
// Small flag images (22 x 14 by default), one per country code, drawn once and shared by
// every widget that shows a flag.

#include <QImage>
#include <QMap>
#include <QString>

namespace kestrane {

// A new flag image for `code` (any letter case; an unknown or empty code draws WORLD),
// framed with a one-pixel #777777 border. A null image when w or h is not positive.
QImage make_flag_image(const QString &code, int w = 22, int h = 14);

// Draws the sixteen shared images once; later calls do nothing.
void init_flag_images();

// The shared images by code (built on first use).
const QMap<QString, QImage> &flag_images();

// The shared image for a code or a country text, falling back to the callsign's division
// when the country is not recognised, and to WORLD.
const QImage &get_flag_image(const QString &country = {}, const QString &callsign = {});

} // namespace kestrane
