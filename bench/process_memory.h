#pragma once
// This process's resident memory, for benchmarks that report a peak.

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

// Resident memory in KiB: "VmRSS" (now) or "VmHWM" (the peak) of /proc/self/status; -1 when unknown.
inline qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Makes the peak start again from the current size, so that one step's peak can be told from
// what came before it.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}
