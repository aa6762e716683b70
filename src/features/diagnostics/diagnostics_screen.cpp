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

void DiagnosticsScreen::_reload()
{
    std::vector<LogEntry> next = _logger.entries();
    std::reverse(next.begin(), next.end());
    const bool wasEmpty = _entries.empty();
    // The log is a ring: entries come at the front and fall off the back; a reset keeps it simple
    // and the page has no selection to lose.
    beginResetModel();
    _entries = std::move(next);
    endResetModel();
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

void DiagnosticsScreen::clear() { _logger.clear(); }

} // namespace tavrin
