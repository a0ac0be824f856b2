#pragma once

class QString;

// The application's crash-report callback: hands a crash text to the logger, which keeps
// it as a crash-report file.
class CoreCrashReporter {
public:
    CoreCrashReporter() = delete;

    // Logs the text unchanged as a critical message of the category "crash".
    static void onCrashReport(const QString& text);
};
