/*
 * Picks the one-line status for an entry from its state: fixed phrases for paused, queued and
 * failed, a size for finished, and a percentage or plain byte count for a running transfer. The
 * text is a snapshot of the arguments, so callers must ask again when the entry, the hold or the
 * language changes.
 */
#include "features/downloads/download_status.h"

#include "l10n/app_text.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

QString downloadStatus(const AppText& text, const DownloadEntry& entry, bool held)
{
    const QString dot = QStringLiteral(" · ");
    switch (entry.state()) {
    case DownloadState::done:
        return text.call(QStringLiteral("downloads.done")) + dot + formatBytes(entry.received());
    case DownloadState::failed:
        // A failure recorded without a reason is reported as a storage problem.
        switch (entry.problem().value_or(DownloadProblem::storage)) {
        case DownloadProblem::network: return text.call(QStringLiteral("downloads.failedNetwork"));
        case DownloadProblem::refused: return text.call(QStringLiteral("downloads.failedRefused"));
        case DownloadProblem::noSpace: return text.call(QStringLiteral("downloads.failedNoSpace"));
        case DownloadProblem::storage: break;
        }
        return text.call(QStringLiteral("downloads.failedStorage"));
    case DownloadState::paused:
        return text.call(QStringLiteral("downloads.paused"));
    case DownloadState::queued:
        return text.call(held ? QStringLiteral("downloads.heldForPlayback") : QStringLiteral("downloads.queued"));
    case DownloadState::downloading:
        break;
    }
    const auto total = entry.total();
    // Without a positive total a percentage has no meaning, so the text falls through to the bytes
    // received so far.
    if (total && *total > 0) {
        // Rounded down and never 100 while the transfer runs: every byte in is not yet done.
        const qint64 percent = qint64(std::floor(entry.fraction().value_or(0.0) * 100.0));
        // A fraction of 0.999 floors to 99, and 1.0 gives 100, which is cut to 99; a missing
        // fraction shows 0.
        const qint64 shown = std::clamp<qint64>(percent, 0, 99);
        return text.call(QStringLiteral("downloads.downloading"), AppText::Args{{QStringLiteral("percent"), QString::number(shown)}})
               + dot + formatBytes(entry.received()) + QStringLiteral(" / ") + formatBytes(*total);
    }
    return text.call(QStringLiteral("downloads.downloadingBytes"), AppText::Args{{QStringLiteral("size"), formatBytes(entry.received())}});
}

} // namespace tavrin
