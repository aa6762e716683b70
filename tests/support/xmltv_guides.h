#pragma once
// Generated XMLTV guides shaped like providers' files (channels, then programmes slot after slot
// with titles, descriptions and categories), the same on every run; for the benchmarks and for
// the tests that read the same guides.

#include "core/local_date_time.h"

#include <QByteArray>
#include <QSet>
#include <QString>

namespace tavrin::test::guides {

constexpr qint64 kStart = 1'741'381'200; // 2025-03-07 21:00 UTC, epoch seconds
constexpr qint64 kSlot = 30 * 60;

// "<?xml ...><!DOCTYPE ...><tv ...>" and a channel element for each of `channels` channels.
QByteArray head(int channels);
// Programmes of `channels` channels, slot after slot, from programme number `first` on.
void appendProgrammes(QByteArray& out, qint64 first, qint64 count, int channels);
QByteArray tail();
// A whole guide of `programmes` programmes.
QByteArray guide(int channels, qint64 programmes);
// One channel in every `every`, by identity ("ch0.uk", ...).
QSet<QString> wanted(int channels, int every);
// The instant `hours` after the first slot's start.
LocalDateTime at(double hours);

} // namespace tavrin::test::guides
