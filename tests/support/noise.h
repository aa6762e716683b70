#pragma once
// Deterministic pseudo-random bytes for readers that must survive anything.

#include <QByteArray>

namespace tavrin::test {

inline QByteArray noiseBytes(quint32 seed, int count)
{
    QByteArray noise;
    noise.reserve(count);
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.append(char(seed >> 16));
    }
    return noise;
}

} // namespace tavrin::test
