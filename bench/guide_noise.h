#pragma once
// Guides whose descriptions pack like real ones: the generated guide's texts repeat and pack about
// 32:1, real descriptions about 3:1.

#include "lcg.h"

#include <QByteArray>
#include <QSet>
#include <algorithm>
#include <iterator>
#include <vector>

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

// Every description of the block in place of its own: about 290 characters of words of one to
// three syllables from a vocabulary of 5,000, drawn with a Zipf-like frequency (the word of rank
// k about 1/k as often as the most frequent), in sentences. Descriptions written so pack about
// 3:1 like those of real guides; random characters pack only about 1.3:1.
inline void writeDescriptionWords(QByteArray& block, Lcg& r)
{
    static const auto vocabulary = [] {
        static const char* const syllables[] = {"ka", "ro", "men", "ta", "li", "os", "ver", "an", "de", "mi",
                                                "sto", "re", "la", "pro", "gram", "ni", "cor", "tu", "be", "sa",
                                                "el", "ing", "ter", "on", "ar", "con", "dis", "ly", "ment", "ous"};
        struct Vocabulary {
            std::vector<QByteArray> words;
            std::vector<double> upTo; // the frequencies of the words up to each rank, summed
        } v;
        Lcg g{7};
        QSet<QByteArray> seen;
        double sum = 0;
        while (v.words.size() < 5000) {
            QByteArray word;
            for (int n = 1 + g.below(3); n > 0; --n)
                word += syllables[g.below(int(std::size(syllables)))];
            if (seen.contains(word))
                continue;
            seen.insert(word);
            v.words.push_back(word);
            sum += 1.0 / double(v.words.size());
            v.upTo.push_back(sum);
        }
        return v;
    }();
    qsizetype at = 0;
    while ((at = block.indexOf("<desc", at)) >= 0) {
        const qsizetype from = block.indexOf('>', at) + 1;
        const qsizetype to = block.indexOf("</desc>", from);
        QByteArray text;
        bool capital = true;
        while (text.size() < 290) {
            const double pick = double(r.next()) / 2147483648.0 * vocabulary.upTo.back(); // next() gives 31 bits
            const auto rank = std::upper_bound(vocabulary.upTo.begin(), vocabulary.upTo.end(), pick) - vocabulary.upTo.begin();
            QByteArray word = vocabulary.words[size_t(qMin<qsizetype>(rank, qsizetype(vocabulary.words.size()) - 1))];
            if (capital)
                word[0] = char(word[0] - 'a' + 'A');
            const int mark = r.below(100);
            capital = mark < 8;
            text += (text.isEmpty() ? "" : " ") + word + (capital ? "." : mark < 14 ? "," : "");
        }
        block.replace(from, to - from, text);
        at = from + text.size();
    }
}
