#include "core/huffman_deflate.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavrin {

namespace {

constexpr int kLiterals = 257; // the bytes and the end of the block
constexpr int kEndOfBlock = 256;
constexpr int kDistances = 2; // none is used; two codes of one bit make the code complete
constexpr int kPrecodeSymbols = 19;
constexpr int kMaxLength = 15;
constexpr int kMaxPrecodeLength = 7;
// The order in which the precode's lengths are sent.
constexpr std::array<quint8, kPrecodeSymbols> kPrecodeOrder{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Huffman code lengths for the counts, none above maxLength. Every symbol counted gets a length,
// and at least two symbols do (a code of one word is not complete). Counts are halved until the
// longest length fits: rare with the few kilobytes packed here, and the code stays complete.
template<int N>
void codeLengths(std::array<quint32, N> counts, int maxLength, std::array<quint8, N>& lengths)
{
    int used = int(std::count_if(counts.begin(), counts.end(), [](quint32 c) { return c != 0; }));
    for (int s = 0; s < N && used < 2; ++s)
        if (counts[s] == 0) {
            counts[s] = 1;
            ++used;
        }
    std::array<quint16, N> symbols;
    std::array<quint16, N> leafParent;
    std::array<quint16, N> nodeParent;
    std::array<quint8, N> depth;
    while (true) {
        int m = 0;
        for (int s = 0; s < N; ++s)
            if (counts[s] != 0)
                symbols[m++] = quint16(s);
        std::sort(symbols.begin(), symbols.begin() + m, [&](quint16 a, quint16 b) {
            return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
        });
        // Two queues: the leaves by weight, and the joined nodes, made in order of weight.
        std::array<quint64, N> nodeWeights;
        int leaf = 0, node = 0;
        for (int k = 0; k < m - 1; ++k) {
            quint64 sum = 0;
            for (int pick = 0; pick < 2; ++pick) {
                if (leaf < m && (node >= k || counts[symbols[leaf]] <= nodeWeights[node])) {
                    sum += counts[symbols[leaf]];
                    leafParent[leaf++] = quint16(k);
                } else {
                    sum += nodeWeights[node];
                    nodeParent[node++] = quint16(k);
                }
            }
            nodeWeights[k] = sum;
        }
        // The root is the last node made; a node's parent was made after it.
        depth[m - 2] = 0;
        for (int k = m - 3; k >= 0; --k)
            depth[k] = quint8(depth[nodeParent[k]] + 1);
        lengths.fill(0);
        int longest = 0;
        for (int i = 0; i < m; ++i) {
            const int d = depth[leafParent[i]] + 1;
            lengths[symbols[i]] = quint8(std::min(d, 255));
            longest = std::max(longest, d);
        }
        if (longest <= maxLength)
            return;
        for (quint32& c : counts)
            if (c != 0)
                c = (c >> 1) | 1;
    }
}

// Each byte with its bits in the other order.
constexpr std::array<quint8, 256> kReversed = [] {
    std::array<quint8, 256> r{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            if (b & (1 << k))
                r[b] |= quint8(0x80 >> k);
    return r;
}();

// The canonical codes of the lengths, bit-reversed as deflate sends them (first bit lowest).
template<int N>
void canonicalCodes(const std::array<quint8, N>& lengths, std::array<quint16, N>& codes)
{
    std::array<quint16, kMaxLength + 2> perLength{};
    for (quint8 l : lengths)
        if (l != 0)
            ++perLength[l];
    std::array<quint16, kMaxLength + 2> next{};
    quint32 code = 0;
    for (int l = 1; l <= kMaxLength; ++l) {
        code = (code + perLength[l - 1]) << 1;
        next[l] = quint16(code);
    }
    for (int s = 0; s < N; ++s) {
        const int l = lengths[s];
        if (l == 0) {
            codes[s] = 0;
            continue;
        }
        const quint32 c = next[l]++;
        codes[s] = quint16(((quint32(kReversed[c & 0xFF]) << 8) | kReversed[c >> 8]) >> (16 - l));
    }
}

// Bits written first bit lowest; whole 32-bit words go out as they fill.
struct BitWriter {
    uchar* out;
    quint64 bits = 0;
    int count = 0;

    void put(quint32 value, int length)
    {
        bits |= quint64(value) << count;
        count += length;
        if (count >= 32) {
            const auto word = quint32(bits);
            std::memcpy(out, &word, 4);
            out += 4;
            bits >>= 32;
            count -= 32;
        }
    }
    void putBytes() // what is whole of the bits held
    {
        while (count >= 8) {
            *out++ = uchar(bits);
            bits >>= 8;
            count -= 8;
        }
    }
};

struct LengthCode {
    quint8 symbol; // 0-15 a length, 16 repeat the last 3-6 times, 17 zero 3-10 times, 18 zero 11-138 times
    quint8 extra;
};

// The literal and distance code lengths as one run-length coded sequence, as deflate sends them.
int runLengths(const quint8* lengths, int n, LengthCode* out)
{
    int k = 0;
    for (int i = 0; i < n;) {
        const quint8 v = lengths[i];
        int run = 1;
        while (i + run < n && lengths[i + run] == v)
            ++run;
        i += run;
        if (v == 0) {
            for (; run >= 11; run -= std::min(run, 138))
                out[k++] = {18, quint8(std::min(run, 138) - 11)};
            if (run >= 3) {
                out[k++] = {17, quint8(run - 3)};
                run = 0;
            }
        } else {
            out[k++] = {v, 0};
            --run;
            for (; run >= 3; run -= std::min(run, 6))
                out[k++] = {16, quint8(std::min(run, 6) - 3)};
        }
        for (; run > 0; --run)
            out[k++] = {v, 0};
    }
    return k;
}

} // namespace

QByteArray HuffmanDeflater::deflated(QByteArrayView data)
{
    const auto* p = reinterpret_cast<const uchar*>(data.data());
    const qsizetype n = data.size();

    // Counted in four tables, so that a run of one byte does not wait on its own count.
    std::array<std::array<quint32, 256>, 4> tables{};
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        ++tables[0][p[i]];
        ++tables[1][p[i + 1]];
        ++tables[2][p[i + 2]];
        ++tables[3][p[i + 3]];
    }
    for (; i < n; ++i)
        ++tables[0][p[i]];
    std::array<quint32, kLiterals> counts{};
    for (int b = 0; b < 256; ++b)
        counts[b] = tables[0][b] + tables[1][b] + tables[2][b] + tables[3][b];
    counts[kEndOfBlock] = 1;

    std::array<quint8, kLiterals> lengths;
    codeLengths<kLiterals>(counts, kMaxLength, lengths);
    std::array<quint16, kLiterals> codes;
    canonicalCodes<kLiterals>(lengths, codes);

    quint8 allLengths[kLiterals + kDistances];
    std::copy(lengths.begin(), lengths.end(), allLengths);
    allLengths[kLiterals] = allLengths[kLiterals + 1] = 1;
    LengthCode runs[kLiterals + kDistances];
    const int runCount = runLengths(allLengths, kLiterals + kDistances, runs);
    std::array<quint32, kPrecodeSymbols> precodeCounts{};
    for (int r = 0; r < runCount; ++r)
        ++precodeCounts[runs[r].symbol];
    std::array<quint8, kPrecodeSymbols> precodeLengths;
    codeLengths<kPrecodeSymbols>(precodeCounts, kMaxPrecodeLength, precodeLengths);
    std::array<quint16, kPrecodeSymbols> precodeCodes;
    canonicalCodes<kPrecodeSymbols>(precodeLengths, precodeCodes);
    int sentPrecode = kPrecodeSymbols;
    while (sentPrecode > 4 && precodeLengths[kPrecodeOrder[sentPrecode - 1]] == 0)
        --sentPrecode;

    // The header is under 300 bytes; a byte takes at most 15 bits; the fast loop writes 8 bytes
    // at a time.
    // Written in place and cut to its length: no copy of the stream afterwards.
    QByteArray deflated(300 + n * kMaxLength / 8 + 16, Qt::Uninitialized);
    auto* const begin = reinterpret_cast<uchar*>(deflated.data());
    BitWriter w{begin};
    w.put(1, 1); // the last block
    w.put(2, 2); // with codes of its own
    w.put(kLiterals - 257, 5);
    w.put(kDistances - 1, 5);
    w.put(quint32(sentPrecode - 4), 4);
    for (int k = 0; k < sentPrecode; ++k)
        w.put(precodeLengths[kPrecodeOrder[k]], 3);
    static constexpr int extraBits[3] = {2, 3, 7};
    for (int r = 0; r < runCount; ++r) {
        const LengthCode& c = runs[r];
        w.put(precodeCodes[c.symbol], precodeLengths[c.symbol]);
        if (c.symbol >= 16)
            w.put(c.extra, extraBits[c.symbol - 16]);
    }

    // Three codes (45 bits at most) go in before the whole bytes go out.
    std::array<quint64, 256> codeOf;
    std::array<quint8, 256> lengthOf;
    for (int b = 0; b < 256; ++b) {
        codeOf[b] = codes[b];
        lengthOf[b] = lengths[b];
    }
    w.putBytes();
    uchar* out = w.out;
    quint64 bits = w.bits;
    int count = w.count;
    i = 0;
    // Four codes of at most 14 bits and the 7 bits held fit in 64: four bytes a step then.
    if (*std::max_element(lengthOf.begin(), lengthOf.end()) <= 14) {
        for (; i + 4 <= n; i += 4) {
            const uchar x = p[i], y = p[i + 1], z = p[i + 2], v = p[i + 3];
            const int la = lengthOf[x], lab = la + lengthOf[y], labc = lab + lengthOf[z];
            bits |= (codeOf[x] | (codeOf[y] << la) | (codeOf[z] << lab) | (codeOf[v] << labc)) << count;
            count += labc + lengthOf[v];
            std::memcpy(out, &bits, 8);
            out += count >> 3;
            bits >>= count & ~7;
            count &= 7;
        }
    }
    for (; i + 3 <= n; i += 3) {
        // The three codes are joined apart from the bits held, so that only one shift waits on them.
        const uchar x = p[i], y = p[i + 1], z = p[i + 2];
        const int la = lengthOf[x], lab = la + lengthOf[y];
        bits |= (codeOf[x] | (codeOf[y] << la) | (codeOf[z] << lab)) << count;
        count += lab + lengthOf[z];
        std::memcpy(out, &bits, 8);
        out += count >> 3;
        bits >>= count & ~7;
        count &= 7;
    }
    w.out = out;
    w.bits = bits;
    w.count = count;
    for (; i < n; ++i)
        w.put(codes[p[i]], lengths[p[i]]);
    w.put(codes[kEndOfBlock], lengths[kEndOfBlock]);
    w.putBytes();
    if (w.count > 0)
        *w.out++ = uchar(w.bits);
    deflated.truncate(qsizetype(w.out - begin));
    return deflated;
}

} // namespace tavrin
