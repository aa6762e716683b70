#pragma once
// The licence page's entries: the notices registered at start-up, then the libraries this build
// links, each with its licence as the system's package states it.

#include "core/licence_notices.h"

#include <QString>
#include <vector>

namespace tavrin {

struct LinkedLibrary {
    QString name;           // as the page files it
    QString debianPackage;  // whose copyright file states the licence
    QString licence;        // the licence of the whole library, when the file cannot be read
};

const std::vector<LinkedLibrary>& linkedLibraries();

// The "License:" of the stanza for "Files: *" of a machine-readable copyright file; empty when
// the text has no such stanza.
QString mainLicenceOf(const QString& copyrightText);

// The registered notices, then one entry per linked library: its name, its licence and the
// package's copyright text (read under docRoot/<package>/copyright).
std::vector<LicenceEntry> licencePageEntries(const QString& docRoot = QStringLiteral("/usr/share/doc"));

} // namespace tavrin
