#pragma once
// Licence notices of the native libraries the player is built on, kept in a registry that the
// licence page reads each time it collects its entries.

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <vector>

namespace tavrin {

// One entry of the licence page: the package names it is filed under and its text, whose
// paragraphs are separated by blank lines.
struct LicenceEntry {
    QStringList packages;
    QString text;

    QStringList paragraphs() const { return text.split(QStringLiteral("\n\n")); }
    bool operator==(const LicenceEntry&) const = default;
};

using LicenceSource = std::function<std::vector<LicenceEntry>()>;

class LicenceRegistry {
public:
    static LicenceRegistry& instance();

    void addSource(LicenceSource source);
    // Every source's entries, in the order the sources were added.
    std::vector<LicenceEntry> collect() const;

private:
    mutable std::mutex _mutex;
    std::vector<LicenceSource> _sources;
};

// The libmpv notice, then the FFmpeg notice, stating the licences and build options of the
// libraries this build links (Debian 12's libmpv2 and FFmpeg 5.1 packages).
std::vector<LicenceEntry> nativeLicenceNotices();

// Adds the native notices to the registry; later calls add nothing more.
void registerNativeLicenses();

} // namespace tavrin
