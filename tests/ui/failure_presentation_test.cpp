/*
 * Checks what the screen says about a Failure: FailureFacts holds the icon, the title key and the
 * retry flag, while its static body builds the sentence in the language of the AppText handed in.
 * Titles are compared after the lookup, so a wrong key and a wrong text both fail here.
 */
#include "ui/failure_presentation.h"

#include "l10n/app_locale.h"
#include "l10n/app_text.h"

#include <gtest/gtest.h>

using namespace tavrin;

TEST(FailurePresentation, IconAndTitleByKind)
{
    const struct {
        FailureKind kind;
        const char* icon;
        const char* title;
    } cases[] = {
        {FailureKind::network, "wifi_off", "No connection"},
        {FailureKind::timeout, "hourglass_disabled", "The server is slow to answer"},
        {FailureKind::auth, "lock_outline", "Sign-in was refused"},
        {FailureKind::blocked, "shield", "The connection was blocked"},
        {FailureKind::badResponse, "error_outline", "Unexpected response"},
        {FailureKind::server, "error_outline", "The server had a problem"},
        {FailureKind::playback, "videocam_off", "Playback stopped"},
        {FailureKind::storage, "sd_card_alert", "Local storage problem"},
        {FailureKind::notFound, "search_off", "Not found"},
        {FailureKind::unknown, "error_outline", "Something went wrong"},
    };
    AppText english;
    for (const auto& c : cases) {
        // The message is the same in each case, so a different icon or title can come only from
        // the kind.
        const FailureFacts facts(Failure(c.kind, QStringLiteral("m")));
        EXPECT_EQ(facts.icon, QString::fromLatin1(c.icon));
        EXPECT_EQ(english.call(facts.titleKey), QString::fromUtf8(c.title)) << facts.titleKey.toStdString();
        EXPECT_EQ(facts.kind, failureKindName(c.kind));
    }
}

TEST(FailurePresentation, BodyFromKeyAndParamsElseTheEnglishMessage)
{
    AppText english;
    const Failure expired = Failures::expired();
    EXPECT_EQ(FailureFacts::body(expired, english), QStringLiteral("This subscription has expired."));
    EXPECT_FALSE(FailureFacts(expired).retryable);

    const Failure server = Failures::server(503);
    EXPECT_EQ(FailureFacts::body(server, english), QStringLiteral("The server reported an error (503)."));
    const FailureFacts facts(server);
    EXPECT_TRUE(facts.retryable);
    // A parameter is itself a list of a name and a value: here the one pair status and 503.
    ASSERT_EQ(facts.params.size(), 1);
    EXPECT_EQ(facts.params.at(0).toList().at(0).toString(), QStringLiteral("status"));
    EXPECT_EQ(facts.params.at(0).toList().at(1).toString(), QStringLiteral("503"));

    // With no key to look up, the message itself is the body in each language. Its braces stay as
    // written, because there is no parameter to fill in.
    const Failure plain(FailureKind::unknown, QStringLiteral("Disk on fire {status}"));
    for (const AppLocale& locale : AppLocale::all()) {
        AppText text(locale);
        EXPECT_EQ(FailureFacts::body(plain, text), QStringLiteral("Disk on fire {status}")) << locale.code().toStdString();
    }
    AppText hungarian(*AppLocale::byCode(QStringLiteral("hu")));
    // The translated sentence must differ from the English one and still carry the number.
    EXPECT_NE(FailureFacts::body(server, hungarian), FailureFacts::body(server, english));
    EXPECT_TRUE(FailureFacts::body(server, hungarian).contains(QStringLiteral("503")));
}
