/*
 * Masks credentials in text with three patterns applied in turn, each keeping its first group and
 * starring what follows.
 */
#include "core/redact.h"

#include <QRegularExpression>

namespace tavrin {

QString redact(const QString& text)
{
    if (text.isEmpty())
        return text;
    static const QRegularExpression streamPath(
        QStringLiteral(R"((/(?:live|movie|series|timeshift)/)[^/\s?#"'<>]+/[^/\s?#"'<>]+(?=/))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression query(QStringLiteral(R"(((?:^|[?&;\s"'])(?:username|password)=)[^&\s#"'<>]*)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression userInfo(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://)[^/\s@?#"'<>]+@)"));

    QString out = text;
    out.replace(streamPath, QStringLiteral("\\1***/***"));
    out.replace(query, QStringLiteral("\\1***"));
    out.replace(userInfo, QStringLiteral("\\1***@"));
    return out;
}

} // namespace tavrin
