import QtQuick
import Tavrin.Ui.Core

// Makes one delegate of a list or grid ahead of it, while its list still loads, and lets it go:
// the first delegate of a window loads its types, fonts and glyphs, and its first frame builds
// what the renderer needs for them, which would otherwise all fall in the frame where the rows
// arrive. The delegate is made a piece per frame, drawn inside an empty clip (so nothing shows),
// never takes the focus or the pointer, and is gone a quarter of a second after it was made; once
// per item.
Item {
    id: root
    // Whether to make it now (the list is loading); a warm-up once done is not made again.
    property bool active: true
    // The delegate to make, with sample values that show each of its parts; give it no Tab stop
    // and let accessibility ignore it.
    property Component delegate: null
    // Whether the delegate has been made (it is drawn from the next frame on).
    readonly property bool made: loader.status === Loader.Ready
    readonly property bool done: _done
    property bool _done: false

    width: 0
    height: 0
    clip: true
    enabled: false

    Loader {
        id: loader
        active: root.active && !root._done && root.delegate !== null
        asynchronous: true
        sourceComponent: root.delegate
        onLoaded: release.start()
    }
    // The window's first picture makes the renderer's texture atlas (8 MB at 1280x720) on the
    // render thread; a blank one made here takes that out of the frame where the rows' logos or
    // posters come. Drawn inside the same empty clip; nothing fetched.
    Image {
        objectName: "warmUpPicture"
        width: 2
        height: 2
        visible: root.active && !root._done
        source: visible ? "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAC0lEQVR4nGNgQAcAABIAAXfx+gAAAAAASUVORK5CYII=" : ""
    }
    Timer {
        id: release
        interval: 250
        onTriggered: root._done = true
    }
}
