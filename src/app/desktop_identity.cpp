#include "app/desktop_identity.h"

#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPixmap>
#include <future>
#include <optional>

namespace kestrane {

namespace {

// The icon of the pictures read on a worker thread; every question is answered by the
// ordinary icon made of them, on the window thread, once they are there.
class ReadAheadIconEngine : public QIconEngine {
public:
    ReadAheadIconEngine()
        : images_(std::async(std::launch::async, [] {
                      QList<QImage> images;
                      for (const int size : {48, 128, 256}) {
                          // Read as the PNG it is: left to guess, Qt loads every image plugin
                          // (and the libraries behind them) to ask each one first.
                          QImageReader reader(QStringLiteral(":/icons/kestrane-%1.png").arg(size), "png");
                          reader.setAutoDetectImageFormat(false);
                          images.append(reader.read());
                      }
                      return images;
                  }).share())
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override { return icon().availableSizes(mode, state); }
    QIconEngine *clone() const override { return new ReadAheadIconEngine(*this); }
    QString key() const override { return QStringLiteral("kestrane-read-ahead"); }
    bool isNull() override { return false; }

private:
    const QIcon &icon()
    {
        if (!icon_) {
            QIcon made;
            for (const QImage &image : images_.get())
                made.addPixmap(QPixmap::fromImage(image));
            icon_ = made;
        }
        return *icon_;
    }

    std::shared_future<QList<QImage>> images_;
    std::optional<QIcon> icon_;
};

} // namespace

QIcon application_icon()
{
    return QIcon(new ReadAheadIconEngine);
}

} // namespace kestrane
