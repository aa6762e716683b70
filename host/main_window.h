#pragma once
#include <QQuickView>

namespace tavrin {

// The main window: 1280 × 720 of content, never smaller than 640 × 400, centred on its screen.
class MainWindow : public QQuickView {
    Q_OBJECT
public:
    static constexpr QSize contentSize{1280, 720};
    static constexpr QSize minimumContentSize{640, 400};

    MainWindow();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace tavrin
