#pragma once
// What the live list and the film and series grids choose alike: the category pane with its
// pseudo categories, the search field, the filter and its sheet, the category, the query, and
// the active viewer's user data followed across viewer switches. The screen that owns it
// rebuilds its rows on selectionChanged and updates them in place on userDataChanged.

#include "core/clock.h"
#include "data/models/catalog_filter.h"
#include "data/models/catalog_models.h"
#include "features/live/browse_rules.h"
#include "features/live/category_pane.h"
#include "features/live/filter_sheet.h"
#include "features/live/search_field.h"

#include "state/user_data_follower.h"

#include <QObject>
#include <QPointer>
#include <utility>
#include <vector>

namespace tavrin {

class AppText;
class Session;
class UserDataRepository;

class BrowseSelection : public QObject {
    Q_OBJECT
public:
    // pseudo: the identities and message keys of the pane's first entries.
    BrowseSelection(MediaKind kind, std::vector<std::pair<QString, const char*>> pseudo, Session& session,
                    const AppText& text, Clock& clock, QObject* parent = nullptr);

    CategoryPane& pane() { return _pane; }
    // The catalogue's progress of loading the list's kind, for the loading view.
    QObject* progress() const { return _progress; }
    SearchField& search() { return _search; }
    const QString& category() const { return _category; }
    const QString& query() const { return _query; }
    const CatalogFilter& filter() const { return _filter; }
    UserDataRepository* userData() const;

    void selectCategory(const QString& id);
    void setQuery(const QString& query);
    void setFilter(const CatalogFilter& filter);
    // The sheet over the filter in force, offering these languages (the loaded list's, worked
    // out with its keys); a filter it is applied with replaces the one in force.
    FilterSheet* openFilter(std::vector<std::pair<QString, int>> languages, FilterSheet::Sections sections);
    // The pseudo categories, then the loaded ones the session does not hide.
    void rebuildPane(const std::optional<std::vector<Category>>& loaded);
    // Category, query, filter, hidden categories and favourites; live adds the recent list.
    BrowseRequest request() const;
    // The query, trimmed, is empty and the category is one of these: the rows follow the user data.
    bool rowsFollowUserData(std::initializer_list<QString> categories) const;
    QString emptyText(const char* favouritesKey, const char* categoryKey) const;
    // A crossed-out magnifier while searching, else the list's own icon.
    QString emptyIcon(const QString& listIcon) const { return _query.isEmpty() ? listIcon : QStringLiteral("search_off"); }
    void dispose();

Q_SIGNALS:
    // The category, the query or the filter changed: the rows are to be rebuilt.
    void selectionChanged();
    // The session changed (locks, viewer, settings).
    void sessionChanged();
    void userDataChanged();

private:

    MediaKind _kind;
    std::vector<std::pair<QString, const char*>> _pseudo;
    Session& _session;
    const AppText& _text;
    Clock& _clock;
    CategoryPane _pane;
    SearchField _search;
    QObject* _progress;
    CatalogFilter _filter;
    QString _category = allCategoryId;
    QString _query;
    QPointer<FilterSheet> _sheet;
    // A viewer switch brings another user-data object.
    UserDataFollower _userData{this, [this] {
        if (!_disposed)
            Q_EMIT userDataChanged();
    }};
    bool _disposed = false;
};

} // namespace tavrin
