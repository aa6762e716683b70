/*
 * Builds log entries, masks credentials in their message and error text, and keeps the newest in a
 * bounded queue. Each level method makes a LogEntry and hands it to _add, which redacts, stores,
 * raises the revision and signals, then passes entries above debug to two replaceable sinks, by
 * default stderr and syslog. Readers take copies or joined text from the queue, and the revision
 * tells them when to look again.
 */
#include "core/log.h"

#include "core/clock.h"
#include "core/redact.h"

#include <QMutex>
#include <cstdio>
#include <syslog.h>

namespace tavrin {

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return QStringLiteral("debug");
    case LogLevel::info: return QStringLiteral("info");
    case LogLevel::warn: return QStringLiteral("warn");
    case LogLevel::error: return QStringLiteral("error");
    }
    return {};
}

int logLevelWeight(LogLevel level)
{
    switch (level) {
    case LogLevel::info: return 800;
    case LogLevel::warn: return 900;
    case LogLevel::error: return 1000;
    case LogLevel::debug: break;
    }
    return 0;
}

LogEntry::LogEntry(LogLevel level_, QString tag_, QString message_, std::optional<QString> error_,
                   std::optional<QString> stackTrace_)
    : LogEntry(level_, std::move(tag_), std::move(message_), std::move(error_), std::move(stackTrace_),
               LocalDateTime::now(systemClock()))
{
}

LogEntry::LogEntry(LogLevel level_, QString tag_, QString message_, std::optional<QString> error_,
                   std::optional<QString> stackTrace_, LocalDateTime time_)
    : level(level_), tag(std::move(tag_)), message(std::move(message_)), error(std::move(error_)),
      stackTrace(std::move(stackTrace_)), time(time_)
{
}

QString LogEntry::toString() const
{
    QString out = time.toIsoText() + QStringLiteral(" [") + logLevelName(level).toUpper() + QStringLiteral("] ") + tag
        + QStringLiteral(": ") + message;
    if (error)
        out += QStringLiteral("\n  cause: ") + *error;
    return out;
}

Logger::Logger() : _console(&Logger::writeToConsole), _developer(&Logger::writeToSyslog) {}

void Logger::debug(const QString& tag, const QString& message) { _add(LogEntry(LogLevel::debug, tag, message)); }
void Logger::info(const QString& tag, const QString& message) { _add(LogEntry(LogLevel::info, tag, message)); }
void Logger::warn(const QString& tag, const QString& message) { _add(LogEntry(LogLevel::warn, tag, message)); }

void Logger::error(const QString& tag, const QString& error, const std::optional<QString>& stackTrace)
{
    // The text goes in twice, as message and as error, so toString() repeats it: "locked" under
    // the tag "db" ends in "db: locked" and a second line "  cause: locked". writeToSyslog
    // compares the two and leaves the repeat out.
    _add(LogEntry(LogLevel::error, tag, error, error, stackTrace));
}

void Logger::_add(LogEntry entry)
{
    // Credentials never reach the ring, the console or the developer log, whoever logged them.
    entry.message = redact(entry.message);
    if (entry.error)
        entry.error = redact(*entry.error);
    // Stored after redaction, and as a copy because the sinks below still need the entry. With 500
    // held, the 501st makes the loop drop the oldest.
    _ring.push_back(entry);
    while (_ring.size() > size_t(capacity))
        _ring.pop_front();
    ++_revision;
    Q_EMIT revisionChanged();
    // Debug entries stop here, after the ring and the signal, so they show in entries() and text()
    // but reach no sink.
    if (entry.level == LogLevel::debug)
        return;
    // An empty sink is skipped, so setting one to nullptr turns that output off.
    if (_console)
        _console(entry);
    if (_developer)
        _developer(entry);
}

std::vector<LogEntry> Logger::entries() const { return {_ring.begin(), _ring.end()}; }

void Logger::clear()
{
    _ring.clear();
    // Counts on rather than back to 0, so a reader that compares revisions sees a clear as a
    // change too.
    ++_revision;
    Q_EMIT revisionChanged();
}

QString Logger::text() const
{
    QStringList lines;
    for (const auto& e : _ring)
        lines << e.toString();
    return lines.join(QLatin1Char('\n'));
}

void Logger::writeToConsole(const LogEntry& entry)
{
    const QByteArray line = entry.toString().toUtf8();
    // The "%s" format keeps percent signs in a message from being read as conversions.
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

void Logger::writeToSyslog(const LogEntry& entry)
{
    int priority = LOG_INFO;
    switch (entry.level) {
    case LogLevel::warn: priority = LOG_WARNING; break;
    case LogLevel::error: priority = LOG_ERR; break;
    default: break;
    }
    // The tag is the identifier of the journal entry; openlog keeps the pointer, so the text must
    // outlive the call: keep the last one.
    static QByteArray ident;
    ident = QByteArrayLiteral("orvelle-tavrin/") + entry.tag.toUtf8();
    openlog(ident.constData(), LOG_NDELAY | LOG_PID, LOG_USER);
    QByteArray text = entry.message.toUtf8();
    if (entry.error && *entry.error != entry.message)
        text += QByteArrayLiteral(" (cause: ") + entry.error->toUtf8() + ')';
    syslog(priority, "%s", text.constData());
}

Logger& log()
{
    static Logger* logger = new Logger(); // never disposed
    return *logger;
}

} // namespace tavrin
