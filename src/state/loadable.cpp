/*
 * Turns the state of a load into what QML reads. A load calls _begin(), waits for its result, then
 * calls _finish(); both go through _notify(), which is silent after dispose(). The generation
 * counter tells a waiting load whether it is still the newest. LoadProgressView passes on a
 * catalogue's progress for one media kind and words it with describeLoadProgress().
 */
#include "state/loadable.h"

#include "l10n/app_text.h"

#include <QVariantMap>

namespace tavrin {

LoadableBase::LoadableBase(QObject* parent) : QObject(parent) {}

QVariant LoadableBase::errorVariant() const
{
    if (!_error)
        return QVariant();
    QVariantMap params;
    for (const auto& [name, value] : _error->params)
        params.insert(name, value);
    return QVariantMap{
        {QStringLiteral("kind"), failureKindName(_error->kind)},
        {QStringLiteral("message"), _error->message},
        {QStringLiteral("messageKey"), _error->messageKey ? QVariant(*_error->messageKey) : QVariant()},
        {QStringLiteral("params"), params},
    };
}

void LoadableBase::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    // A load still waiting now holds an older number, so _current() fails for it.
    ++_generation;
    disconnect(this, &LoadableBase::changed, nullptr, nullptr);
}

quint64 LoadableBase::_begin(bool forceRefresh)
{
    const quint64 generation = ++_generation;
    _loading = true;
    // A plain reload keeps the old failure until _finish() replaces it.
    if (forceRefresh)
        _error.reset();
    _notify();
    return generation;
}

void LoadableBase::_finish(std::optional<Failure> error)
{
    _error = std::move(error);
    _loading = false;
    _notify();
}

void LoadableBase::_notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

QString describeLoadProgress(const AppText& text, const std::optional<CatalogLoadProgress>& progress, const QString& caption)
{
    if (!progress)
        return caption;
    // A running download wins over the count; with no download and 0 items parsed, the view's own
    // caption stays.
    if (progress->downloading)
        return text.call(QStringLiteral("common.downloading"), {{QStringLiteral("mb"), progress->megabytes()}});
    if (progress->parsed > 0)
        return text.call(QStringLiteral("common.reading"), {{QStringLiteral("count"), QString::number(progress->parsed)}});
    return caption;
}

LoadProgressView::LoadProgressView(CatalogRepository* catalog, MediaKind kind, const AppText& text, QObject* parent)
    : QObject(parent), _catalog(catalog), _kind(kind), _text(text)
{
    if (catalog)
        connect(catalog, &CatalogRepository::progressChanged, this, [this](MediaKind changed) {
            if (changed == _kind)
                Q_EMIT this->changed();
        });
    // The caption is worded at each read, so a change of language needs only this signal. The view
    // keeps a reference to text, which must outlive it.
    connect(&text, &AppText::localeChanged, this, &LoadProgressView::changed);
}

std::optional<CatalogLoadProgress> LoadProgressView::_progress() const
{
    if (!_catalog)
        return std::nullopt;
    return _catalog->progress(_kind);
}

bool LoadProgressView::active() const { return _progress().has_value(); }

QVariant LoadProgressView::fraction() const
{
    const auto progress = _progress();
    if (!progress)
        return QVariant();
    if (auto f = progress->fraction())
        return *f;
    return QVariant();
}

QString LoadProgressView::caption() const { return describeLoadProgress(_text, _progress(), _fallback); }

void LoadProgressView::setFallbackCaption(const QString& caption)
{
    if (caption == _fallback)
        return;
    _fallback = caption;
    Q_EMIT changed();
}

} // namespace tavrin
