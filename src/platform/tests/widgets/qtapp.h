#pragma once

#include <QApplication>

// One QApplication for the whole test executable, made on first use.
inline QApplication* testApp()
{
    static int argc = 1;
    static char name[] = "tarnwick-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}
