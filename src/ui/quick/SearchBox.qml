import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// The search box of every page that searches: a TvField with the search icon at the start edge
// and, when `clearable`, a clear button at the end while there is text. The page reads `text`
// (or `edited`) and may bind it.
TvField {
    id: root
    property string hint
    property alias text: input.text
    property bool clearable: false
    readonly property Item field: input
    signal edited(string text)
    signal cleared()
    // Enter while editing, when `takesEnter`; else Enter goes on to the page.
    property bool takesEnter: false
    signal accepted()

    implicitHeight: 48
    implicitWidth: 320

    TextField {
        id: input
        objectName: "searchInput"
        width: root.width
        height: root.height
        placeholderText: root.hint
        placeholderTextColor: AppTheme.onSurfaceVariant
        readonly property bool mirrored: LayoutMirroring.enabled
        readonly property real iconSide: 44
        readonly property real clearSide: clear.visible ? 48 : 16
        leftPadding: mirrored ? clearSide : iconSide
        rightPadding: mirrored ? iconSide : clearSide
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        inputMethodHints: Qt.ImhNoPredictiveText
        selectByMouse: true
        background: FieldBackground {}
        onTextEdited: root.edited(text)
        Keys.onReturnPressed: function(event) { event.accepted = root.takesEnter; if (root.takesEnter) root.accepted() }
        Keys.onEnterPressed: function(event) { event.accepted = root.takesEnter; if (root.takesEnter) root.accepted() }

        Icon {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 22
            color: AppTheme.onSurfaceVariant
        }
        IconButton {
            id: clear
            objectName: "searchClear"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: root.clearable && input.text.length > 0
            tooltip: "Clear"
            focusPolicy: Qt.NoFocus
            contentItem: Icon { name: "close"; size: 20; color: AppTheme.onSurfaceVariant }
            onClicked: root.cleared()
        }
    }
}
