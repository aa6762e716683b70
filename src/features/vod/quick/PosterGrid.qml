import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The poster grid of the film and series tabs: as many columns as fit 170 pixels each (2 to 10),
// tiles of 25 : 48 built as they come into view, pull-to-refresh.
GridView {
    id: grid
    // The tab's VodBrowserState.
    property var browser: null
    readonly property int columns: browser ? browser.columnsFor(width) : 2
    signal refreshRequested()

    // 12 at both edges and between tiles: each cell carries the gap on its leading side and
    // the last one leaves 12 after it.
    readonly property bool mirroredCells: effectiveLayoutDirection === Qt.RightToLeft
    topMargin: 12
    bottomMargin: 12
    clip: true
    reuseItems: true
    keyNavigationEnabled: true
    activeFocusOnTab: true
    boundsBehavior: Flickable.DragOverBounds
    cellWidth: Math.floor((width - 12) / columns)
    cellHeight: (cellWidth - 12) * 48 / 25 + 16
    model: browser ? browser.tiles : null
    ScrollBar.vertical: ScrollBar {}
    onDragEnded: if (verticalOvershoot < -72) grid.refreshRequested()
    ArrivingRows {
        id: arrival
        view: grid
    }
    Keys.onDownPressed: function(event) {
        arrival.bringUpTo(currentIndex + columns)
        event.accepted = false
    }
    Keys.onRightPressed: function(event) {
        if (!mirroredCells)
            arrival.bringUpTo(currentIndex + 1)
        event.accepted = false
    }
    Keys.onLeftPressed: function(event) {
        if (mirroredCells)
            arrival.bringUpTo(currentIndex + 1)
        event.accepted = false
    }

    // While the grid scrolls, by any means (a flick, the wheel, the scroll bar, the keys), its
    // tiles leave the pointer alone: otherwise every frame asks each of them whether it is under
    // the resting pointer. A short rest after the last move gives the pointer back to them.
    property bool scrolling: false
    onContentYChanged: {
        scrolling = true
        rest.restart()
    }
    Timer {
        id: rest
        interval: 150
        onTriggered: grid.scrolling = false
    }

    // The roles come as required properties: a tile reads them directly, with no `model`
    // object made for it and no lookup through one.
    delegate: Item {
        id: cell
        required property int index
        required property string itemId
        required property string title
        required property string picture
        required property var rating
        required property var progress
        required property bool favourite
        width: grid.cellWidth
        height: grid.cellHeight
        // The grid gives its focus to the current cell; the tile inside takes it.
        onActiveFocusChanged: if (activeFocus) tile.forceActiveFocus()

        PosterTile {
            id: tile
            objectName: "tile_" + cell.itemId
            x: grid.mirroredCells ? 0 : 12
            width: grid.cellWidth - 12
            height: grid.cellHeight - 16
            title: cell.title
            url: cell.picture
            rating: cell.rating
            progress: cell.progress === null ? undefined : cell.progress
            favourite: cell.favourite
            pointerHover: !grid.scrolling
            onTapped: {
                grid.currentIndex = cell.index
                grid.browser.open(cell.index)
            }
            onFavouriteToggled: grid.browser.toggleFavourite(cell.index)
        }
    }
}
