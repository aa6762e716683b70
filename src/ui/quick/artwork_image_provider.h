#pragma once
// "image://artwork/<percent-encoded address>": pictures through the artwork cache, loaded without
// blocking the interface. A load whose picture is no longer wanted (its tile scrolled away) is
// cancelled: it decodes nothing and reports nothing.

#include <QPointer>
#include <QQuickAsyncImageProvider>

namespace tavrin {

class ArtworkCache;

class ArtworkImageProvider : public QQuickAsyncImageProvider {
public:
    // `cache` lives on the interface thread and outlives the engine.
    explicit ArtworkImageProvider(ArtworkCache* cache);
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

private:
    QPointer<ArtworkCache> _cache;
};

} // namespace tavrin
