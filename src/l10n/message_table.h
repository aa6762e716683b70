#pragma once
// One language's messages: constant (key, text) pairs compiled into the program, in the key order
// of the English table. Texts are UTF-8. A language whose table is empty shows English.

#include <span>

namespace tavrin::l10n {

struct Message {
    const char* key;
    const char* text;
};

using MessageTable = std::span<const Message>;

namespace messages {
extern const MessageTable en, hu, de, sk, cs, pl, ro, hr, sr, sl, fr, it, es, pt, nl, tr, el, ru, uk, sv,
    nb, da, fi, ar, bg, zh, sq, mk, bs, lt, lv, et, fa, he, ja, ko, hi, vi, id, th;
} // namespace messages

} // namespace tavrin::l10n
