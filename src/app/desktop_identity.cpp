#include "app/desktop_identity.h"

#include <QPixmap>

namespace kestrane {

QList<QImage> application_icon_images()
{
    QList<QImage> images;
    for (const int size : {48, 128, 256})
        images.append(QImage(QStringLiteral(":/icons/kestrane-%1.png").arg(size)));
    return images;
}

QIcon application_icon(const QList<QImage> &images)
{
    QIcon icon;
    for (const QImage &image : images)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

} // namespace kestrane
