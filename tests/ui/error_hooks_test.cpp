/*
 * Sends errors through the real hooks and reads them back from the shared log: exceptions that
 * leave detached coroutines, warnings of a QML engine, a reported platform error and Qt's own
 * messages. A test empties the log first, since entries of an earlier test would upset the counts,
 * and then picks its entries out by tag with entriesTagged.
 */
#include "core/detached.h"
#include "core/failure.h"
#include "core/log.h"
#include "ui/error_hooks.h"

#include "async_test.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace tavrin;
using namespace tavrin::test;

namespace {

std::vector<LogEntry> entriesTagged(const QString& tag)
{
    std::vector<LogEntry> found;
    for (const LogEntry& e : log().entries()) {
        if (e.tag == tag)
            found.push_back(e);
    }
    return found;
}

// The wait suspends the task, so the exception is thrown from the event loop after runDetached has
// returned, with no caller left to catch it. The bool behind reached must outlive the task.
QCoro::Task<void> failsAfterAWait(bool* reached)
{
    QTimer timer;
    timer.start(0);
    co_await timer;
    *reached = true;
    throw std::runtime_error("the task broke");
}

QCoro::Task<void> failsWithAFailure()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    throw Failures::storage(QStringLiteral("disk full"));
}

} // namespace

TEST(ErrorHooks, WhatEscapesADetachedTaskIsLoggedUnderZone)
{
    log().clear();
    bool reached = false;
    runDetached(failsAfterAWait(&reached));
    runDetached(failsWithAFailure());
    // Neither task has failed yet when runDetached returns, so the event loop is turned until both
    // entries are there.
    ASSERT_TRUE(spinUntil([] { return entriesTagged(QStringLiteral("zone")).size() == 2; }));
    EXPECT_TRUE(reached);
    const auto zone = entriesTagged(QStringLiteral("zone"));
    EXPECT_EQ(zone.at(0).level, LogLevel::error);
    EXPECT_EQ(zone.at(0).message, QStringLiteral("the task broke"));
    EXPECT_TRUE(zone.at(1).message.contains(QStringLiteral("storage")));
}

TEST(ErrorHooks, EngineWarningsAndUncaughtErrorsAreLogged)
{
    log().clear();
    QQmlEngine engine;
    takeEngineWarnings(&engine);
    QQmlComponent component(&engine);
    // The missing name is a run-time error of the binding, not a syntax error: create() still
    // gives an object, and the engine emits a warning.
    component.setData("import QtQml\nQtObject { property int n: undefinedName.length }\n", QUrl(QStringLiteral("qrc:/broken.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object);
    const auto toolkit = entriesTagged(QStringLiteral("toolkit"));
    ASSERT_EQ(toolkit.size(), 1u);
    EXPECT_EQ(toolkit.at(0).level, LogLevel::error);
    EXPECT_TRUE(toolkit.at(0).message.contains(QStringLiteral("undefinedName")));

    EXPECT_TRUE(reportPlatformError(QStringLiteral("a slot threw"))) << "reported as handled";
    const auto platform = entriesTagged(QStringLiteral("platform"));
    ASSERT_EQ(platform.size(), 1u);
    EXPECT_EQ(platform.at(0).message, QStringLiteral("a slot threw"));
    EXPECT_EQ(widgetErrorSentence(), QStringLiteral("This part of the screen could not be shown."));
}

TEST(ErrorHooks, QtMessagesKeepTheirLevelAndLoseTheirIndent)
{
    log().clear();
    installErrorHandlers(nullptr);
    qDebug("chatter");
    qInfo("more chatter");
    qWarning("  OpenType support missing for \"%s\", script %d", "DejaVu Sans", 11);
    qCritical("a critical failure ");
    // The handler is global to the process; null puts Qt's default one back, so later tests do not
    // log through this one.
    qInstallMessageHandler(nullptr);
    const auto toolkit = entriesTagged(QStringLiteral("toolkit"));
    ASSERT_EQ(toolkit.size(), 2u) << "debug and info chatter stays out";
    EXPECT_EQ(toolkit.at(0).level, LogLevel::warn);
    EXPECT_EQ(toolkit.at(0).message, QStringLiteral("OpenType support missing for \"DejaVu Sans\", script 11"));
    EXPECT_EQ(toolkit.at(1).level, LogLevel::error);
    EXPECT_EQ(toolkit.at(1).message, QStringLiteral("a critical failure"));
}
