/*
 * Presents the logger's entries as a list model. The constructor fills the list and then follows
 * the logger's revision signal; _reload compares a fresh copy of the log with the rows shown and
 * turns the difference into row removals and insertions. Copies are built from that same list and
 * pass through redact on their way to the clipboard callback.
 */
#include "features/diagnostics/diagnostics_screen.h"

#include "core/redact.h"

#include <QStringList>

namespace tavrin {

DiagnosticsScreen::DiagnosticsScreen(Logger& logger, std::function<QString()> appName,
                                     std::function<void(const QString&)> clipboard, QObject* parent)
    : QAbstractListModel(parent), _logger(logger), _appName(std::move(appName)), _clipboard(std::move(clipboard))
{
    _reload();
    connect(&_logger, &Logger::revisionChanged, this, &DiagnosticsScreen::_reload);
}

namespace {

// Entries are matched by their contents, time to the microsecond included, because each reload
// brings new copies with no shared identity.
bool sameEntry(const LogEntry& a, const LogEntry& b)
{
    return a.time.epochUs() == b.time.epochUs() && a.level == b.level && a.tag == b.tag && a.message == b.message
        && a.error == b.error;
}

} // namespace

void DiagnosticsScreen::_reload()
{
    std::vector<LogEntry> next = _logger.entries();
    std::reverse(next.begin(), next.end());
    const bool wasEmpty = _entries.empty();
    // The log is a ring: entries come at the front and fall off the back. Rows are inserted and
    // removed as they go, so that a reader scrolled down the list stays where they are. The
    // entries still shown are the longest run at the back of the new list that the list shown
    // begins with (none after a clear).
    size_t fresh = next.size();
    // Tries the longest possible overlap first, so the first match is the one wanted. With c, b, a
    // shown and d, c, b arriving, k = 0 fails on d against c, k = 1 matches c, b, and fresh
    // becomes 1: row 2 goes and d enters at row 0.
    for (size_t k = 0; k < next.size(); ++k) {
        const size_t kept = next.size() - k;
        // An overlap can't be longer than the list shown; this also keeps _entries[i] in range.
        if (kept > _entries.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < kept && same; ++i)
            same = sameEntry(next[k + i], _entries[i]);
        if (same) {
            fresh = k;
            break;
        }
    }
    const size_t kept = next.size() - fresh;
    // Removal goes first because kept counts rows of the old list from the top; an insertion
    // before it would shift them.
    if (kept < _entries.size()) {
        beginRemoveRows({}, int(kept), int(_entries.size()) - 1);
        _entries.erase(_entries.begin() + std::ptrdiff_t(kept), _entries.end());
        endRemoveRows();
    }
    if (fresh > 0) {
        beginInsertRows({}, 0, int(fresh) - 1);
        // next is a local copy and is not read again, so its new entries can be moved out.
        _entries.insert(_entries.begin(), std::make_move_iterator(next.begin()),
                        std::make_move_iterator(next.begin() + std::ptrdiff_t(fresh)));
        endInsertRows();
    }
    if (wasEmpty != _entries.empty())
        Q_EMIT emptyChanged();
}

int DiagnosticsScreen::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_entries.size()); }

QVariant DiagnosticsScreen::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(_entries.size()))
        return {};
    const LogEntry& e = _entries[size_t(index.row())];
    switch (role) {
    case LevelRole:
        return logLevelName(e.level);
    case Qt::DisplayRole:
    case MessageRole:
        return redact(e.message);
    case DetailRole:
        return e.time.toQDateTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" · ") + e.tag;
    case TextRole:
        return entryText(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> DiagnosticsScreen::roleNames() const
{
    return {{LevelRole, "level"}, {MessageRole, "message"}, {DetailRole, "detail"}, {TextRole, "text"}};
}

QString DiagnosticsScreen::entryText(int row) const
{
    if (row < 0 || row >= int(_entries.size()))
        return {};
    return redact(_entries[size_t(row)].toString());
}

void DiagnosticsScreen::copyEntry(int row)
{
    if (row >= 0 && row < int(_entries.size()) && _clipboard)
        _clipboard(entryText(row));
}

QString DiagnosticsScreen::allText() const
{
    QStringList lines;
    // An empty std::function would throw when called, so a missing appName gives an empty name.
    lines << (_appName ? _appName() : QString()) + QLatin1Char(' ') + QString::fromLatin1(versionText);
    lines << QString();
    for (auto it = _entries.rbegin(); it != _entries.rend(); ++it)
        lines << redact(it->toString());
    return lines.join(QLatin1Char('\n'));
}

QString DiagnosticsScreen::copyAll()
{
    if (_clipboard)
        _clipboard(allText());
    return QString::fromLatin1(copiedKey);
}

// The rows aren't touched here; _entries changes only in _reload.
void DiagnosticsScreen::clear() { _logger.clear(); }

} // namespace tavrin
