/*
 * Serves pictures to the QML engine asynchronously, shaped to the asked size, crop and corner
 * radius. A request is answered from the decoded pictures in memory, or else queued to the cache's
 * thread, where load() waits for the bytes and hands them to a pool job that decodes, shapes,
 * keeps and reports them. Response and work share a State, so either may end first. Cancelled and
 * failed loads are reported through finish as well, with an error text.
 */
#include "ui/quick/artwork_image_provider.h"

#include "core/work_pools.h"
#include "ui/artwork_cache.h"

#include <QBuffer>
#include <QCache>
#include <QImageReader>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QQuickTextureFactory>
#include <QRunnable>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace tavrin {

// Decoded pictures shared by the provider and its pool jobs, held by shared_ptr so a job may
// finish after the provider is gone. QCache drops the least recently used pictures once the total
// cost passes the bound.
struct ArtworkImageProvider::Decoded {
    explicit Decoded(qint64 maxBytes) { images.setMaxCost(qsizetype(maxBytes)); }
    mutable std::mutex mutex;
    QCache<QString, QImage> images; // cost: the picture's bytes

    std::optional<QImage> find(const QString& key)
    {
        std::lock_guard lock(mutex);
        // Copied while locked, because the cache owns the pointer and a later insert may delete
        // it; QImage copies share their pixels.
        if (const QImage* image = images.object(key))
            return *image;
        return std::nullopt;
    }
    void keep(const QString& key, const QImage& image)
    {
        std::lock_guard lock(mutex);
        // QCache takes ownership and replaces an entry of the same key. A picture larger than the
        // whole bound is deleted at once, while the caller's own copy stays usable.
        images.insert(key, new QImage(image), qsizetype(image.sizeInBytes()));
    }
};

namespace {

QImage rounded(QImage image, double radius)
{
    if (radius < 0.5 || image.isNull())
        return image;
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(out.rect()), radius, radius);
    p.setClipPath(path);
    p.drawImage(0, 0, image);
    p.end();
    return out;
}

} // namespace

// Shrinks while decoding but never enlarges: a smaller picture keeps its pixels and the view
// scales it up. With 1000x1500 asked at 200x200 and crop, s is max(0.2, 0.133) = 0.2, the picture
// is decoded at 200x300 and the middle 200x200 is cut from y = 50. Bytes that cannot be decoded
// give a null image.
QImage shapeArtwork(const QByteArray& bytes, const ArtworkShape& shape)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize own = reader.size();
    const QSize wanted = shape.size;
    const bool sized = wanted.isValid() && !wanted.isEmpty();
    QRect cut;   // the part of the decoded picture kept, when cropping
    double shown = 1; // how much the view scales the picture it gets
    if (sized && own.isValid() && !own.isEmpty()) {
        const double sx = double(wanted.width()) / own.width(), sy = double(wanted.height()) / own.height();
        const double s = shape.crop ? std::max(sx, sy) : std::min(sx, sy);
        // Sides are rounded up and at least 1, so a very thin picture never asks for a zero side.
        QSize decoded = own;
        if (s < 1) // decoded straight at the smaller size where the format allows it
            decoded = QSize(std::max(1, int(std::ceil(own.width() * s))), std::max(1, int(std::ceil(own.height() * s))));
        if (decoded != own)
            reader.setScaledSize(decoded);
        if (shape.crop) {
            // The part of the decoded picture with the asked size's proportions, centred.
            const double scale = std::min(1.0, s) / s; // asked pixels to decoded pixels
            // For a 100x150 picture asked at 200x200, s is 2 and nothing is shrunk, so scale is
            // 0.5 and the part is 100x100 from y = 25. shown becomes 2, and a radius of 12 is
            // drawn as 6 to look like 12 once scaled.
            const QSize part(std::min(decoded.width(), int(std::lround(wanted.width() * scale))),
                             std::min(decoded.height(), int(std::lround(wanted.height() * scale))));
            cut = QRect(QPoint((decoded.width() - part.width()) / 2, (decoded.height() - part.height()) / 2), part);
            shown = double(wanted.width()) / std::max(1, part.width());
        } else {
            shown = std::min(double(wanted.width()) / decoded.width(), double(wanted.height()) / decoded.height());
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // Intersected because copy() fills any area outside the picture with empty pixels.
    if (!cut.isNull() && cut != image.rect())
        image = image.copy(cut.intersected(image.rect()));
    // The radius as the view will show it once it scales the picture to the asked size.
    return rounded(std::move(image), shape.radius / std::max(shown, 1e-6));
}

namespace {

class ArtworkResponse : public QQuickImageResponse {
public:
    // Pool jobs hold this while the engine may already have deleted the response. The mutex guards
    // owner, image and error.
    struct State {
        std::mutex mutex;
        ArtworkResponse* owner = nullptr; // none once the engine dropped the response
        std::atomic_bool cancelled = false;
        std::shared_ptr<ArtworkCancel> cancel = std::make_shared<ArtworkCancel>(); // the cache's thread only
        QImage image;
        QString error;
    };

    ArtworkResponse() : _state(std::make_shared<State>()) { _state->owner = this; }
    ~ArtworkResponse() override
    {
        std::lock_guard lock(_state->mutex);
        _state->owner = nullptr;
    }

    // A picture already decoded: reported once the engine listens.
    void finishLater(QImage image)
    {
        _state->image = std::move(image);
        QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
    }

    const std::shared_ptr<State>& state() const { return _state; }

    QQuickTextureFactory* textureFactory() const override
    {
        std::lock_guard lock(_state->mutex);
        return QQuickTextureFactory::textureFactoryForImage(_state->image);
    }
    QString errorString() const override
    {
        std::lock_guard lock(_state->mutex);
        return _state->error;
    }
    // Called from the engine's loader thread: the cache hears of it on its own.
    void cancel() override
    {
        // load() and the pool job test this flag between their steps; the wait inside the cache is
        // ended separately on its thread.
        _state->cancelled = true;
        _cancelOnCacheThread();
    }

    // From any thread.
    static void finish(const std::shared_ptr<State>& state, QImage image, QString error)
    {
        // Held across the signal: the destructor needs the same mutex to clear owner, so the
        // response cannot be deleted while it emits.
        std::lock_guard lock(state->mutex);
        state->image = std::move(image);
        state->error = std::move(error);
        if (state->owner)
            Q_EMIT state->owner->finished();
    }

    QPointer<ArtworkCache> cache;

private:
    void _cancelOnCacheThread()
    {
        if (!cache)
            return;
        auto state = _state;
        QMetaObject::invokeMethod(cache.data(), [state] { state->cancel->cancel(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<State> _state;
};

// The address and shape of an id ("<address>" or "round/<radius>/<crop>/<address>").
std::pair<QString, ArtworkShape> parseId(const QString& id, const QSize& requestedSize)
{
    ArtworkShape shape;
    shape.size = requestedSize;
    QString encoded = id;
    if (id.startsWith(QLatin1String("round/"))) {
        // "round/12/1/a%2Fb" gives radius 12, crop on and the address "a/b". Unencoded slashes in
        // the address are joined back, and an id with fewer than four parts is taken whole as an
        // address. A radius that is no number counts as 0.
        const QStringList parts = id.split(QLatin1Char('/'));
        if (parts.size() >= 4) {
            shape.radius = std::clamp(parts[1].toInt(), 0, 1000);
            shape.crop = parts[2] == QLatin1String("1");
            encoded = parts.mid(3).join(QLatin1Char('/'));
        }
    }
    return {QUrl::fromPercentEncoding(encoded.toLatin1()), shape};
}

// Parameters are taken by value so they live on in the coroutine after the queued call that
// started it has returned.
QCoro::Task<void> load(QPointer<ArtworkCache> cache, QString url, ArtworkShape shape, QString key,
                       std::shared_ptr<ArtworkResponse::State> state, std::shared_ptr<ArtworkImageProvider::Decoded> decoded)
{
    if (state->cancelled || !cache) {
        ArtworkResponse::finish(state, {}, QStringLiteral("cancelled"));
        co_return;
    }
    Result<QByteArray> bytes = co_await cache->load(url, state->cancel);
    if (state->cancelled) {
        ArtworkResponse::finish(state, {}, QStringLiteral("cancelled"));
        co_return;
    }
    if (bytes.isErr()) {
        ArtworkResponse::finish(state, {}, bytes.failure().message);
        co_return;
    }
    // Decoded off this thread: a poster takes milliseconds, a fast scroll asks for dozens.
    artworkPool().start([data = bytes.value(), shape, key, state, decoded] {
        runBelowInterface();
        // Asked again because the job may have waited in the pool.
        if (state->cancelled) {
            ArtworkResponse::finish(state, {}, QStringLiteral("cancelled"));
            return;
        }
        QImage image = shapeArtwork(data, shape);
        if (image.isNull()) {
            ArtworkResponse::finish(state, {}, QStringLiteral("not a picture"));
            return;
        }
        decoded->keep(key, image);
        ArtworkResponse::finish(state, std::move(image), {});
    });
}

} // namespace

ArtworkImageProvider::ArtworkImageProvider(ArtworkCache* cache, qint64 maxDecodedBytes)
    : _cache(cache), _decoded(std::make_shared<Decoded>(maxDecodedBytes))
{
}

ArtworkImageProvider::~ArtworkImageProvider() = default;

int ArtworkImageProvider::decodedCount() const
{
    std::lock_guard lock(_decoded->mutex);
    return int(_decoded->images.count());
}

qint64 ArtworkImageProvider::decodedBytes() const
{
    std::lock_guard lock(_decoded->mutex);
    return qint64(_decoded->images.totalCost());
}

QQuickImageResponse* ArtworkImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    auto* response = new ArtworkResponse;
    response->cache = _cache;
    // The id carries radius and crop, so each shape and size of a picture is kept under its own
    // key.
    const QString key = id + QLatin1Char('@') + QString::number(requestedSize.width()) + QLatin1Char('x')
        + QString::number(requestedSize.height());
    if (std::optional<QImage> image = _decoded->find(key)) {
        response->finishLater(std::move(*image));
        return response;
    }
    auto [url, shape] = parseId(id, requestedSize);
    // The cache lives on the interface thread; the provider may be asked from a loader thread.
    QPointer<ArtworkCache> cache = _cache;
    // The queued call holds the state, not the response, which the engine may have deleted by
    // then.
    auto state = response->state();
    auto decoded = _decoded;
    // With the cache gone the call goes to the application object, and load() still answers
    // "cancelled", so the engine is not left waiting.
    QMetaObject::invokeMethod(
        cache ? static_cast<QObject*>(cache.data()) : QCoreApplication::instance(),
        [cache, url = url, shape = shape, key, state, decoded] { load(cache, url, shape, key, state, decoded); },
        Qt::QueuedConnection);
    return response;
}

} // namespace tavrin
