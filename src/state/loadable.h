#pragma once
// A value a screen loads: the last loaded value, the failure of the last load and whether a load
// runs. Only the most recent load may change it, so a slow first load that ends after a newer
// one is dropped; a failed reload keeps the value beside the failure; a retry (forced load)
// clears the failure at once so that progress shows instead of the old failure.
//
// LoadableBase is the QObject that QML sees (LoadableView binds to it); Loadable<T> adds the
// typed value and the loader.

#include "core/detached.h"
#include "core/work_pools.h"
#include "core/failure.h"
#include "core/result.h"
#include "data/repo/catalog_repository.h"
#include "ui/failure_presentation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

namespace tavrin {

class AppText;

class LoadableBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    // Null, or {kind, message, messageKey, params}.
    Q_PROPERTY(QVariant error READ errorVariant NOTIFY changed)
    // The failure as the shared failure view shows it (not valid without one).
    Q_PROPERTY(tavrin::FailureFacts failure READ failureFacts NOTIFY changed)
    Q_PROPERTY(bool disposed READ isDisposed NOTIFY changed)
public:
    explicit LoadableBase(QObject* parent = nullptr);

    bool loading() const { return _loading; }
    virtual bool hasValue() const = 0;
    const std::optional<Failure>& error() const { return _error; }
    bool hasError() const { return _error.has_value(); }
    bool isDisposed() const { return _disposed; }
    quint64 generation() const { return _generation; }
    QVariant errorVariant() const;
    FailureFacts failureFacts() const { return _error ? FailureFacts(*_error) : FailureFacts(); }

    // Starts a load without waiting for it.
    virtual void startLoad(bool forceRefresh) = 0;
    Q_INVOKABLE void requestLoad() { startLoad(false); }
    // The failure view's retry: a forced load.
    Q_INVOKABLE void retry() { startLoad(true); }
    // Drops any load in flight; nothing changes or is announced afterwards.
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    void changed();

protected:
    // Steps before the wait: the generation of this load.
    quint64 _begin(bool forceRefresh);
    bool _current(quint64 generation) const { return !_disposed && generation == _generation; }
    void _finish(std::optional<Failure> error);
    void _notify();

private:
    bool _loading = false;
    bool _disposed = false;
    quint64 _generation = 0;
    std::optional<Failure> _error;
};

template <class T> class Loadable : public LoadableBase {
public:
    using Loader = std::function<QCoro::Task<Result<T>>(bool forceRefresh)>;

    explicit Loadable(Loader loader, QObject* parent = nullptr) : LoadableBase(parent), _loader(std::move(loader)) {}

    const std::optional<T>& value() const { return _value; }
    bool hasValue() const override { return _value.has_value(); }

    QCoro::Task<void> load(bool forceRefresh = false)
    {
        if (isDisposed())
            co_return;
        const quint64 generation = _begin(forceRefresh);
        QPointer<LoadableBase> self(this);
        std::optional<Result<T>> result;
        // The loader is the screen's code; a throw must not end in the event loop.
        try {
            QCoro::Task<Result<T>> loading = _loader(forceRefresh);
            Result<T> loaded = co_await std::move(loading);
            result.emplace(std::move(loaded));
        } catch (const Failure& f) {
            result.emplace(Err{f});
        } catch (const std::exception& e) {
            result.emplace(Err{Failures::unknown(QString::fromUtf8(e.what()))});
        } catch (...) {
            result.emplace(Err{Failures::unknown()});
        }
        if (!self || !_current(generation))
            co_return;
        if (result->isOk()) {
            std::optional<T> former = std::exchange(_value, std::move(*result).value());
            _finish(std::nullopt);
            // A former list of 100,000 items is freed on a worker, not in the interface's frame.
            if constexpr (isStdVector<T>)
                if (former && former->size() > 1000)
                    releaseOffThread(std::move(former));
        } else {
            _finish(result->failure());
        }
    }

    void startLoad(bool forceRefresh) override
    {
        letRun(load(forceRefresh));
    }

private:
    Loader _loader;
    std::optional<T> _value;
};

// The caption of a loading view: the view's own caption without progress; "common.downloading"
// with the megabytes while a list downloads; "common.reading" with the count once items are read.
QString describeLoadProgress(const AppText& text, const std::optional<CatalogLoadProgress>& progress,
                             const QString& caption);

// The progress of one list of a catalogue as QML reads it: whether there is any, its fraction
// (null: indeterminate) and the caption the loading view shows.
class LoadProgressView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QVariant fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(QString fallbackCaption READ fallbackCaption WRITE setFallbackCaption NOTIFY changed)
public:
    // catalog may be null (no progress ever).
    LoadProgressView(CatalogRepository* catalog, MediaKind kind, const AppText& text, QObject* parent = nullptr);

    bool active() const;
    QVariant fraction() const;
    QString caption() const;
    QString fallbackCaption() const { return _fallback; }
    void setFallbackCaption(const QString& caption);

Q_SIGNALS:
    void changed();

private:
    std::optional<CatalogLoadProgress> _progress() const;

    QPointer<CatalogRepository> _catalog;
    MediaKind _kind;
    const AppText& _text;
    QString _fallback;
};

} // namespace tavrin
