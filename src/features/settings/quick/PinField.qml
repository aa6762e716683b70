import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// A PIN entry: digits only, at most eight, hidden behind bullets, large and centred. Letters and
// a ninth digit are refused as they are typed.
TextField {
    id: field
    echoMode: TextInput.Password
    passwordCharacter: "\u2022"
    maximumLength: 8
    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,8}/ }
    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
    horizontalAlignment: TextInput.AlignHCenter
    font.pixelSize: 26
    font.letterSpacing: 6
    topInset: 0
    bottomInset: 0
    implicitHeight: 56
    background: FieldBackground {}
}
