import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Login

// The playlist form: adding a playlist (the first-run form with firstRun) or editing the one of
// profileId. The state checks the fields, signs in, saves and uses the profile; the page lays
// the fields out and hands the typing over.
FocusScope {
    id: page
    objectName: "playlistFormPage"
    property bool navigationScope: true
    property bool firstRun: false
    property string profileId

    // Made once the page's properties are in.
    property var holder: null
    readonly property var form: holder ? holder.form : null
    property var languageChoice: null
    readonly property bool compact: WidthClass.of(width) === WidthClass.compact

    Connections {
        target: page.holder
        function onChanged() {
            if (page.holder.missing && !page.firstRun)
                Navigation.pop()
        }
    }
    Connections {
        target: page.form
        function onFinished() { Navigation.pop() }
    }
    Component.onCompleted: {
        holder = LoginPages.form(page, firstRun, profileId)
        if (firstRun)
            languageChoice = LoginPages.languageChoice(page)
        // The stack gives its page host the focus; the page hands it on to the address.
        Qt.callLater(function() { if (page.visible && !page.activeFocus && !page.firstRun) page.forceActiveFocus() })
    }
    Component.onDestruction: if (form) form.close()

    // Enter in any field submits, as the button does.
    function submit() {
        if (page.form && !page.form.busy)
            page.form.submitLater()
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    // The ordinary form's app bar.
    Item {
        id: appBar
        objectName: "appBar"
        visible: !page.firstRun
        width: parent.width
        height: visible ? 56 : 0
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
            text: page.form ? AppText.t(page.form.titleKey) : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.onSurface
            font.pixelSize: 22
        }
    }

    LoadingView {
        anchors.fill: parent
        visible: !page.form
    }

    Flickable {
        id: flick
        objectName: "formScroll"
        visible: !!page.form
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: content.height + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            objectName: "formColumn"
            y: 24
            x: (flick.width - width) / 2
            width: Math.min(460, flick.width - (page.compact ? 32 : 48))
            spacing: 14

            Item {
                visible: page.firstRun
                width: parent.width
                height: languageRing.height
                TvRing {
                    id: languageRing
                    anchors.right: parent.right
                    radius: 20
                    LanguageButton {
                        objectName: "languageButton"
                        choice: page.languageChoice
                    }
                }
            }

            Image {
                objectName: "brand"
                anchors.horizontalCenter: parent.horizontalCenter
                height: page.firstRun ? 68 : 52
                width: Math.min(parent.width, implicitWidth * height / Math.max(1, implicitHeight))
                fillMode: Image.PreserveAspectFit
                source: AppTheme.dark ? "qrc:/assets/brand/orvelle_tavrin_lockup.png"
                                      : "qrc:/assets/brand/orvelle_tavrin_lockup_dark.png"
                Accessible.name: AppText.t("app.name")
            }

            Label {
                objectName: "welcome"
                visible: page.firstRun
                width: parent.width
                text: AppText.t("login.title")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: AppTheme.onSurface
                font.pixelSize: 26
                font.weight: Font.DemiBold
            }
            Label {
                visible: page.firstRun
                width: parent.width
                text: AppText.t("login.subtitle")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 15
            }

            // The kind selector (add mode only).
            TvRing {
                id: kindRing
                visible: page.form && !page.form.editMode
                width: parent.width
                height: 44
                Row {
                    anchors.fill: parent
                    Repeater {
                        model: [
                            { m3u: false, key: "login.kindXtream", icon: "dns", name: "kindXtream" },
                            { m3u: true, key: "login.kindM3u", icon: "link", name: "kindM3u" }
                        ]
                        delegate: Button {
                            required property var modelData
                            objectName: modelData.name
                            width: kindRing.width / 2
                            height: kindRing.height
                            checkable: false
                            highlighted: page.form && page.form.isM3u === modelData.m3u
                            flat: !highlighted
                            topInset: 0
                            bottomInset: 0
                            text: AppText.t(modelData.key)
                            enabled: page.form && !page.form.busy
                            onClicked: page.form.isM3u = modelData.m3u
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                        }
                    }
                }
            }

            FormField {
                id: addressField
                objectName: "addressField"
                fieldName: "address"
                label: page.form && page.form.isM3u ? AppText.t("login.playlistUrl") : AppText.t("login.server")
                hint: page.form && page.form.isM3u ? "http://provider.example/list.m3u" : AppText.t("login.serverHint")
                help: page.form && page.form.isM3u ? AppText.t("login.playlistUrlHelp") : AppText.t("login.serverHelp")
                iconName: page.form && page.form.isM3u ? "link" : "dns"
                value: page.form ? page.form.address : ""
                error: page.form ? page.form.addressError : ""
                inputHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                autofocus: page.firstRun
                initialFocus: true
                onEdited: function(text) { page.form.address = text }
                onSubmitted: page.submit()
            }

            // The M3U note.
            InlineMessage {
                objectName: "m3uNote"
                visible: page.form && page.form.isM3u
                iconName: "info"
                tint: AppTheme.onSurfaceVariant
                text: AppText.t("login.m3uNote")
            }

            FormField {
                objectName: "usernameField"
                fieldName: "username"
                visible: page.form && !page.form.isM3u
                label: AppText.t("login.username")
                iconName: "person"
                value: page.form ? page.form.username : ""
                error: page.form ? page.form.usernameError : ""
                inputHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onEdited: function(text) { page.form.username = text }
                onSubmitted: page.submit()
            }

            FormField {
                objectName: "passwordField"
                fieldName: "password"
                visible: page.form && !page.form.isM3u
                label: AppText.t("login.password")
                iconName: "key"
                value: page.form ? page.form.password : ""
                error: page.form ? page.form.passwordError : ""
                secret: page.form ? page.form.passwordHidden : true
                inputHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                onEdited: function(text) { page.form.password = text }
                onSubmitted: page.submit()
                IconButton {
                    objectName: "showPassword"
                    // Inside the field: no Tab stop, so Tab goes on to the name and the keys
                    // typed there never reach the password.
                    focusPolicy: Qt.NoFocus
                    tooltip: page.form && page.form.passwordHidden ? AppText.t("login.showPassword") : AppText.t("login.hidePassword")
                    contentItem: Icon {
                        name: page.form && page.form.passwordHidden ? "visibility" : "visibility_off"
                        color: AppTheme.onSurfaceVariant
                    }
                    onClicked: page.form.passwordHidden = !page.form.passwordHidden
                }
            }

            FormField {
                objectName: "nameField"
                fieldName: "name"
                label: AppText.t("login.name")
                hint: AppText.t("login.nameHint")
                iconName: "label"
                value: page.form ? page.form.name : ""
                onEdited: function(text) { page.form.name = text }
                onSubmitted: page.submit()
            }

            InlineMessage {
                objectName: "failureBox"
                visible: page.form && page.form.failureText.length > 0
                iconName: "error"
                tint: AppTheme.error
                text: page.form ? page.form.failureText : ""
            }
            InlineMessage {
                objectName: "accountBox"
                visible: page.form && page.form.accountText.length > 0
                iconName: "check_circle"
                tint: AppTheme.primary
                text: page.form ? page.form.accountText : ""
            }

            TvRing {
                width: parent.width
                height: 48
                radius: 24
                AppButton {
                    id: submitButton
                    objectName: "submitButton"
                    anchors.fill: parent
                    // The label stands in the middle of the wide button (its size comes from the ring).
                    implicitWidth: 0
                    leftPadding: Math.max(8, (width - contentItem.implicitWidth) / 2)
                    rightPadding: leftPadding
                    topInset: 0
                    bottomInset: 0
                    highlighted: true
                    enabled: page.form && !page.form.busy
                    text: page.form && !page.form.busy ? AppText.t(page.form.submitKey) : ""
                    onClicked: page.form.submitLater()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    BusyIndicator {
                        objectName: "submitBusy"
                        anchors.centerIn: parent
                        width: 28
                        height: 28
                        running: page.form && page.form.busy
                        visible: running
                    }
                }
            }

            TvRing {
                visible: !page.firstRun
                width: parent.width
                height: 44
                radius: 22
                AppButton {
                    objectName: "cancelButton"
                    anchors.fill: parent
                    // The label stands in the middle of the wide button (its size comes from the ring).
                    implicitWidth: 0
                    leftPadding: Math.max(8, (width - contentItem.implicitWidth) / 2)
                    rightPadding: leftPadding
                    topInset: 0
                    bottomInset: 0
                    flat: true
                    enabled: page.form && !page.form.busy
                    text: AppText.t("common.cancel")
                    onClicked: Navigation.pop()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
            }

            Label {
                objectName: "disclaimer"
                width: parent.width
                text: AppText.t("login.disclaimer")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 12
            }
        }
    }
}
