#pragma once
// A small deterministic generator (no std::rand): the same workloads on every machine and run.

#include <QtGlobal>

struct Lcg {
    quint64 s;
    quint32 next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(s >> 33);
    }
    int below(int n) { return int(next() % quint32(n)); }
};
