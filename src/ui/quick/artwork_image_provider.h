#pragma once
// "image://artwork/<percent-encoded address>": pictures through the artwork cache, loaded without
// blocking the interface. "image://artwork/round/<radius>/<crop>/<address>" gives the picture
// with its corners rounded to the radius (in pixels), cropped to the requested size when crop is
// 1, so that a tile needs no mask of its own. The bytes come from the cache on the interface
// thread; decoding, scaling and rounding run on the artwork pool, and the decoded pictures are
// kept in memory up to a bound. A load whose picture is no longer wanted (its tile scrolled
// away) is cancelled: it decodes nothing and reports nothing.

#include <QImage>
#include <QPointer>
#include <QQuickAsyncImageProvider>
#include <memory>

namespace tavrin {

class ArtworkCache;

// What a picture is made into: its size, corners and cropping.
struct ArtworkShape {
    QSize size;        // the size asked for; invalid or empty: the picture's own
    int radius = 0;    // corner radius in pixels
    bool crop = false; // fill the size exactly, cutting what lies outside (centred)
};
// Decodes the bytes and shapes the picture: scaled down (never up) to fit or, when cropping,
// scaled to cover the size and cut to it; corners rounded. A null image when the bytes are no
// picture. Runs on any thread.
QImage shapeArtwork(const QByteArray& bytes, const ArtworkShape& shape);

class ArtworkImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr qint64 defaultDecodedBytes = 64ll * 1024 * 1024;

    // `cache` lives on the interface thread and outlives the engine.
    explicit ArtworkImageProvider(ArtworkCache* cache, qint64 maxDecodedBytes = defaultDecodedBytes);
    ~ArtworkImageProvider() override;
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // The decoded pictures kept in memory: how many, and their bytes (never above the bound).
    int decodedCount() const;
    qint64 decodedBytes() const;

    struct Decoded;

private:
    QPointer<ArtworkCache> _cache;
    std::shared_ptr<Decoded> _decoded;
};

} // namespace tavrin
