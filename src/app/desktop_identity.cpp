/*
 * Provides the application icon without making the window thread wait for its pictures at
 * creation. ReadAheadIconEngine starts decoding in its constructor, and the first paint, pixmap or
 * size request goes through icon(), which builds an ordinary QIcon and keeps it for later
 * requests. The worker produces QImage objects because those may be made on any thread, while the
 * conversion to QPixmap is left to the window thread.
 */
#include "app/desktop_identity.h"

#include "widgets/window_util.h"

#include <QIconEngine>
#include <QImage>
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
                      for (const int size : {48, 128, 256})
                          images.append(read_png(QStringLiteral(":/icons/kestrane-%1.png").arg(size)));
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
    // Answered without calling icon(), which would block until the pictures are decoded.
    bool isNull() override { return false; }

private:
    const QIcon &icon()
    {
        // Runs once per engine; get() waits here if decoding is not finished yet.
        if (!icon_) {
            QIcon made;
            for (const QImage &image : images_.get())
                made.addPixmap(QPixmap::fromImage(image));
            icon_ = made;
        }
        return *icon_;
    }

    // A shared future because clone() copies the engine: a plain std::future cannot be copied, and
    // each copy must be able to call get().
    std::shared_future<QList<QImage>> images_;
    std::optional<QIcon> icon_;
};

} // namespace

QIcon application_icon()
{
    // QIcon takes ownership of the engine and deletes it.
    return QIcon(new ReadAheadIconEngine);
}

} // namespace kestrane
