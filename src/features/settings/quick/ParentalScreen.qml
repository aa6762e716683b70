import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Settings

// Parental controls: setting, changing and removing the PIN, the locked categories and the lock
// switches. "Lock flagged content" is shown switched off and disabled: nothing marks content as
// flagged yet.
FocusScope {
    id: page
    objectName: "parentalPage"
    property bool navigationScope: true
    // The stack gives its page host the focus; the page hands it on to its own first item.
    property int ownDepth: -1
    Component.onCompleted: {
        ownDepth = Navigation.depth
        Qt.callLater(function() { if (page.visible && !page.activeFocus) page.forceActiveFocus() })
    }
    // Back from the locked categories: the focus comes home.
    Connections {
        target: Navigation
        function onDepthChanged() {
            if (Navigation.depth === page.ownDepth)
                Qt.callLater(function() { if (page.visible) page.forceActiveFocus() })
        }
    }
    readonly property var parental: ParentalPages.parental(page)

    Component.onDestruction: parental.close()

    component SettingRow: FocusableItem {
        id: row
        property string iconName
        property string text
        property string subtitle
        // A switch at the end, showing this value.
        property bool hasSwitch: false
        property bool checked: false
        signal toggled(bool on)

        implicitWidth: 0
        implicitHeight: 0
        width: parent ? parent.width : 300
        height: Math.max(60, texts.implicitHeight + 20)
        opacity: enabled ? 1 : 0.5
        onTapped: if (hasSwitch) row.toggled(!row.checked)

        Icon {
            id: icon
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: row.iconName.length > 0
            name: row.iconName
            color: AppTheme.onSurfaceVariant
        }
        Column {
            id: texts
            anchors.left: icon.visible ? icon.right : parent.left
            anchors.leftMargin: 16
            anchors.right: rowSwitch.visible ? rowSwitch.left : parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            Label {
                width: parent.width
                text: row.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.onSurface
                font.pixelSize: 16
            }
            Label {
                width: parent.width
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 13
            }
        }
        Switch {
            id: rowSwitch
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: row.hasSwitch
            enabled: row.enabled
            focusPolicy: Qt.NoFocus
            checked: row.checked
            onToggled: {
                const wanted = checked
                checked = Qt.binding(function() { return row.checked })
                row.toggled(wanted)
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    Item {
        id: appBar
        width: parent.width
        height: 56
        IconButton {
            id: backButton
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            tooltip: AppText.t("common.back")
            contentItem: Icon { name: AppText.rightToLeft ? "arrow_forward" : "arrow_back"; color: AppTheme.onSurface }
            onClicked: Navigation.pop()
        }
        Label {
            objectName: "title"
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: AppText.t("parental.title")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.onSurface
            font.pixelSize: 22
        }
    }

    Flickable {
        id: flick
        objectName: "parentalList"
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: (flick.width - width) / 2
            width: Math.min(720, flick.width - 32)
            spacing: 4
            Label {
                objectName: "explain"
                width: parent.width
                leftPadding: 16
                rightPadding: 16
                bottomPadding: 8
                text: AppText.t("parental.explain")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 14
            }
            SettingRow {
                objectName: "setPin"
                focus: true
                iconName: "pin"
                text: AppText.t(page.parental.setPinKey)
                onTapped: page.parental.beginSetPinLater()
            }
            SettingRow {
                objectName: "removePin"
                visible: page.parental.hasPin
                iconName: "lock_open"
                text: AppText.t("parental.removePin")
                onTapped: page.parental.removePinLater()
            }
            Rectangle {
                width: parent.width
                height: 1
                color: AppTheme.outlineVariant
            }
            SettingRow {
                objectName: "lockedCategories"
                enabled: page.parental.hasPin
                iconName: "category"
                text: AppText.t("parental.lockedCategories")
                subtitle: AppText.t("parental.lockedCount", { count: page.parental.lockedCount })
                onTapped: Navigation.push("qrc:/Tavrin/Settings/LockedCategoriesScreen.qml")
            }
            SettingRow {
                objectName: "lockFlagged"
                enabled: page.parental.hasPin && page.parental.lockFlaggedEnabled
                hasSwitch: true
                checked: page.parental.lockFlagged
                text: AppText.t("parental.lockFlagged")
                subtitle: AppText.t("parental.lockFlaggedHelp")
            }
            SettingRow {
                objectName: "lockSettings"
                enabled: page.parental.hasPin
                hasSwitch: true
                checked: page.parental.lockSettings
                text: AppText.t("parental.lockSettings")
                subtitle: AppText.t("parental.lockSettingsHelp")
                onToggled: function(on) { page.parental.setLockSettingsLater(on) }
            }
            Label {
                objectName: "needsPin"
                visible: !page.parental.hasPin
                width: parent.width
                leftPadding: 16
                rightPadding: 16
                topPadding: 8
                text: AppText.t("parental.needsPin")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 12
            }
        }
    }

    NewPinDialog {
        parental: page.parental
    }
}
