#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// Collects the Qt messages logged while it lives, from any thread; restores the previous
// message handler on destruction. Only one may be active at a time.
class LogCapture {
public:
    struct Entry {
        QtMsgType type;
        QString category;
        QString text;
        // The source location the message was logged with; empty and 0 when it had none.
        QString file;
        int line = 0;
        QString function;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Entry> entries() const;
    QStringList texts() const;
    // Texts of the messages of one type.
    QStringList texts(QtMsgType type) const;
    bool contains(const QString& fragment) const;
    int count() const;
    // Also lets every place of the code write its next limited line at once, as at the start.
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable QMutex m_mutex;
    QList<Entry> m_entries;
    QtMessageHandler m_previous = nullptr;
};

// In a server's log as it writes it ("hh:mm:ss:zzz LEVEL ..." a line), the smallest gap in
// milliseconds between two lines that contain the text, by the times the log gives them; -1 with
// fewer than two such lines.
int smallestGapBetweenLogLines(const QString& log, const QString& text);
