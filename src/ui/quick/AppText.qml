pragma Singleton
import QtQml
import Tavrin.Ui.Core

// The lookup as screens use it. t() reads the language's code first, so a binding that calls
// it depends on the language and is evaluated again when the language changes.
QtObject {
    readonly property string code: AppTextCore.code
    readonly property string nativeName: AppTextCore.nativeName
    readonly property bool rightToLeft: AppTextCore.rightToLeft

    function t(key, args) {
        const language = AppTextCore.code
        return AppTextCore.text(key, args)
    }
}
