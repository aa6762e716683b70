#pragma once
// The global search page's state: one lane per kind (live always, films and series when the
// source has them), each over its own on-disk index. Typing settles for 260 ms before the
// trimmed text is searched; the indexes are opened one after another the first time a settled
// query has two characters. Each lane is a list model of its results.

#include "core/clock.h"
#include "core/failure.h"
#include "core/result.h"
#include "data/models/catalog_models.h"
#include "data/models/media_kind.h"
#include "data/repo/search_index.h"
#include "state/playable.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

class AppText;
class CatalogRepository;
class Session;

// One lane: its index, its state and its results. Rows: name, picture.
class SearchLane : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString kind READ kindName CONSTANT)
    Q_PROPERTY(bool waiting READ waiting NOTIFY stateChanged)
    Q_PROPERTY(bool opening READ opening NOTIFY stateChanged)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY stateChanged)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY stateChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, PictureRole };

    SearchLane(MediaKind kind, QObject* parent) : QAbstractListModel(parent), _kind(kind) {}

    MediaKind kind() const { return _kind; }
    QString kindName() const;
    bool waiting() const { return _waiting; }
    bool opening() const { return _opening; }
    bool closed() const { return _closed; }
    bool hasFailure() const { return _failure.has_value(); }
    const std::optional<Failure>& failure() const { return _failure; }
    virtual bool hasIndex() const = 0;
    virtual int resultCount() const = 0;

    // Opens the index once; an index that arrives after close() is closed at once.
    virtual QCoro::Task<void> load() = 0;
    virtual void search(const QString& query, const Session& session) = 0;
    virtual void close() = 0;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : resultCount(); }
    QHash<int, QByteArray> roleNames() const override { return {{NameRole, "name"}, {PictureRole, "picture"}}; }

Q_SIGNALS:
    void stateChanged();

protected:
    friend class SearchScreenState;
    MediaKind _kind;
    bool _waiting = false;
    bool _opening = false;
    bool _closed = false;
    std::optional<Failure> _failure;
};

template <class T> class SearchLaneOf final : public SearchLane {
public:
    using Opener = std::function<QCoro::Task<Result<std::shared_ptr<SearchIndex<T>>>>()>;
    using Field = std::function<std::optional<QString>(const T&)>;

    SearchLaneOf(MediaKind kind, Opener opener, Field categoryOf, std::function<QString(const T&)> nameOf, Field pictureOf,
                 QObject* parent)
        : SearchLane(kind, parent), _opener(std::move(opener)), _categoryOf(std::move(categoryOf)),
          _nameOf(std::move(nameOf)), _pictureOf(std::move(pictureOf))
    {
    }
    ~SearchLaneOf() override { close(); }

    bool hasIndex() const override { return _index != nullptr; }
    int resultCount() const override { return int(_results.size()); }
    const std::vector<T>& results() const { return _results; }
    const T* at(int row) const { return row >= 0 && row < int(_results.size()) ? &_results[size_t(row)] : nullptr; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const T* item = index.isValid() ? at(index.row()) : nullptr;
        if (!item)
            return QVariant();
        if (role == NameRole || role == Qt::DisplayRole)
            return _nameOf(*item);
        if (role == PictureRole)
            return _pictureOf(*item).value_or(QString());
        return QVariant();
    }

    QCoro::Task<void> load() override
    {
        QPointer<SearchLane> self(this);
        Opener opener = _opener;
        Result<std::shared_ptr<SearchIndex<T>>> result = co_await opener();
        if (!self || _closed) {
            // Nobody holds this index any more.
            if (result.isOk() && result.value())
                result.value()->close();
            co_return;
        }
        _opening = false;
        if (result.isOk())
            _index = result.value();
        else
            _failure = result.failure();
        Q_EMIT stateChanged();
    }

    void search(const QString& query, const Session& session) override;

    void close() override
    {
        _closed = true;
        if (_index)
            _index->close();
        _index.reset();
    }

private:
    Opener _opener;
    Field _categoryOf;
    std::function<QString(const T&)> _nameOf;
    Field _pictureOf;
    std::shared_ptr<SearchIndex<T>> _index;
    std::vector<T> _results;
};

class SearchScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool showClear READ showClear NOTIFY textChanged)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(bool started READ started NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    // "nothing", "failure", "empty" or "sections".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    // A FailureFacts value, or null.
    Q_PROPERTY(QVariant failure READ failureVariant NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // [{lane, title, header, visible, status ("opening"|"waiting"|"failed"|""), statusText, fraction, failure}]
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    // The number of sections (lanes in use); it never changes.
    Q_PROPERTY(int laneCount READ laneCount CONSTANT)
public:
    static constexpr qint64 debounceMs = 260;
    static constexpr int minQuery = 2;

    // Throws SessionStateError without a catalogue.
    SearchScreenState(Session& session, const AppText& text, Clock& clock, QObject* parent = nullptr);
    ~SearchScreenState() override;

    QString text() const { return _textValue; }
    bool showClear() const { return !_textValue.isEmpty(); }
    QString query() const { return _query; }
    bool started() const { return _started; }
    QString hint() const;
    QString body() const;
    QVariant failureVariant() const;
    QString emptyText() const;
    QVariantList sections() const;
    int laneCount() const { return int(_lanes.size()); }

    // In order: live, then films and series when the source has them.
    const std::vector<SearchLane*>& lanes() const { return _lanes; }
    SearchLaneOf<Channel>& live() const { return *_live; }
    SearchLaneOf<Movie>& movies() const { return *_movies; }
    SearchLaneOf<Series>& series() const { return *_series; }

    Q_INVOKABLE void _onChanged(const QString& text);
    Q_INVOKABLE void _retry();
    Q_INVOKABLE void _clear();
    // Opens the result in row of the lane of that kind ("live", "movie", "series").
    Q_INVOKABLE void openResult(const QString& kind, int row);
    // The page went away: no timer, every lane closed with its index.
    Q_INVOKABLE void close();
    bool isClosed() const { return _closed; }

    QCoro::Task<void> _open();
    // What the player page is opened with after playRequested: the last channel opened.
    Q_INVOKABLE QVariant playRequest() const;

Q_SIGNALS:
    void changed();
    void textChanged();
    void openPlayer(const tavrin::Playable& playable);
    void openMovie(const tavrin::Movie& film);
    void openSeries(const tavrin::Series& series);
    // The same for the page: the film or series in a QVariant.
    void playRequested();
    void movieRequested(const QVariant& movie);
    void seriesRequested(const QVariant& series);

private:
    void _settle();

    Session& _session;
    const AppText& _text;
    Clock& _clock;
    QPointer<CatalogRepository> _catalog;
    QString _textValue;
    QString _query;
    bool _started = false;
    bool _closed = false;
    ScopedTimer _timer;
    SearchLaneOf<Channel>* _live;
    SearchLaneOf<Movie>* _movies;
    SearchLaneOf<Series>* _series;
    std::vector<SearchLane*> _lanes;
    std::optional<Playable> _lastPlay;
};

} // namespace tavrin
