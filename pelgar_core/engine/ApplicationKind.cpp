/*
 * Tells a GUI application from a console one by the class of its application object.
 */
#include "ApplicationKind.h"

#include <QCoreApplication>

bool isGuiApplication()
{
    // Null until an application object exists; until then the process counts as console.
    const QCoreApplication* application = QCoreApplication::instance();
    // Matches by class name through the meta-object, so subclasses such as QApplication count too
    // and no QtGui header is needed.
    return application != nullptr && application->inherits("QGuiApplication");
}

bool isConsoleApplication()
{
    return !isGuiApplication();
}
