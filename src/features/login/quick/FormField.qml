import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// One field of the form: its label, the text in a ring the arrow keys reach, the help line and
// the field's message. Items put inside stand at the end of the text (the password's eye).
Column {
    id: root
    property string fieldName
    property string label
    property string hint
    property string help
    property string iconName
    property string value
    property string error
    property bool secret: false
    property int inputHints: Qt.ImhNone
    property bool autofocus: false
    // The ring takes the page's focus when the page gets it.
    property bool initialFocus: false
    default property alias trailing: trailingRow.data
    readonly property alias input: input
    signal edited(string text)
    signal submitted()

    width: parent ? parent.width : 320
    spacing: 4

    Label {
        width: parent.width
        text: root.label
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: AppTheme.onSurfaceVariant
        font.pixelSize: 13
    }
    TvField {
        objectName: root.fieldName + "Ring"
        width: parent.width
        height: 48
        autofocus: root.autofocus
        focus: root.initialFocus
        TextField {
            id: input
            objectName: root.fieldName + "Input"
            anchors.fill: parent
            topInset: 0
            bottomInset: 0
            topPadding: 0
            bottomPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            leftPadding: AppText.rightToLeft ? trailingRow.width + 12 : 44
            rightPadding: AppText.rightToLeft ? 44 : trailingRow.width + 12
            text: root.value
            placeholderText: root.hint
            placeholderTextColor: AppTheme.onSurfaceVariant
            echoMode: root.secret ? TextInput.Password : TextInput.Normal
            passwordCharacter: "\u2022"
            inputMethodHints: root.inputHints
            selectByMouse: true
            onTextEdited: root.edited(text)
            onAccepted: root.submitted()
            background: FieldBackground {
                faulty: root.error.length > 0
            }
            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: root.iconName
                size: 22
                color: AppTheme.onSurfaceVariant
            }
            Row {
                id: trailingRow
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    Label {
        width: parent.width
        visible: root.help.length > 0 && root.error.length === 0
        text: root.help
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        color: AppTheme.onSurfaceVariant
        font.pixelSize: 12
    }
    Label {
        objectName: root.fieldName + "Error"
        width: parent.width
        visible: root.error.length > 0
        text: root.error
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppTheme.error
        font.pixelSize: 12
    }
}
