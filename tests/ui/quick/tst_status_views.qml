import QtQuick
import QtQuick.Controls
import QtTest
import Tavrin.Ui

TestCase {
    id: testCase
    name: "StatusViews"
    when: windowShown
    width: 800
    height: 600

    Component {
        id: failureView
        FailureView {
            width: 600
            height: 400
            property int retries: 0
            property int backs: 0
            onRetry: retries++
            onBack: backs++
        }
    }
    Component { id: artwork; Artwork { width: 120; height: 180 } }
    Component { id: poster; PosterTile { width: 160 } }
    Component {
        id: warmUp
        WarmUp {
            delegate: PosterTile {
                width: 160
                title: "Aa"
                activeFocusOnTab: false
            }
        }
    }
    Component { id: focusHolder; Item { width: 10; height: 10 } }
    Component { id: loading; LoadingView { width: 300; height: 200 } }
    Component {
        id: brokenPart
        SafeLoader {
            width: 300
            height: 100
        }
    }

    function text(item, name) {
        return findChild(item, name).text
    }

    function cleanup() {
        testHooks.useEnglish()
    }

    function test_failureByKind_data() {
        return [
            { tag: "expired", failure: testHooks.expiredFailure(), title: "Sign-in was refused",
              body: "This subscription has expired.", icon: "lock_outline", retry: false },
            { tag: "server 503", failure: testHooks.serverFailure(503), title: "The server had a problem",
              body: "The server reported an error (503).", icon: "error_outline", retry: true },
            { tag: "no key", failure: testHooks.plainFailure("network", "Raw English words {x}"), title: "No connection",
              body: "Raw English words {x}", icon: "wifi_off", retry: true },
        ]
    }

    function test_failureByKind(data) {
        const view = createTemporaryObject(failureView, testCase.parent, { failure: data.failure })
        compare(text(view, "title"), data.title)
        compare(text(view, "body"), data.body)
        compare(findChild(view, "icon").name, data.icon)
        compare(findChild(view, "retry").visible, data.retry)
        verify(!findChild(view, "back").visible, "no back without asking for one")
        if (data.retry) {
            mouseClick(findChild(view, "retry"))
            compare(view.retries, 1)
        }
    }

    function test_failureBackButtonAndLanguage() {
        const view = createTemporaryObject(failureView, testCase.parent, { failure: testHooks.plainFailure("unknown", "As is"), hasBack: true })
        compare(findChild(view, "back").text, "Back")
        view.backLabel = "Playlists"
        compare(findChild(view, "back").text, "Playlists")
        mouseClick(findChild(view, "back"))
        compare(view.backs, 1)
        testHooks.useLanguage("de")
        verify(text(view, "title") !== "Something went wrong", "the title follows the language")
        compare(text(view, "body"), "As is", "a message without a key stays as written")
    }

    function test_artworkLoadsOnlyWebAddresses_data() {
        return [
            { tag: "empty", url: "", source: "" },
            { tag: "file", url: "file:///etc/passwd", source: "" },
            { tag: "qrc", url: "qrc:/tavrin/ui/Icon.qml", source: "" },
            { tag: "data", url: "data:image/png;base64,AAAA", source: "" },
            // Rounded (12 pixels at a pixel ratio of 1) and cut to the view by the provider.
            { tag: "http", url: "http://127.0.0.1:9/p.png", source: "image://artwork/round/12/1/http%3A%2F%2F127.0.0.1%3A9%2Fp.png" },
        ]
    }

    function test_artworkLoadsOnlyWebAddresses(data) {
        const art = createTemporaryObject(artwork, testCase.parent, { url: data.url, title: "Das Boot" })
        compare(findChild(art, "picture").source.toString(), data.source)
        verify(findChild(art, "placeholder").visible)
        compare(findChild(art, "initials").text, "DB")
        verify(!findChild(art, "placeholderIcon").visible)
    }

    function test_placeholderIconForABlankTitle() {
        const art = createTemporaryObject(artwork, testCase.parent, { title: "   ", placeholderIcon: "movie" })
        verify(findChild(art, "placeholderIcon").visible)
        verify(!findChild(art, "initials").visible)
        compare(findChild(art, "placeholder").color, ArtworkRules.tint("   ", AppTheme.surfaceContainerHighest))
        const empty = createTemporaryObject(artwork, testCase.parent, { title: "" })
        compare(findChild(empty, "placeholder").color, AppTheme.surfaceContainerHighest)
    }

    function test_posterChipHeartAndResumeBar() {
        const tile = createTemporaryObject(poster, testCase.parent, { title: "Arrival", rating: 7.5, progress: 0.4 })
        verify(findChild(tile, "ratingChip").visible)
        compare(findChild(tile, "ratingChip").text, "7.5")
        verify(findChild(tile, "resumeBar").visible)
        fuzzyCompare(findChild(tile, "resumeFill").width, tile.width * 0.4, 0.5)
        tile.rating = 0
        tile.progress = 2
        verify(!findChild(tile, "ratingChip").visible)
        compare(findChild(tile, "resumeFill").width, tile.width)
        tile.progress = 0
        verify(!findChild(tile, "resumeBar").visible)
        compare(findChild(tile, "title").textFormat, Text.PlainText)

        let favourites = 0
        tile.favouriteToggled.connect(function() { favourites++ })
        let taps = 0
        tile.tapped.connect(function() { taps++ })
        mouseClick(findChild(tile, "favouriteButton"))
        compare(favourites, 1)
        compare(taps, 0, "the heart does not open the tile")
    }

    function test_warmUpMakesOneTileOutOfSightAndLetsItGo() {
        const holder = createTemporaryObject(focusHolder, testCase.parent)
        holder.forceActiveFocus()
        const warm = createTemporaryObject(warmUp, testCase.parent)
        tryVerify(function() { return findChild(warm, "favouriteButton") !== null }, 20000, "the tile is made")
        const picture = findChild(warm, "warmUpPicture")
        tryVerify(function() { return picture.status === Image.Ready && picture.visible }, 20000,
                  "a picture is drawn too (it makes the renderer's texture atlas)")
        verify(warm.clip && warm.width === 0 && warm.height === 0, "drawn inside an empty clip")
        verify(holder.activeFocus, "the focus stays where it was")
        tryVerify(function() { return warm.done }, 20000, "the warm-up ends")
        tryVerify(function() { return findChild(warm, "favouriteButton") === null }, 20000, "the tile is let go")
        verify(!picture.visible && picture.status === Image.Null, "the picture is let go")
        verify(holder.activeFocus)
    }

    function test_loadingViewCaptionAndProgress() {
        const view = createTemporaryObject(loading, testCase.parent, { message: "Starting up" })
        compare(text(view, "caption"), "Starting up")
        verify(findChild(view, "spinner").running)
        view.progress = 0.5
        verify(!findChild(view, "spinner").running)
        compare(findChild(view, "progress").value, 0.5)
    }

    function test_aBrokenPartShowsTheErrorBox() {
        ignoreWarning(/.*/)
        const part = createTemporaryObject(brokenPart, testCase.parent)
        part.source = Qt.resolvedUrl("BrokenPart.qml")
        tryVerify(function() { return part.failed })
        const box = findChild(part, "widgetErrorBox")
        verify(box.visible)
        compare(findChild(box, "message").text, "This part of the screen could not be shown.")
        compare(findChild(box, "message").maximumLineCount, 4)
    }
}
