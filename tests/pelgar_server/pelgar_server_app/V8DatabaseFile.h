#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>

// A database of the previous format, written by a test through Qt SQL with the tables and
// columns that format had.
class V8DatabaseFile {
public:
    // Opens the file; a new one gets every previous table, empty.
    explicit V8DatabaseFile(const QString& path);
    ~V8DatabaseFile();
    V8DatabaseFile(const V8DatabaseFile&) = delete;
    V8DatabaseFile& operator=(const V8DatabaseFile&) = delete;

    // Runs one statement with its ? parameters bound in order; fails the test on an error.
    void exec(const QString& sql, const QVariantList& values = {});

    // A typical small database: two rooms, three users, their relations, a picture, messages
    // of every kind, an attachment with both tasks, a local data item and the server property
    // that switches push notifications off (so that a server started on it asks no one).
    void fillSample();

    static QByteArray fileBytes(const QString& path);

private:
    QString m_connectionName;
};

// The byte forms of the previous records, built by hand from their item codes.
namespace v8_records {

QByteArray stringList(const QStringList& values);
// One PROFILE_FIELDS item: a ByteArray holding the list [Int16 key, value].
QByteArray profileField(qint16 key, const QByteArray& valueItem);

} // namespace v8_records
