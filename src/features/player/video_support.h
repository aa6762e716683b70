#pragma once
// Whether the host offers accelerated OpenGL video output, asked once at start-up. Without it the
// player decodes in software and renders its texture at half scale.

#include <QCoro/QCoroTask>

namespace tavrin {

class VideoSupport {
public:
    // Asks the host's video channel. A null answer counts as accelerated; a failed question is
    // logged under "video.probe" and leaves the flag as it was.
    static QCoro::Task<void> probe();

    // True until a probe says otherwise: a host that cannot be asked is taken at its word of
    // silence, as a null answer is.
    static bool accelerated();
    // 1.0 with accelerated output, 0.5 without.
    static double textureScale() { return accelerated() ? 1.0 : 0.5; }
};

} // namespace tavrin
