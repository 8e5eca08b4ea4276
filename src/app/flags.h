#pragma once
// The sixteen 22 x 14 country flags, drawn once and shared by every view that shows one.

#include <QImage>
#include <QMap>
#include <QString>

namespace kestrane {

QImage make_flag_image(const QString &code, int w = 22, int h = 14);
void init_flag_images();
const QMap<QString, QImage> &flag_images();
const QImage &get_flag_image(const QString &country = {}, const QString &callsign = {});

} // namespace kestrane
