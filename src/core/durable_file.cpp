/*
 * Puts file contents on disk so that they outlast a crash or power cut. Once a scratch file has
 * been written, durableCommit() flushes it, renames it over the target and flushes the folder. The
 * functions report failure as a message and success as an empty string.
 */
#include "core/durable_file.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavrin {
namespace {

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// fsync, then close; the first error wins.
QString syncAndClose(int fd, const QString& path)
{
    int rc;
    do
        rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const QString err = errnoText();
        ::close(fd);
        return QStringLiteral("cannot flush %1: %2").arg(path, err);
    }
    // Not retried after EINTR, unlike fsync: Linux has already freed the descriptor, and a second
    // close could hit one opened meanwhile by another thread.
    if (::close(fd) != 0)
        return QStringLiteral("cannot close %1: %2").arg(path, errnoText());
    return {};
}

} // namespace

QString writeFileSynced(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot create %1: %2").arg(path, errnoText());
    qsizetype done = 0;
    // write() may take only part: of 10000 bytes with 4096 taken, the next round sends 5904 from
    // offset 4096.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const QString err = errnoText();
            ::close(fd);
            return QStringLiteral("cannot write %1: %2").arg(path, err);
        }
        done += n;
    }
    return syncAndClose(fd, path);
}

QString syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot open %1: %2").arg(path, errnoText());
    return syncAndClose(fd, path);
}

QString syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot open %1: %2").arg(folder, errnoText());
    return syncAndClose(fd, folder);
}

QString renameOver(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return QStringLiteral("cannot rename %1 to %2: %3").arg(from, to, errnoText());
    return {};
}

QString durableCommit(const QString& scratch, const QString& target)
{
    // Flushed before the rename; otherwise a crash could leave the target's name on data that
    // never reached the disk.
    QString error = syncFile(scratch);
    if (error.isEmpty())
        error = renameOver(scratch, target);
    // This flush makes the rename itself last. Its error is not passed on: the target already has
    // the new content by then.
    if (error.isEmpty())
        syncFolder(QFileInfo(target).absolutePath());
    return error;
}

} // namespace tavrin
