// Test programs make the Qt application object before GoogleTest runs, so that QCoro's waitFor,
// timers and network replies have an event loop to run on.
#include <gtest/gtest.h>

#ifdef TAVRIN_TEST_GUI
#include <QGuiApplication>
#include <QQuickWindow>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <clocale>

int main(int argc, char** argv)
{
#ifdef TAVRIN_TEST_GUI
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
#endif
    TestApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
