#pragma once
// The width class of a window; screens change their arrangement by it.

#include <QObject>

namespace tavrin {

class Layout {
    Q_GADGET
public:
    enum Value { compact, medium, expanded };
    Q_ENUM(Value)

    // `width` in logical pixels; a width that is not a number counts as wide.
    static Value of(double width);
};

// For QML (the WidthClass singleton of Tavrin.Ui): `WidthClass.of(Window.width) === WidthClass.compact`.
// A binding that reads the window's width re-evaluates when the window is resized.
class QmlLayout : public QObject {
    Q_OBJECT
    Q_PROPERTY(int compact READ compact CONSTANT)
    Q_PROPERTY(int medium READ medium CONSTANT)
    Q_PROPERTY(int expanded READ expanded CONSTANT)

public:
    using QObject::QObject;
    int compact() const { return Layout::compact; }
    int medium() const { return Layout::medium; }
    int expanded() const { return Layout::expanded; }
    Q_INVOKABLE int of(double width) const { return Layout::of(width); }
};

} // namespace tavrin
