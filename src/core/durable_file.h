#pragma once
// Committing a finished file so that a power cut leaves either the old file or the new one, the
// way SQLite commits: the file's bytes reach the disk, the rename replaces the old file, and the
// folder's entry for the new name reaches the disk. Plain functions without logging, so that
// background workers can call them; each answers an error text, empty on success.

#include <QByteArray>
#include <QString>

namespace tavrin {

// Writes the bytes to a new file at path (replacing any) and flushes them to disk.
QString writeFileSynced(const QString& path, const QByteArray& bytes);
// Flushes a file that was written and closed by other means.
QString syncFile(const QString& path);
// Flushes the folder's entries (names made, renamed or removed in it).
QString syncFolder(const QString& folder);
// Renames from over to without any flushing.
QString renameOver(const QString& from, const QString& to);
// Flushes the finished scratch file, renames it over the target and flushes the target's folder.
// As in SQLite, a folder that cannot be flushed (some file systems refuse) is no error: the
// rename has been made and the file's own bytes are on disk.
QString durableCommit(const QString& scratch, const QString& target);

} // namespace tavrin
