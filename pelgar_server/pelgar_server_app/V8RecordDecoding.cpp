// The serialized records of the previous database format: a message's METADATA and a user's
// PROFILE_FIELDS, each an ArgList of typed items. They come from disk, so every item is read
// with a type-exact getter and every damaged one is skipped with a warning.
#include "V8ToV9DatabaseConvertor.h"

#include "ArgList.h"
#include "DateTimeDuration.h"
#include "IssueStatus.h"
#include "IssueType.h"
#include "TextMessageProperties.h"
#include "TextMessageReadTimestamps.h"
#include "TextMessageType.h"
#include "UserProperties.h"

#include <QDate>
#include <QDebug>
#include <QtEndian>

namespace {

// METADATA keys (Int8).
enum V8MetadataKey : qint8 {
    // These numbers are stored in the previous files and must stay as they are. The first and the
    // last are also the bounds of the key check in processSerializedTextMessageMetadata.
    kMetadataMessageType = 1,
    kMetadataDateTimeDuration = 2,
    kMetadataIssueStatus = 3,
    kMetadataIssueType = 4,
    kMetadataAssignee = 5,
    kMetadataProperties = 6,
};

// Keys of the property block inside METADATA (Int16).
enum V8MetadataPropertyKey : qint16 {
    kPropertyLastEdited = 1,
    kPropertyReadTimestamps = 2,
    kPropertyDropped = 3,
};

// PROFILE_FIELDS keys (Int16), 1 to 13.
enum V8ProfileFieldKey : qint16 {
    // The names below count on from 1, so their order fixes their stored numbers and the slots
    // that V8ProfileSlots computes from them.
    kProfileTitle = 1,
    kProfileFirstName,
    kProfileMiddleName,
    kProfileLastName,
    kProfileNickname,
    kProfileDateOfBirth,
    kProfileJobTitle,
    kProfileJobDepartment,
    kProfileJobDescription,
    kProfilePhoneNumbers,
    kProfileEmailAddresses,
    kProfileSocialProfileUrls,
    kProfilePostalAddresses,
};

constexpr int kProfileTextCount = 9;
constexpr int kProfileListCount = 4;

// Oversized blobs fail like bytes that are no ArgList.
bool parseV8Record(const QByteArray& bytes, ArgList* list)
{
    // The size is tested first, so an oversized blob never reaches the parser.
    return bytes.size() <= V8ToV9DatabaseConvertor::kMaxSerializedRecordSize && ArgList::fromByteArray(bytes, list);
}

// Reads the METADATA value of one key into the outputs; false when the item has another type.
bool applyV8MetadataValue(
    const ArgList& list, qint64 index, qint8 key, TextMessageType* type, TextMessageProperties* properties)
{
    // The caller lets only keys 1 to 6 through, so the default branch stands for key 6 alone.
    switch (key) {
    case kMetadataMessageType: {
        qint16 number = 0;
        if (!list.getInt16(index, &number)) {
            return false;
        }
        *type = TextMessageType::fromInt(number);
        return true;
    }
    case kMetadataDateTimeDuration: {
        QByteArray bytes;
        if (!list.getByteArray(index, &bytes)) {
            return false;
        }
        const DateTimeDuration dateTimeDuration = DateTimeDuration::fromByteArray(bytes);
        // A null result leaves the property unset but still counts as read: false is kept for an
        // item of the wrong type.
        if (!dateTimeDuration.isNull()) {
            properties->setDateTimeDuration(dateTimeDuration);
        }
        return true;
    }
    // Both are stored as Int8, so they share the read and differ only in the setter.
    case kMetadataIssueStatus:
    case kMetadataIssueType: {
        qint8 number = 0;
        if (!list.getInt8(index, &number)) {
            return false;
        }
        if (key == kMetadataIssueStatus) {
            properties->setIssueStatus(IssueStatus::fromInt(number));
        } else {
            properties->setIssueType(IssueType::fromInt(number));
        }
        return true;
    }
    case kMetadataAssignee: {
        qint64 userId = 0;
        if (!list.getInt64(index, &userId)) {
            return false;
        }
        // The previous format holds a single assignee, the current one a list, so the id becomes a
        // list of one.
        properties->setIssueAssignees({ userId });
        return true;
    }
    default: { // kMetadataProperties
        QByteArray block;
        if (!list.getByteArray(index, &block)) {
            return false;
        }
        // Damage inside the block is logged by the callee; the block itself had the right type, so
        // the result is still true.
        V8ToV9DatabaseConvertor::processSerializedTextMessageMetadataProperties(block, properties);
        return true;
    }
    }
}

// What PROFILE_FIELDS gave so far; a later item of the same key overrides an earlier one.
struct V8ProfileSlots {
    QString texts[kProfileTextCount]; // keys 1 to 5 and 7 to 9, in key order
    QStringList lists[kProfileListCount]; // keys 10 to 13
    // -1 means that no date was read. Other values are Julian days: 2440588, for example, is 1
    // January 1970.
    qint64 dateOfBirthJulianDay = -1;

    // Key 6, the date of birth, has no text slot, so the keys after it move down by one more: key
    // 5 gives texts[4] and key 7 gives texts[5]. Must not be called with key 6 or a list key.
    QString& text(qint16 key) { return texts[key < kProfileDateOfBirth ? key - 1 : key - 2]; }
    // Key 10 gives lists[0] and key 13 gives lists[3]; a smaller key would index before the array.
    QStringList& stringList(qint16 key) { return lists[key - kProfilePhoneNumbers]; }
};

// Reads item 1 of a field, its value, with the getter its key calls for. The order of the tests
// matters: once the date and the keys from 10 up are gone, only text keys are left.
bool readV8ProfileValue(const ArgList& field, qint16 key, V8ProfileSlots* profile)
{
    if (key == kProfileDateOfBirth) {
        return field.getInt64(1, &profile->dateOfBirthJulianDay);
    }
    if (key >= kProfilePhoneNumbers) {
        return field.getStringList(1, &profile->stringList(key));
    }
    return field.getString(1, &profile->text(key));
}

} // namespace

// Walks a flat list in which keys and values alternate. A blob that cannot be parsed leaves both
// outputs as the caller set them, so the caller must give the type its default beforehand.
void V8ToV9DatabaseConvertor::processSerializedTextMessageMetadata(
    const QByteArray& metadata, TextMessageType* type, TextMessageProperties* properties)
{
    ArgList list;
    if (!parseV8Record(metadata, &list)) {
        qWarning() << "Incorrect serialized message metadata data";
        return;
    }
    for (qint64 k = 0; k < list.count(); k += 2) {
        qint8 key = 0;
        // A bad key skips its value as well, because the loop moves on by two: after a bad key at
        // 2, the next key is read at 4 and the pairs stay aligned.
        if (!list.getInt8(k, &key) || key < kMetadataMessageType || key > kMetadataProperties) {
            qWarning() << "Incorrect metadata type at" << k;
            continue;
        }
        if (!applyV8MetadataValue(list, k + 1, key, type, properties)) {
            qWarning() << "Incorrect metadata value type at" << k + 1;
        }
    }
}

// Uses the same alternation as the outer metadata, but with Int16 keys, and each value is a byte
// array whose content depends on its key.
void V8ToV9DatabaseConvertor::processSerializedTextMessageMetadataProperties(
    const QByteArray& block, TextMessageProperties* properties)
{
    ArgList list;
    if (!parseV8Record(block, &list)) {
        qWarning() << "Incorrect metadata properties data";
        return;
    }
    for (qint64 k = 0; k < list.count(); k += 2) {
        qint16 key = 0;
        if (!list.getInt16(k, &key) || key < kPropertyLastEdited || key > kPropertyDropped) {
            qWarning() << "Incorrect property key type at" << k;
            continue;
        }
        QByteArray value;
        if (!list.getByteArray(k + 1, &value)) {
            qWarning() << "Incorrect property data type at" << k;
            continue;
        }
        // Key 3 passes the range check but matches neither branch, so its value is dropped without
        // a warning.
        if (key == kPropertyLastEdited) {
            // The conversion below reads eight bytes from the raw pointer, so a shorter value must
            // be stopped here. Bytes after the eighth are ignored.
            if (value.size() < qsizetype(sizeof(qint64))) {
                qWarning() << "Failed to read last edited timestamp";
                continue;
            }
            properties->setLastEditedUtcMillis(qFromLittleEndian<qint64>(value.constData()));
        } else if (key == kPropertyReadTimestamps) {
            const TextMessageReadTimestamps timestamps = TextMessageReadTimestamps::fromByteArray(value);
            if (!timestamps.isEmpty()) {
                properties->setTextMessageReadTimestamps(timestamps);
            }
        }
    }
}

// Collects the fields in slots first and builds the properties at the end, since the fields may
// come in any order while the constructor takes all values at once. A damaged field costs only
// itself; a damaged blob gives default properties, and the user's row is still copied.
UserProperties V8ToV9DatabaseConvertor::userPropsFromSerializedProfileFields(const QByteArray& profileFields)
{
    ArgList list;
    if (!parseV8Record(profileFields, &list)) {
        qWarning() << "Invalid serialized profile fields data";
        return UserProperties();
    }
    V8ProfileSlots profile;
    for (qint64 i = 0; i < list.count(); ++i) {
        QByteArray fieldBytes;
        if (!list.getByteArray(i, &fieldBytes)) {
            qWarning() << "Serialized profile field at" << i << "has incorrect type";
            continue;
        }
        // Each field is an ArgList of its own, nested as bytes: item 0 is the Int16 key, item 1
        // the value.
        ArgList field;
        if (!ArgList::fromByteArray(fieldBytes, &field)) {
            qWarning() << "Failed to deserialize profile field at" << i;
            continue;
        }
        qint16 key = 0;
        if (!field.getInt16(0, &key) || key < kProfileTitle || key > kProfilePostalAddresses) {
            qWarning() << "Invalid type of profile field at" << i;
            continue;
        }
        if (!readV8ProfileValue(field, key, &profile)) {
            qWarning() << "Invalid value of profile field at" << i;
        }
    }

    const qint64 julianDay = profile.dateOfBirthJulianDay;
    // fromJulianDay gives the null date outside the range QDate can hold.
    const QDate dateOfBirth = julianDay == -1 ? QDate() : QDate::fromJulianDay(julianDay);
    const QStringList& emails = profile.stringList(kProfileEmailAddresses);
    // Fields that were absent go in as null strings or empty lists. The email addresses are left
    // out here and set below. The administrator role does not come from this blob: the table copy
    // takes it from USER_ROLES.
    UserProperties properties(profile.text(kProfileTitle), profile.text(kProfileFirstName),
        profile.text(kProfileMiddleName), profile.text(kProfileLastName), profile.text(kProfileNickname), dateOfBirth,
        profile.text(kProfileJobTitle), profile.text(kProfileJobDepartment), profile.text(kProfileJobDescription),
        profile.stringList(kProfilePhoneNumbers), QStringList(), profile.stringList(kProfileSocialProfileUrls),
        profile.stringList(kProfilePostalAddresses), GlobalPermissions(), false, false);
    // The current format keeps one address.
    properties.setEmailAddress(emails.isEmpty() ? QString() : emails.first());
    return properties;
}
