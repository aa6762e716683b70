/*
 * Holds one browsing choice (category, query, filter) and turns changes from several sources into
 * a few signals. The pane's and search field's signals feed the same setters that outside callers
 * use; each setter drops an unchanged value, stores a new one and then emits selectionChanged,
 * after which request() gives a snapshot to build rows from. After dispose() the setters and
 * forwarded signals stay silent.
 */
#include "features/live/browse_selection.h"

#include "data/repo/user_data_repository.h"
#include "l10n/app_text.h"
#include "state/loadable.h"
#include "state/session.h"

#include <QJSEngine>

namespace tavrin {

BrowseSelection::BrowseSelection(MediaKind kind, std::vector<std::pair<QString, const char*>> pseudo,
                                 Session& session, const AppText& text, Clock& clock, QObject* parent)
    : QObject(parent), _kind(kind), _pseudo(std::move(pseudo)), _session(session), _text(text), _clock(clock),
      _search(clock), _progress(new LoadProgressView(session.catalogOrNull(), kind, text, this))
{
    connect(&_session, &Session::changed, this, [this] {
        if (_disposed)
            return;
        // Follows before emitting, so slots on sessionChanged run when the follower already has
        // the current user data.
        _userData.follow(&_session);
        Q_EMIT sessionChanged();
    });
    _userData.follow(&_session);
    connect(&_pane, &CategoryPane::selected, this, &BrowseSelection::selectCategory);
    connect(&_search, &SearchField::changed, this, &BrowseSelection::setQuery);
    _pane.setSelectedId(_category);
}

UserDataRepository* BrowseSelection::userData() const { return _session.userDataOrNull(); }

void BrowseSelection::selectCategory(const QString& id)
{
    if (_disposed || id == _category)
        return;
    _category = id;
    // Does not loop back: setSelectedId emits selectedIdChanged, while this class listens to the
    // pane's selected signal.
    _pane.setSelectedId(id);
    Q_EMIT selectionChanged();
}

void BrowseSelection::setQuery(const QString& query)
{
    if (_disposed || query == _query)
        return;
    _query = query;
    _pane.setEnabled(_query.isEmpty());
    Q_EMIT selectionChanged();
}

void BrowseSelection::setFilter(const CatalogFilter& filter)
{
    if (_disposed || filter == _filter)
        return;
    _filter = filter;
    Q_EMIT selectionChanged();
}

FilterSheet* BrowseSelection::openFilter(std::vector<std::pair<QString, int>> languages, FilterSheet::Sections sections)
{
    // At most one sheet is current; the QPointer is null once an earlier one has been destroyed.
    if (_sheet)
        _sheet->deleteLater();
    auto* sheet = new FilterSheet(_filter, std::move(languages), sections, _text, _clock, this);
    // Keeps the QML engine from collecting the sheet; its life ends through deleteLater or with
    // its parent.
    QJSEngine::setObjectOwnership(sheet, QJSEngine::CppOwnership);
    connect(sheet, &FilterSheet::closed, this, [this, sheet] {
        if (sheet->result())
            setFilter(*sheet->result());
        sheet->deleteLater();
    });
    _sheet = sheet;
    return sheet;
}

void BrowseSelection::rebuildPane(const std::optional<std::vector<Category>>& loaded)
{
    if (_disposed)
        return;
    std::vector<CategoryPane::Entry> entries;
    // While loaded is empty the pane shows just these entries.
    for (const auto& [id, key] : _pseudo)
        entries.push_back({id, _text.call(QString::fromLatin1(key))});
    if (loaded)
        for (const Category& c : *loaded)
            if (!_session.hidesCategory(_kind, c.categoryId))
                entries.push_back({c.categoryId, c.categoryName});
    _pane.setEntries(std::move(entries));
    _pane.setEnabled(_query.isEmpty());
}

BrowseRequest BrowseSelection::request() const
{
    BrowseRequest r;
    r.category = _category;
    r.query = _query;
    r.filter = _filter;
    // The predicate captures the session and kind, not this, so it may outlive this object but not
    // the session.
    const Session* session = &_session;
    const MediaKind kind = _kind;
    r.hides = [session, kind](const std::optional<QString>& id) { return session->hidesCategory(kind, id); };
    if (UserDataRepository* data = userData()) {
        r.favourites = data->favouriteSet(_kind);
    }
    return r;
}

bool BrowseSelection::rowsFollowUserData(std::initializer_list<QString> categories) const
{
    // A query of spaces alone counts as no search here.
    if (!_query.trimmed().isEmpty())
        return false;
    for (const QString& c : categories)
        if (c == _category)
            return true;
    return false;
}

QString BrowseSelection::emptyText(const char* favouritesKey, const char* categoryKey) const
{
    if (!_query.isEmpty())
        return _text.call(QStringLiteral("common.noResults"), {{QStringLiteral("query"), _query}});
    return _text.call(QString::fromLatin1(_category == favouritesCategoryId ? favouritesKey : categoryKey));
}

void BrowseSelection::dispose()
{
    // Set first, so whatever the next two calls trigger already finds the object disposed.
    _disposed = true;
    _search.dispose();
    _userData.follow(nullptr);
}

} // namespace tavrin
