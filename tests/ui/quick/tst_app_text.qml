import QtQuick
import QtTest
import Tavrin.Ui

TestCase {
    name: "AppText"

    Text { id: retry; text: AppText.t("common.retry") }
    Text { id: connecting; text: AppText.t("failure.connectingTo", {name: "Living room"}) }
    Text { id: language; text: AppText.nativeName }

    function cleanup() {
        AppTextCore.code = "en"
    }

    function test_boundTextsFollowTheLanguage() {
        compare(retry.text, "Try again")
        compare(connecting.text, "Connecting to Living room")

        testHooks.useTestLanguage()
        compare(retry.text, "Újra")
        compare(connecting.text, "Kapcsolódás: Living room")

        AppTextCore.code = "en"
        compare(retry.text, "Try again")
        compare(connecting.text, "Connecting to Living room")
    }

    function test_languageRecordAndDirection() {
        AppTextCore.code = "he"
        compare(language.text, "עברית")
        verify(AppText.rightToLeft)
        AppTextCore.code = "hu"
        compare(language.text, "Magyar")
        verify(!AppText.rightToLeft)
        compare(AppText.t("no.such.key"), "no.such.key")
        AppTextCore.code = "en"
        compare(AppText.t("settings.connectionsInUse", {active: 2}), "2 of {max} in use")
    }
}
