#pragma once
// What a rendering must pass to read right, found from the window's item tree as it is drawn:
// - contrast: a text's colour against what it is drawn on is at least 4.5:1 (3:1 for large text
//   and for icons);
// - cut: a text is not elided or clipped while there is room for it;
// - overlap: no two texts or icons drawn on top of each other.
// Each fault is one line naming its kind, the text and why.

#include <QStringList>

class QQuickWindow;

namespace tavrin::test {

QStringList renderingFaults(QQuickWindow& window);

} // namespace tavrin::test
