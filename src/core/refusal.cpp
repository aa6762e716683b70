#include "core/refusal.h"

#include <array>
#include <utility>

namespace tavrin {

bool StartReader::add(QByteArrayView piece)
{
    if (isFull())
        return false;
    _bytes.append(piece);
    return !isFull();
}

QString StartReader::text() const { return QString::fromUtf8(_bytes); }

QCoro::Task<QString> readStart(QCoro::AsyncGenerator<QByteArray> stream)
{
    StartReader reader;
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            if (!reader.add(*it))
                break;
            co_await ++it;
        }
    } catch (...) {
        // A broken stream still tells what it held.
    }
    co_return reader.text();
}

bool looksLikeWebPage(const QString& body)
{
    qsizetype i = 0;
    while (i < body.size() && body.at(i).isSpace())
        ++i;
    if (i < body.size() && body.at(i) == QLatin1Char('<'))
        return true;
    return body.mid(i, 512).toLower().contains(QLatin1String("<html"));
}

namespace {

// Table order decides when a page names more than one product.
constexpr std::array<std::pair<const char*, const char*>, 24> kBlockers{{
    {"eset", "ESET"},
    {"kaspersky", "Kaspersky"},
    {"bitdefender", "Bitdefender"},
    {"avast", "Avast"},
    {"avg ", "AVG"},
    {"norton", "Norton"},
    {"mcafee", "McAfee"},
    {"trend micro", "Trend Micro"},
    {"avira", "Avira"},
    {"g data", "G DATA"},
    {"f-secure", "F-Secure"},
    {"malwarebytes", "Malwarebytes"},
    {"sophos", "Sophos"},
    {"fortiguard", "FortiGuard"},
    {"fortinet", "Fortinet"},
    {"webroot", "Webroot"},
    {"panda security", "Panda"},
    {"windows defender", "Microsoft Defender"},
    {"microsoft defender", "Microsoft Defender"},
    {"smartscreen", "Microsoft Defender SmartScreen"},
    {"cisco umbrella", "Cisco Umbrella"},
    {"opendns", "OpenDNS"},
    {"nextdns", "NextDNS"},
    {"adguard", "AdGuard"},
}};

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// The needle at the start of a word (no letter or digit right before it), so that a product name
// run into others ("NortonLifeLock", "sophosxl.net") still counts while "reset" does not name "eset".
bool containsAtWordStart(const QString& text, QLatin1String needle)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(needle, from);
        if (at < 0)
            return false;
        if (at == 0 || !isWordChar(text.at(at - 1)))
            return true;
        from = at + 1;
    }
}

} // namespace

std::optional<QString> blockerIn(const QString& body)
{
    const QString lower = body.toLower();
    for (const auto& [needle, name] : kBlockers)
        if (containsAtWordStart(lower, QLatin1String(needle)))
            return QString::fromLatin1(name);
    return std::nullopt;
}

Failure refusal(const QString& body, const QUrl& address)
{
    if (!looksLikeWebPage(body))
        return Failures::auth();
    return Failures::blocked(blockerIn(body), address.host());
}

} // namespace tavrin
