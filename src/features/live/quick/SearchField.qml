import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The search box: a TvField whose text goes to the screen's SearchFieldState, which reports it
// after its quiet time; the clear button reports "" at once.
TvField {
    id: root
    // A SearchFieldState.
    property var search: null
    property string hint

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
        text: root.search ? root.search.text : ""
        onTextEdited: if (root.search) root.search.text = text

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
            visible: root.search !== null && root.search.hasText
            tooltip: "Clear"
            focusPolicy: Qt.NoFocus
            contentItem: Icon { name: "close"; size: 20; color: AppTheme.onSurfaceVariant }
            onClicked: root.search.clear()
        }
    }
}
