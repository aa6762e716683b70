#include "ui/quick/artwork_image_provider.h"

#include "ui/artwork_cache.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QMetaObject>
#include <QQuickTextureFactory>
#include <QUrl>
#include <atomic>
#include <memory>

namespace tavrin {
namespace {

class ArtworkResponse : public QQuickImageResponse {
public:
    ArtworkResponse(QPointer<ArtworkCache> cache, QString url, QSize requestedSize)
        : _state(std::make_shared<State>()), _cache(cache)
    {
        _state->requestedSize = requestedSize;
        // The cache lives on the interface thread; the provider may be asked from a loader thread.
        auto state = _state;
        QPointer<ArtworkResponse> self(this);
        QMetaObject::invokeMethod(cache ? static_cast<QObject*>(cache.data()) : QCoreApplication::instance(),
            [cache, url, state, self] { run(cache, url, state, self); }, Qt::QueuedConnection);
    }

    QQuickTextureFactory* textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(_state->image);
    }
    QString errorString() const override { return _state->error; }
    // Called from the engine's loader thread: the cache hears of it on its own.
    void cancel() override
    {
        _state->cancelled = true;
        auto state = _state;
        if (_cache)
            QMetaObject::invokeMethod(_cache.data(), [state] { state->cancel->cancel(); }, Qt::QueuedConnection);
    }

private:
    struct State {
        std::atomic_bool cancelled = false;
        QSize requestedSize;
        std::shared_ptr<ArtworkCancel> cancel = std::make_shared<ArtworkCancel>(); // the cache's thread only
        QImage image;
        QString error;
    };

    static QCoro::Task<void> run(QPointer<ArtworkCache> cache, QString url, std::shared_ptr<State> state,
                                 QPointer<ArtworkResponse> self)
    {
        if (state->cancelled || !cache) {
            finish(self, state, QStringLiteral("cancelled"));
            co_return;
        }
        Result<QByteArray> bytes = co_await cache->load(url, state->cancel);
        if (state->cancelled) {
            finish(self, state, QStringLiteral("cancelled"));
            co_return;
        }
        if (bytes.isErr()) {
            finish(self, state, bytes.failure().message);
            co_return;
        }
        QImage image;
        if (!image.loadFromData(bytes.value())) {
            finish(self, state, QStringLiteral("not a picture"));
            co_return;
        }
        const QSize wanted = state->requestedSize;
        if (wanted.isValid() && !wanted.isEmpty() && (image.width() > wanted.width() || image.height() > wanted.height()))
            image = image.scaled(wanted, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        state->image = image;
        finish(self, state, {});
    }

    static void finish(QPointer<ArtworkResponse> self, const std::shared_ptr<State>& state, const QString& error)
    {
        state->error = error;
        if (self)
            Q_EMIT self->finished();
    }

    std::shared_ptr<State> _state;
    QPointer<ArtworkCache> _cache;
};

} // namespace

ArtworkImageProvider::ArtworkImageProvider(ArtworkCache* cache)
    : _cache(cache)
{
}

QQuickImageResponse* ArtworkImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    return new ArtworkResponse(_cache, QUrl::fromPercentEncoding(id.toLatin1()), requestedSize);
}

} // namespace tavrin
