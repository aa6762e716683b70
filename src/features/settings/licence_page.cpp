#include "features/settings/licence_page.h"

#include <QFile>
#include <QStringList>

namespace tavrin {

const std::vector<LinkedLibrary>& linkedLibraries()
{
    static const std::vector<LinkedLibrary> libraries = {
        {QStringLiteral("Qt"), QStringLiteral("libqt6core6"), QStringLiteral("LGPL-3 or GPL-2")},
        {QStringLiteral("QtKeychain"), QStringLiteral("libqt6keychain1"), QStringLiteral("BSD-2-Clause")},
        {QStringLiteral("QCoro"), QStringLiteral("libqcoro6core0"), QStringLiteral("MIT")},
        {QStringLiteral("Boost"), QStringLiteral("libboost-json1.81.0"), QStringLiteral("BSL-1.0")},
        {QStringLiteral("zlib"), QStringLiteral("zlib1g"), QStringLiteral("Zlib")},
        {QStringLiteral("SQLite"), QStringLiteral("libsqlite3-0"), QStringLiteral("public-domain")},
        {QStringLiteral("libmpv"), QStringLiteral("libmpv2"), QStringLiteral("LGPL-2.1+")},
        {QStringLiteral("FFmpeg"), QStringLiteral("libavcodec59"), QStringLiteral("LGPL-2.1+")},
        {QStringLiteral("expat"), QStringLiteral("libexpat1"), QStringLiteral("MIT")},
        {QStringLiteral("libdeflate"), QStringLiteral("libdeflate0"), QStringLiteral("Expat")},
    };
    return libraries;
}

QString mainLicenceOf(const QString& copyrightText)
{
    bool inMain = false;
    for (const QString& raw : copyrightText.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Files:"), Qt::CaseInsensitive))
            inMain = line.mid(6).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QStringLiteral("*"));
        else if (inMain && line.startsWith(QLatin1String("License:"), Qt::CaseInsensitive))
            return line.mid(8).trimmed();
    }
    return {};
}

std::vector<LicenceEntry> licencePageEntries(const QString& docRoot)
{
    std::vector<LicenceEntry> entries = LicenceRegistry::instance().collect();
    for (const LinkedLibrary& library : linkedLibraries()) {
        QFile file(docRoot + QLatin1Char('/') + library.debianPackage + QStringLiteral("/copyright"));
        QString copyright;
        if (file.open(QIODevice::ReadOnly))
            copyright = QString::fromUtf8(file.readAll()).trimmed();
        QString licence = mainLicenceOf(copyright);
        if (licence.isEmpty())
            licence = library.licence;
        QString text = library.name + QStringLiteral(" is used under the licence ") + licence + QLatin1Char('.');
        if (!copyright.isEmpty())
            text += QStringLiteral("\n\n") + copyright;
        entries.push_back(LicenceEntry{{library.name}, text});
    }
    return entries;
}

} // namespace tavrin
