// Any bytes as a previous-format message METADATA and as a user's PROFILE_FIELDS, the two
// blobs the database upgrade decodes from disk: nothing may crash, the message type stays one
// of the defined ones, and what the upgrade would store reads back to the same bytes.
#include "TextMessageProperties.h"
#include "TextMessageType.h"
#include "UserProperties.h"
#include "V8ToV9DatabaseConvertor.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void checkV8Record(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "v8_record_fuzz: %s\n", what);
        std::abort();
    }
}

// Damaged input logs a warning per item; printing them would only slow the run down.
void quietV8RecordLog(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QtMessageHandler previousHandler = qInstallMessageHandler(quietV8RecordLog);
    (void)previousHandler;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    TextMessageType type = TextMessageType::Regular;
    TextMessageProperties properties;
    V8ToV9DatabaseConvertor::processSerializedTextMessageMetadata(bytes, &type, &properties);
    checkV8Record(TextMessageType::values().contains(type), "undefined message type");
    checkV8Record(properties.issueAssignees().size() <= 1, "more than one assignee");
    const QByteArray messageBytes = properties.toByteArray();
    checkV8Record(TextMessageProperties::fromByteArray(messageBytes).toByteArray() == messageBytes,
        "message properties do not read back");

    const UserProperties user = V8ToV9DatabaseConvertor::userPropsFromSerializedProfileFields(bytes);
    checkV8Record(user.emailAddresses().size() <= 1, "more than one e-mail address");
    // Compared in stored form: a date of birth the stored form cannot hold is stored as none.
    const QByteArray userBytes = user.toByteArray();
    checkV8Record(
        UserProperties::fromByteArray(userBytes).toByteArray() == userBytes, "user properties do not read back");
    return 0;
}
