import QtQuick
import Tavrin.Ui.Core

// The buttons of a dialog: the first one given stands at the end of the row (the main action),
// the others before it, wrapping when narrow. They are put in the order they stand in, so that
// Tab walks them as the eye and the arrows do and reaches the main action last.
Item {
    id: root
    default property alias buttons: row.data

    LayoutMirroring.enabled: AppText.rightToLeft
    LayoutMirroring.childrenInherit: true
    implicitWidth: row.implicitWidth + 32
    implicitHeight: row.height + 32

    Flow {
        id: row
        // The row as wide as its buttons, at the end; as wide as the dialog once they wrap.
        readonly property real natural: {
            let w = 0
            let shown = 0
            for (let i = 0; i < children.length; ++i) {
                if (children[i].visible) {
                    w += children[i].width
                    ++shown
                }
            }
            return w + Math.max(0, shown - 1) * spacing
        }
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 16
        width: Math.min(root.width - 32, natural)
        spacing: 8
        layoutDirection: Qt.LeftToRight
    }

    // Given main action first, they are turned round into the order they stand in (the order of
    // the children is the order of the Tab chain): each, from the last but one to the first, is
    // put at the end again.
    Component.onCompleted: {
        const given = []
        for (let i = 0; i < row.children.length; ++i)
            given.push(row.children[i])
        for (let i = given.length - 2; i >= 0; --i) {
            given[i].parent = null
            given[i].parent = row
        }
    }
}
