#pragma once
// The diagnostics page's state: the in-memory log newest first, copying one entry or all of
// them, and clearing it. The log already redacts credentials; the copy is redacted once more so
// that nothing the page hands on can carry them, whoever built the entry.

#include "core/log.h"

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <vector>

namespace tavrin {

class DiagnosticsScreen : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
public:
    enum Role { LevelRole = Qt::UserRole + 1, MessageRole, DetailRole, TextRole };
    static constexpr const char* versionText = "1.4.0 (10)";
    static constexpr const char* copiedKey = "diagnostics.copied";

    // appName: the text of "app.name" in the interface language. clipboard: where copies go.
    DiagnosticsScreen(Logger& logger, std::function<QString()> appName, std::function<void(const QString&)> clipboard,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool empty() const { return _entries.empty(); }

    // The row's entry as text (its cause on a second line).
    Q_INVOKABLE QString entryText(int row) const;
    Q_INVOKABLE void copyEntry(int row);
    // "app.name 1.4.0 (10)", an empty line, the entries oldest first. Gives the message key to
    // show once copied.
    Q_INVOKABLE QString allText() const;
    Q_INVOKABLE QString copyAll();
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void emptyChanged();

private:
    void _reload();

    Logger& _logger;
    std::function<QString()> _appName;
    std::function<void(const QString&)> _clipboard;
    std::vector<LogEntry> _entries; // newest first
};

} // namespace tavrin
