#pragma once
#include <QByteArray>

namespace tavrin {
class NativeChannels;

// Whether an accelerated OpenGL 3.2 core, double-buffered context can be made. A software
// rasteriser (llvmpipe, softpipe, swrast, lavapipe) counts as none.
bool acceleratedGlAvailable();
bool isSoftwareRenderer(const QByteArray& glRenderer);

// The video channel: "acceleratedGl" answers the question above; every other method is answered
// as not implemented.
void registerVideoChannel(NativeChannels& channels);

} // namespace tavrin
