#pragma once
// Guides whose descriptions pack like real ones: the generated guide's texts repeat and pack about
// 32:1, real descriptions about 3:1.

#include "lcg.h"

#include <QByteArray>

// 200 random characters more at the end of every description of the block.
inline void addDescriptionNoise(QByteArray& block, Lcg& r)
{
    qsizetype at = 0;
    while ((at = block.indexOf("</desc>", at)) >= 0) {
        QByteArray noise;
        for (int i = 0; i < 150; ++i)
            noise += char(r.next());
        const QByteArray text = ' ' + noise.toBase64();
        block.insert(at, text);
        at += text.size() + 7;
    }
}
