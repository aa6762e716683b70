import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// One row of the settings page: icon, title, optional help line, and at the end the value (one
// line, at most 170 wide) with a chevron, a switch, or nothing.
FocusableItem {
    id: row
    property string icon
    property string title
    property string subtitle
    property string value
    property bool chevron: false
    property bool isSwitch: false
    property bool checked: false
    property bool actionable: true
    signal toggled(bool on)

    width: parent ? parent.width : 0
    height: Math.max(56, texts.implicitHeight + 20)
    borderRadius: 12
    activeFocusOnTab: actionable
    Accessible.role: isSwitch ? Accessible.CheckBox : Accessible.Button
    Accessible.name: title
    onTapped: if (isSwitch) row.toggled(!row.checked)

    Icon {
        id: leading
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        // The texts start at the same place with no icon (the viewer's avatar stands there).
        width: 24
        name: row.icon
        size: 24
        color: AppTheme.onSurfaceVariant
    }
    Column {
        id: texts
        anchors.left: leading.right
        anchors.leftMargin: 16
        anchors.right: trailing.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        Label {
            objectName: "rowTitle"
            width: parent.width
            text: row.title
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 15
            color: AppTheme.onSurface
        }
        Label {
            width: parent.width
            visible: row.subtitle.length > 0
            text: row.subtitle
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Label {
            objectName: "rowValue"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.value.length > 0
            width: Math.min(implicitWidth, 170)
            text: row.value
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 14
            color: AppTheme.onSurfaceVariant
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            visible: row.chevron
            name: AppText.rightToLeft ? "chevron_left" : "chevron_right"
            size: 22
            color: AppTheme.onSurfaceVariant
        }
        Switch {
            objectName: "rowSwitch"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.isSwitch
            checked: row.checked
            focusPolicy: Qt.NoFocus
            checkable: false
            onClicked: row.toggled(!row.checked)
        }
    }
}
