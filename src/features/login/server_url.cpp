/*
 * Turns typed text into a base address with optional credentials, and a stored address back into
 * text to show. parse() assumes http when no scheme is given, strips script names from the path
 * and takes the credentials from the query. describe() leaves out the scheme and a default port,
 * so editable() must put https back or parse() would read the text as http.
 */
#include "features/login/server_url.h"

#include <QStringList>

namespace tavrin {

namespace {

int _defaultPort(const QString& scheme) { return scheme == QLatin1String("https") ? 443 : 80; }

// Form-encoded: "+" is a blank, percent-escapes decoded, the last of a repeated name wins.
std::optional<QString> _queryValue(const QString& encodedQuery, const QString& name)
{
    // Tells an absent name from an empty one: "username=" gives an empty string, no such pair
    // gives nothing.
    std::optional<QString> value;
    const QStringList pairs = encodedQuery.split(QLatin1Char('&'));
    for (const QString& pair : pairs) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString rawName = eq < 0 ? pair : pair.left(eq);
        const QString rawValue = eq < 0 ? QString() : pair.mid(eq + 1);
        // Blanks must come before the percent-decoding, or an escaped plus would be lost too:
        // "a+b%2Bc" becomes "a b+c".
        auto decode = [](QString s) {
            s.replace(QLatin1Char('+'), QLatin1Char(' '));
            return QUrl::fromPercentEncoding(s.toUtf8());
        };
        if (decode(rawName) == name)
            value = decode(rawValue);
    }
    return value;
}

} // namespace

std::optional<ParsedServer> ServerUrl::parse(const QString& input)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Needed before QUrl sees the text, which could take the host in "example.com:8080" for a
    // scheme.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;

    // Empty segments and script names are dropped in any letter case: "/tv//get.PHP" leaves "/tv".
    QStringList segments;
    for (const QString& segment : url.path(QUrl::FullyEncoded).split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment.toLower().endsWith(QLatin1String(".php")))
            continue;
        segments << segment;
    }

    // Built from chosen parts, so user info, query and fragment never reach the base address.
    QUrl base;
    base.setScheme(scheme);
    base.setHost(url.host(QUrl::FullyEncoded), QUrl::TolerantMode);
    base.setPort(url.port(_defaultPort(scheme)));
    if (!segments.isEmpty())
        base.setPath(QLatin1Char('/') + segments.join(QLatin1Char('/')), QUrl::TolerantMode);

    ParsedServer parsed{base, std::nullopt, std::nullopt};
    if (url.hasQuery()) {
        const QString query = url.query(QUrl::FullyEncoded);
        parsed.username = _queryValue(query, QStringLiteral("username"));
        parsed.password = _queryValue(query, QStringLiteral("password"));
    }
    return parsed;
}

QString ServerUrl::describe(const QUrl& address)
{
    QString host = address.host();
    // Without its brackets an IPv6 host reads back as a host and a port.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString out = host;
    const QString scheme = address.scheme().toLower();
    const int port = address.port();
    // An absent port is -1. Schemes other than https are measured against 80, so https on port 80
    // still shows ":80".
    if (port >= 0 && port != _defaultPort(scheme == QLatin1String("https") ? scheme : QStringLiteral("http")))
        out += QLatin1Char(':') + QString::number(port);
    out += address.path(QUrl::FullyEncoded);
    return out;
}

QString ServerUrl::editable(const QUrl& address, PlaylistKind kind)
{
    // An M3U address keeps its query, which describe() would drop.
    if (kind == PlaylistKind::m3u)
        return address.toString(QUrl::FullyEncoded);
    const QString shown = describe(address);
    return address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? QStringLiteral("https://") + shown : shown;
}

} // namespace tavrin
