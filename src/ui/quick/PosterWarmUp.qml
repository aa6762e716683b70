import QtQuick
import Tavrin.Ui.Core

// Makes one poster tile ahead of a grid, while its list still loads, and lets it go: the first
// tile of a window loads the tiles' types, fonts and glyphs, and its first frame builds what the
// renderer needs for them, which would otherwise all fall in the frame where the rows arrive.
// The tile is made a piece per frame, drawn inside an empty clip (so nothing shows), never takes
// the focus or the pointer, and is gone a quarter of a second after it was made; once per item.
Item {
    id: root
    // Whether to make it now (the list is loading); a warm-up once done is not made again.
    property bool active: true
    readonly property bool done: _done
    property bool _done: false

    width: 0
    height: 0
    clip: true
    enabled: false

    Loader {
        id: loader
        active: root.active && !root._done
        asynchronous: true
        sourceComponent: PosterTile {
            width: 160
            title: "Aa"
            rating: 7.5
            progress: 0.5
            activeFocusOnTab: false
            Accessible.ignored: true
        }
        onLoaded: release.start()
    }
    Timer {
        id: release
        interval: 250
        onTriggered: root._done = true
    }
}
