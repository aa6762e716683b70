#pragma once
// Pictures for the demo catalogue: small PNGs that differ by address, so that channel logos and
// posters look like a real catalogue's without shipping any picture.

#include <QByteArray>
#include <QString>

namespace tavrin::test {

// A PNG for a path under /icons/: a square logo for live/..., a 2 : 3 poster otherwise.
QByteArray demoPicture(const QString& path);

} // namespace tavrin::test
