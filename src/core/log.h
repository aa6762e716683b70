#pragma once
// The process-wide log: the last 500 entries in memory for the diagnostics screen; entries above
// debug also go to the console and to the platform's developer log (syslog/journald).

#include "core/local_date_time.h"

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tavrin {

// Declaration order is part of the type.
enum class LogLevel { debug, info, warn, error };

QString logLevelName(LogLevel level); // "debug", "info", ...
int logLevelWeight(LogLevel level);   // info 800, warn 900, error 1000; debug 0

struct LogEntry {
    LogEntry(LogLevel level, QString tag, QString message, std::optional<QString> error = std::nullopt,
             std::optional<QString> stackTrace = std::nullopt);
    LogEntry(LogLevel level, QString tag, QString message, std::optional<QString> error,
             std::optional<QString> stackTrace, LocalDateTime time);

    LogLevel level;
    QString tag;
    QString message;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
    LocalDateTime time;

    // "2025-03-07T21:04:05.123 [WARN] store.delete: message" and, with an error, a second line
    // "  cause: " + the error. The stack trace is never part of it.
    QString toString() const;
};

class Logger : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    static constexpr int capacity = 500;
    using Sink = std::function<void(const LogEntry&)>;

    Logger();

    void debug(const QString& tag, const QString& message);
    void info(const QString& tag, const QString& message);
    void warn(const QString& tag, const QString& message);
    // An error entry whose message is the error's text; the error and stack trace are kept.
    void error(const QString& tag, const QString& error, const std::optional<QString>& stackTrace = std::nullopt);

    std::vector<LogEntry> entries() const;
    Q_INVOKABLE void clear();
    int revision() const { return _revision; }
    // All entries as text, oldest first, one per line group (the diagnostics screen copies it).
    Q_INVOKABLE QString text() const;

    // Where entries above debug go besides the ring; replaced in tests.
    void setConsoleSink(Sink sink) { _console = std::move(sink); }
    void setDeveloperSink(Sink sink) { _developer = std::move(sink); }
    static void writeToConsole(const LogEntry& entry);
    static void writeToSyslog(const LogEntry& entry);

Q_SIGNALS:
    void revisionChanged();

private:
    void _add(LogEntry entry);

    std::deque<LogEntry> _ring;
    int _revision = 0;
    Sink _console;
    Sink _developer;
};

// The one log of the application, created on first use and never disposed.
Logger& log();

} // namespace tavrin
