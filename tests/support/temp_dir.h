#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavrin::test {

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    QTemporaryDir tempDir;
    QString path(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? tempDir.path() : tempDir.path() + QLatin1Char('/') + relative;
    }
    // Writes bytes to a file under the folder, making parent folders.
    void writeFile(const QString& relative, const QByteArray& bytes) const;
    QByteArray readFile(const QString& relative) const;
};

} // namespace tavrin::test
