#pragma once

#include "AttachmentSet.h"

#include <QByteArray>

namespace client_server_protocol {

// The byte form in which messages carry attachment records: one ArgList of the ten fields
// per record (empty for the null record), a set as an ArgList of ByteArray items.
class AttachmentSerializer {
public:
    AttachmentSerializer() = delete;

    // False, logged, with the target left alone when the bytes do not read.
    static bool fromByteArray(const QByteArray& bytes, Attachment* attachment);
    static bool fromByteArray(const QByteArray& bytes, AttachmentSet* attachments);

    static QByteArray toByteArray(const Attachment& attachment);
    static QByteArray toByteArray(const AttachmentSet& attachments);
};

} // namespace client_server_protocol
