import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// A row to choose: a radio button (one of several, `exclusive`) or a check box at the start, the
// name after it and an optional explanation under it. The whole row answers keys and clicks
// with `tapped`.
FocusableItem {
    id: row
    property string text
    property string detail
    property bool checked: false
    property bool exclusive: false

    height: Math.max(52, texts.implicitHeight + 16)
    borderRadius: 8
    Accessible.role: exclusive ? Accessible.RadioButton : Accessible.CheckBox
    Accessible.name: text

    Item {
        id: mark
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: row.exclusive ? radio.implicitWidth : box.implicitWidth
        height: row.exclusive ? radio.implicitHeight : box.implicitHeight
        RadioButton {
            id: radio
            visible: row.exclusive
            checked: row.checked
            focusPolicy: Qt.NoFocus
            // The row decides; the mark only shows.
            onClicked: { checked = Qt.binding(function() { return row.checked }); row.tapped() }
        }
        CheckBox {
            id: box
            visible: !row.exclusive
            checked: row.checked
            focusPolicy: Qt.NoFocus
            onClicked: { checked = Qt.binding(function() { return row.checked }); row.tapped() }
        }
    }
    Column {
        id: texts
        anchors.left: mark.right
        anchors.leftMargin: 4
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: row.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 15
            color: AppTheme.onSurface
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            visible: text.length > 0
            text: row.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppTheme.onSurfaceVariant
        }
    }
}
