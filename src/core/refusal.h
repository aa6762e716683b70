#pragma once
// Reading a refused answer (HTTP 401/403): wrong credentials, or a block page put in the way by
// an antivirus product, a web filter or a filtering DNS service. The two need different advice.

#include "core/failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <optional>

namespace tavrin {

// Collects the start of an answer body. Pieces are kept whole; once more than `limit` bytes are
// held, add() answers false and the reader should stop and cancel the stream.
class StartReader {
public:
    static constexpr qsizetype limit = 65535;

    bool add(QByteArrayView piece);
    bool isFull() const { return _bytes.size() > limit; }
    const QByteArray& bytes() const { return _bytes; }
    // UTF-8, malformed sequences replaced; never fails.
    QString text() const;

private:
    QByteArray _bytes;
};

// The start of a body read from a stream of pieces; a stream error ends it with what was held.
// Leaving the loop early destroys (and so cancels) the stream.
QCoro::Task<QString> readStart(QCoro::AsyncGenerator<QByteArray> stream);

// A web page rather than a data answer: starts with "<" after white space, or names "<html" in
// its first 512 characters.
bool looksLikeWebPage(const QString& body);

// The blocking product a page names, if any. Products are tried in a fixed order and matched as
// whole words, so that "reset" does not count as the "eset" product.
std::optional<QString> blockerIn(const QString& body);

// The failure for a refused request to address: a block page gives `blocked` (naming the product
// and the host), anything else rejected credentials.
Failure refusal(const QString& body, const QUrl& address);

} // namespace tavrin
