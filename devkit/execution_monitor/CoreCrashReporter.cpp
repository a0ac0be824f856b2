#include "CoreCrashReporter.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

void CoreCrashReporter::onCrashReport(const QString& text)
{
    // Created per call, so the process's logging rules apply to it.
    const QLoggingCategory category("crash");
    qCCritical(category).noquote() << text;
}
