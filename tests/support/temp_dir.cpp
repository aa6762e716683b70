/*
 * Writes and reads whole files by paths relative to the test's own folder; a file that cannot be
 * opened fails the test when writing but gives empty bytes when reading.
 */
#include "temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavrin::test {

void TempDirTest::writeFile(const QString& relative, const QByteArray& bytes) const
{
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    // A failed ASSERT leaves only this function; the calling test carries on unless it checks for
    // a fatal failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray TempDirTest::readFile(const QString& relative) const
{
    QFile f(path(relative));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace tavrin::test
