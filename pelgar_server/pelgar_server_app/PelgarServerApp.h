#pragma once

#include <QCoreApplication>
#include <QString>

class Engine;
class PelgarServer;
class QLockFile;

// The process: its constructor runs the whole start-up (command line, storage folder,
// database lock, storage, cache and engine, start-up commands, server, listeners) and its
// destructor tears the server down in the reverse order. A failure after the command line
// is logged and becomes exit code 1 at the first turn of the event loop.
class PelgarServerApp : public QCoreApplication {
public:
    PelgarServerApp(int& argc, char** argv);
    ~PelgarServerApp() override;

    // A DataLayerException of one event is logged and that event dropped; the server goes on.
    bool notify(QObject* receiver, QEvent* event) override;

    // Creates the folder that holds the storage folder, with all missing parents.
    static bool ensureStorageDir(const QString& storageDir);
    // Removes the upload bodies spooled in the storage folder's "tmp" that a crash left, each logged.
    static void removeLeftoverSpoolFiles(const QString& storageDir);
    // Removes those of the uploads a clean stop cut short, each logged.
    static void removeCutShortSpoolFiles(const QString& storageDir);
    // False when the spool stays in the system's temporary folder.
    static bool useStorageSpool(const QString& storageDir);
    // Ends the event loop with that code as soon as it runs.
    static void exitLater(int exitCode);

    // The database file of a storage folder, absolute.
    static QString databaseFilePathName(const QString& storageDir);

private:
    // What clearings a stop cut short go on in slices, their records kept until each is done.
    void resumeChatHistoryClearings();

    QLockFile* m_databaseLockFile = nullptr;
    // The storage folder whose "tmp" holds the upload spool, empty when it is elsewhere.
    QString m_spoolStorageDir;
    Engine* m_engine = nullptr;
    PelgarServer* m_server = nullptr;
};
