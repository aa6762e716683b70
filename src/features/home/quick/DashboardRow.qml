import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// A row of remembered items under its heading: a sideways list, or in a compact window (when
// asked) a grid of two columns. Without items it shows nothing, not even the heading.
Column {
    id: row
    property string title
    property var model: null
    property bool wide: false
    property bool gridWhenCompact: false
    property bool compact: false
    // Called with the model and the row of the chosen card.
    signal opened(var rowModel, int index)

    readonly property bool asGrid: gridWhenCompact && compact
    readonly property real cardWidth: wide ? 150 : 110
    readonly property real rowHeight: wide ? 130 : 210
    visible: model !== null && model.count > 0
    height: visible ? implicitHeight : 0
    spacing: 10
    topPadding: 20

    Label {
        objectName: "heading"
        x: 20
        width: parent.width - 40
        text: row.title
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 16
        font.weight: Font.Medium
        color: AppTheme.onSurface
    }

    ListView {
        id: list
        objectName: "rowList"
        visible: !row.asGrid
        width: parent.width
        height: visible ? row.rowHeight : 0
        orientation: ListView.Horizontal
        leftMargin: 16
        rightMargin: 16
        spacing: 12
        clip: true
        keyNavigationEnabled: true
        model: row.asGrid ? null : row.model
        delegate: SnapshotCard {
            width: row.cardWidth
            height: row.rowHeight
            focus: ListView.isCurrentItem
            title: model.title
            poster: model.poster || ""
            kind: model.kind
            progress: model.progress
            wide: row.wide
            onTapped: {
                list.currentIndex = index
                row.opened(row.model, index)
            }
        }
    }

    GridView {
        id: grid
        objectName: "rowGrid"
        visible: row.asGrid
        x: 16
        width: parent.width - 32
        cellWidth: (width + 12) / 2
        cellHeight: row.rowHeight + 12
        height: visible ? Math.ceil(count / 2) * cellHeight - 12 : 0
        interactive: false
        keyNavigationEnabled: true
        model: row.asGrid ? row.model : null
        delegate: SnapshotCard {
            width: grid.cellWidth - 12
            height: row.rowHeight
            focus: GridView.isCurrentItem
            title: model.title
            poster: model.poster || ""
            kind: model.kind
            progress: model.progress
            wide: row.wide
            onTapped: {
                grid.currentIndex = index
                row.opened(row.model, index)
            }
        }
    }
}
