#pragma once
// Makes the text lookup, the theme and the width classes reachable from QML as module Tavrin.Ui:
//   AppText.t(key, {name: value})  the lookup; bindings that use it follow a change of language
//   AppTextCore                    the lookup object itself (its `code` chooses the language)
//   AppTheme                       the theme in force (colours, focus outline)
//   WidthClass                     WidthClass.of(width) and WidthClass.compact / medium / expanded
//   IconButton                     a tool button with the keyboard-focus outline
//   IconOutline                    the outlined shape of an icon of the icon font

class QQmlEngine;

namespace tavrin {
class AppText;
class QmlTheme;

// `text` and `theme` must outlive every engine that uses them.
void registerUiTypes(AppText* text, QmlTheme* theme);

// The QML modules lie in the resources under qrc:/<URI as a path>; adds "qrc:/" to the engine's
// import paths so that it finds them (Qt 6.4 does not look there by itself).
void addModuleImportPath(QQmlEngine& engine);

} // namespace tavrin
