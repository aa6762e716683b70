/*
 * Stores and checks the parental PIN through a salted, repeated hash, and makes repeated wrong
 * guesses wait. Creating and matching both go through deriveHash(), so they agree only while its
 * input form and round count stay the same. PinAttempts only does the counting: the caller asks
 * waitMs(), checks the PIN, then records the outcome. The whole state travels to and from JSON
 * with the settings.
 */
#include "data/models/parental_controls.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <algorithm>

namespace tavrin {
namespace {

// The round count is not stored with the hash, so changing it makes every saved PIN stop matching.
constexpr int kHashRounds = 64000;
constexpr int kSaltBytes = 8;

QString urlSafeBase64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

// No early exit on a mismatch, so the time taken does not tell how much of a guess was right.
bool constantTimeEquals(const QString& a, const QString& b)
{
    // Only the length can end the comparison early, and a derived hash has the same length for
    // every PIN.
    if (a.size() != b.size())
        return false;
    char16_t acc = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        acc |= char16_t(a[i].unicode() ^ b[i].unicode());
    return acc == 0;
}

} // namespace

std::optional<ParentalPin> ParentalPin::fromJson(const boost::json::value& value) { return fromJson(Json(value)); }

std::optional<ParentalPin> ParentalPin::fromJson(const Json& json)
{
    auto salt = json.str("salt");
    auto hash = json.str("hash");
    if (!salt || !hash)
        return std::nullopt;
    return ParentalPin{*salt, *hash};
}

boost::json::object ParentalPin::toJson() const
{
    boost::json::object o;
    o["salt"] = jsonString(salt);
    o["hash"] = jsonString(hash);
    return o;
}

bool ParentalPin::isWellFormed(const QString& pin)
{
    if (pin.size() < 4 || pin.size() > 8)
        return false;
    // Tested by code unit, so digits of other scripts are refused.
    for (QChar c : pin)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    return true;
}

QString ParentalPin::deriveHash(const QString& salt, const QString& pin)
{
    // The salt enters as its base64 text, not as the decoded bytes, so the stored text has to be
    // kept exactly. Later rounds hash the previous round's raw digest.
    QByteArray digest = (salt + QLatin1Char(':') + pin).toUtf8();
    QCryptographicHash sha(QCryptographicHash::Sha256);
    for (int i = 0; i < kHashRounds; ++i) {
        // Without the reset, each round would add to the data of the earlier ones.
        sha.reset();
        sha.addData(digest);
        digest = sha.result();
    }
    return urlSafeBase64(digest);
}

ParentalPin ParentalPin::create(const QString& pin)
{
    QByteArray bytes(kSaltBytes, Qt::Uninitialized);
    auto* gen = QRandomGenerator::system();
    for (int i = 0; i < kSaltBytes; ++i)
        bytes[i] = char(gen->bounded(256));
    const QString salt = urlSafeBase64(bytes);
    return ParentalPin{salt, deriveHash(salt, pin)};
}

bool ParentalPin::matches(const QString& pin) const
{
    if (pin.isEmpty())
        return false;
    return constantTimeEquals(deriveHash(salt, pin), hash);
}

void PinAttempts::recordWrong(qint64 nowMs)
{
    ++wrongInRow;
    // The first four misses cost nothing; the fifth starts the waiting.
    if (wrongInRow < freeAttempts)
        return;
    // The fifth miss waits 30 s, the sixth 60 s, the ninth 480 s, and from the tenth on the 15
    // minute limit holds. Capping the doublings keeps the shift small however high the count goes.
    const int doublings = std::min(wrongInRow - freeAttempts, 10);
    nextAttemptAtMs = nowMs + std::min(firstDelayMs << doublings, maxDelayMs);
}

qint64 PinAttempts::waitMs(qint64 nowMs) const
{
    // Limited again here because the stored time may lie far ahead of the present clock.
    return nowMs < nextAttemptAtMs ? std::min(nextAttemptAtMs - nowMs, maxDelayMs) : 0;
}

ParentalControls ParentalControls::fromJson(const boost::json::value& value) { return fromJson(Json(value)); }

ParentalControls ParentalControls::fromJson(const Json& json)
{
    ParentalControls c;
    c.pin = ParentalPin::fromJson(json.object("pin"));
    c.lockFlagged = json.boolean("lock_flagged", false);
    c.lockSettings = json.boolean("lock_settings", false);
    // Absent from documents written before the attempts were kept: no misses, no wait.
    c.attempts.wrongInRow = int(std::clamp<qint64>(json.integer("pin_misses").value_or(0), 0, 1'000'000));
    c.attempts.nextAttemptAtMs = std::max<qint64>(json.integer("pin_wait_until").value_or(0), 0);
    return c;
}

boost::json::object ParentalControls::toJson() const
{
    boost::json::object o;
    o["pin"] = pin ? boost::json::value(pin->toJson()) : boost::json::value(nullptr);
    o["lock_flagged"] = lockFlagged;
    o["lock_settings"] = lockSettings;
    o["pin_misses"] = attempts.wrongInRow;
    o["pin_wait_until"] = attempts.nextAttemptAtMs;
    return o;
}

ParentalControls ParentalControls::copyWith(const Changes& changes) const
{
    // An empty field in the changes means keep the present value, so a PIN can be replaced here
    // but not removed. The attempts are carried over unchanged.
    ParentalControls c = *this;
    if (changes.pin) c.pin = *changes.pin;
    if (changes.lockFlagged) c.lockFlagged = *changes.lockFlagged;
    if (changes.lockSettings) c.lockSettings = *changes.lockSettings;
    return c;
}

} // namespace tavrin
