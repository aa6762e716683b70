import QtQuick
import Tavrin.Ui
import Tavrin.Profiles

// The active viewer's badge as a button: it opens the viewer switcher.
IconButton {
    id: control
    objectName: "viewerButton"
    readonly property var viewers: ProfilesPages.viewers(control)

    tooltip: AppText.t("viewers.switchTo")
    contentItem: Item {
        implicitWidth: 32
        implicitHeight: 32
        Repeater {
            model: control.viewers ? control.viewers.model : null
            ViewerBadge {
                required letter
                required property color colour
                required property bool active
                anchors.centerIn: parent
                visible: active
                radiusSize: 16
                color: colour
            }
        }
    }
    onClicked: Navigation.push("qrc:/Tavrin/Profiles/ViewerSwitcher.qml")
}
