#pragma once
// The status text of a download entry, shared by the download controls and the downloads list.

#include "data/downloads/download_entry.h"

#include <QString>

namespace tavrin {

class AppText;

// held: the manager has a playback hold, so queued entries wait for playback to end.
QString downloadStatus(const AppText& text, const DownloadEntry& entry, bool held);

} // namespace tavrin
