import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin.Ui.Core

// A button with an optional icon of the icon font before its label. `highlighted` makes it
// filled, `flat` a text button, neither an outlined one. The label stands centred however wide
// the button is drawn.
Button {
    id: control
    property string iconName
    // A filled button for an action that deletes: the theme's error colour.
    property bool destructive: false

    readonly property bool _outlined: !highlighted && !flat
    // Material draws the outlined kind as a raised grey button: outline it instead.
    Binding {
        target: control.Material
        property: "background"
        value: "transparent"
        when: control._outlined
        restoreMode: Binding.RestoreBindingOrValue
    }
    Binding {
        target: control.Material
        property: "background"
        value: AppTheme.error
        when: control.destructive
        restoreMode: Binding.RestoreBindingOrValue
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Icon {
                visible: control.iconName.length > 0
                name: control.iconName
                size: 18
                height: label.height
                color: label.color
            }
            Label {
                id: label
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: !control.enabled ? AppTheme.onSurfaceVariant
                     : control.destructive ? AppTheme.onError
                     : control.highlighted ? AppTheme.onPrimary
                     : control.flat ? AppTheme.primaryText : AppTheme.onSurface
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
    Rectangle {
        objectName: "outline"
        visible: control._outlined
        x: control.leftInset
        y: control.topInset
        width: control.width - control.leftInset - control.rightInset
        height: control.height - control.topInset - control.bottomInset
        radius: 2
        color: "transparent"
        border.width: 1
        border.color: control.enabled ? AppTheme.outline : AppTheme.outlineVariant
    }
    // Reached by the keys, an outline around the button in the theme's focus colour: the style's
    // own mark (a shade lighter) is lost on a filled button.
    Item {
        x: control.leftInset
        y: control.topInset
        width: control.width - control.leftInset - control.rightInset
        height: control.height - control.topInset - control.bottomInset
        FocusOutline {
            lit: control.visualFocus
            outset: 3
            cornerRadius: 2
            color: AppTheme.focusOutline
            fades: false
        }
    }
    Accessible.name: text

    // Qt's buttons take only Space; Enter and Select (the remote's OK, the game pad's A) too.
    Keys.onPressed: function(event) {
        if (event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
            event.accepted = true
            if (control.checkable)
                control.toggle()
            control.clicked()
        }
    }
}
