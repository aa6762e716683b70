import QtQuick
import Tavrin.Ui
import Tavrin.Player.Core

// The seek bar: the track, the cached ranges, the played part and the thumb. A tap or a
// horizontal drag scrubs; letting go (or a cancelled drag) seeks once. The arithmetic and the
// decision to repaint are the state's; the items below only follow what it says changed.
Item {
    id: bar
    property real windowStartMs: 0
    property real windowEndMs: 0
    property real positionMs: 0
    // [[startMs, endMs], ...]
    property var ranges: []
    property bool clampToCache: false
    property color color: AppTheme.primary
    // The target while scrubbing, -1 when the scrub ends.
    signal scrub(real ms)
    signal seek(real ms)

    readonly property var state: PlayerPages.seekBar(bar)
    readonly property real shownFraction: state ? state.shownFraction : 0

    implicitHeight: 32

    function _push() {
        if (!state)
            return
        state.setWindowMs(windowStartMs, windowEndMs)
        state.setPositionMs(positionMs)
        state.setRangesMs(ranges)
        state.clampToCache = clampToCache
    }
    onWindowStartMsChanged: if (state) state.setWindowMs(windowStartMs, windowEndMs)
    onWindowEndMsChanged: if (state) state.setWindowMs(windowStartMs, windowEndMs)
    onPositionMsChanged: if (state) state.setPositionMs(positionMs)
    onRangesChanged: if (state) state.setRangesMs(ranges)
    onClampToCacheChanged: if (state) state.clampToCache = clampToCache
    Component.onCompleted: _push()

    Connections {
        target: bar.state
        function onScrubbedMs(ms) { bar.scrub(ms) }
        function onSeekRequestedMs(ms) { bar.seek(ms) }
    }

    // Right to left, the bar runs from the right end: painting and input are turned around.
    transform: Scale { origin.x: bar.width / 2; xScale: bar.LayoutMirroring.enabled ? -1 : 1 }

    // Bars 4 high on the middle line, radius 2; one without length is not drawn.
    Rectangle {
        objectName: "track"
        x: 0
        width: bar.width
        height: 4
        radius: 2
        anchors.verticalCenter: parent.verticalCenter
        color: Qt.rgba(1, 1, 1, 0.24)
        visible: width > 0
    }
    Repeater {
        objectName: "cachedRanges"
        model: bar.state ? bar.state.rangeFractions : []
        Rectangle {
            required property var modelData
            x: modelData[0] * bar.width
            width: (modelData[1] - modelData[0]) * bar.width
            height: 4
            radius: 2
            anchors.verticalCenter: parent.verticalCenter
            color: Qt.rgba(1, 1, 1, 0.54)
            visible: width > 0
        }
    }
    Rectangle {
        objectName: "played"
        x: 0
        width: bar.shownFraction * bar.width
        height: 4
        radius: 2
        anchors.verticalCenter: parent.verticalCenter
        color: bar.color
        visible: width > 0
    }
    Rectangle {
        objectName: "thumb"
        width: 14
        height: 14
        radius: 7
        x: bar.shownFraction * bar.width - 7
        anchors.verticalCenter: parent.verticalCenter
        color: bar.color
    }

    // The whole bar takes the pointer, also where nothing is painted.
    MouseArea {
        objectName: "seekInput"
        anchors.fill: parent
        preventStealing: true
        onPressed: function(mouse) { bar.state.pointerMoved(mouse.x, bar.width) }
        onPositionChanged: function(mouse) { if (pressed) bar.state.pointerMoved(mouse.x, bar.width) }
        onReleased: bar.state.pointerReleased()
        onCanceled: bar.state.pointerReleased()
    }
}
