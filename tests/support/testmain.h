#pragma once

#include "app/application.h"
#include "support/isolation.h"

#include <QApplication>
#include <QTest>

// QTEST_MAIN, with the web engine prepared as the application prepares it.
#define TAVLO_GUI_TEST_MAIN(TestObject)                                                                                \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        requireThrowawayHome();                                                                                        \
        tavlo::prepareWebEngine();                                                                                     \
        QApplication app(argc, argv);                                                                                  \
        QCoreApplication::setOrganizationName(QStringLiteral("TavloStudio"));                                          \
        QCoreApplication::setApplicationName(QStringLiteral("TavloStudio"));                                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
