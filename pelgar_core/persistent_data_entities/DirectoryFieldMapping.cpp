/*
 * Maps user properties to the names of directory attributes and stores the mapping as a flat list
 * of key and name pairs. A new mapping holds every mappable key with an empty name; the default
 * mapping and the reader both start from that and fill in names. Writing and reading must keep the
 * same pair order and types.
 */
#include "DirectoryFieldMapping.h"

#include "ArgReader.h"
#include "StringUtil.h"

#include <QDebug>

// Makes every mappable key present from the start, so that toByteArray() and toString() include
// unmapped ones too.
DirectoryFieldMapping::DirectoryFieldMapping()
{
    for (const UserPropertyKey& key : mappableKeys()) {
        m_attributeNameByKey.insert(key, QString());
    }
}

const DirectoryFieldMapping& DirectoryFieldMapping::defaultMapping()
{
    // The lambda runs once, on the first call, and the result is shared as a constant.
    static const DirectoryFieldMapping mapping = [] {
        DirectoryFieldMapping result;
        const struct {
            UserPropertyKey::Value key;
            const char* attributeName;
        } entries[] = {
            { UserPropertyKey::FirstName, "givenName" },
            { UserPropertyKey::MiddleName, "initials" },
            { UserPropertyKey::LastName, "sn" },
            { UserPropertyKey::Nickname, "displayName" },
            { UserPropertyKey::JobTitle, "title" },
            { UserPropertyKey::JobDepartment, "department" },
            { UserPropertyKey::PhoneNumbers, "telephoneNumber" },
            { UserPropertyKey::EmailAddresses, "mail" },
            { UserPropertyKey::PostalAddresses, "streetAddress" },
            { UserPropertyKey::UserAvatar, "thumbnailPhoto" },
        };
        // Replaces the empty names set by the constructor. Ten of the 14 mappable keys get one;
        // Title, DateOfBirth, JobDescription and SocialProfileUrls stay empty.
        for (const auto& entry : entries) {
            result.m_attributeNameByKey.insert(entry.key, QString::fromLatin1(entry.attributeName));
        }
        return result;
    }();
    return mapping;
}

const QList<UserPropertyKey>& DirectoryFieldMapping::mappableKeys()
{
    static const QList<UserPropertyKey> keys {
        UserPropertyKey::FirstName,
        UserPropertyKey::MiddleName,
        UserPropertyKey::LastName,
        UserPropertyKey::Title,
        UserPropertyKey::UserAvatar,
        UserPropertyKey::Nickname,
        UserPropertyKey::DateOfBirth,
        UserPropertyKey::JobTitle,
        UserPropertyKey::JobDepartment,
        UserPropertyKey::JobDescription,
        UserPropertyKey::PhoneNumbers,
        UserPropertyKey::EmailAddresses,
        UserPropertyKey::SocialProfileUrls,
        UserPropertyKey::PostalAddresses,
    };
    return keys;
}

QString DirectoryFieldMapping::attributeName(const UserPropertyKey& key) const
{
    // A key missing from the map gives an empty string, just like a key without an attribute name.
    return m_attributeNameByKey.value(key);
}

QByteArray DirectoryFieldMapping::toByteArray() const
{
    ArgList list;
    for (auto it = m_attributeNameByKey.cbegin(); it != m_attributeNameByKey.cend(); ++it) {
        // The key goes out as a 16-bit number, followed by its name; fromByteArray() reads the
        // pair back in this order.
        list.appendInt16(qint16(it.key().value()));
        list.appendString(it.value());
    }
    return list.toByteArray();
}

DirectoryFieldMapping DirectoryFieldMapping::fromByteArray(const QByteArray& bytes)
{
    // Starts with all mappable keys, so one that is absent from the bytes keeps an empty name. If
    // a key occurs twice, the later name wins.
    DirectoryFieldMapping result;
    ArgReader reader(bytes);
    while (reader.hasNext()) {
        const UserPropertyKey key = UserPropertyKey::fromInt(reader.readInt16());
        const QString attributeName = reader.readString();
        // Tested after both reads and before the insert, so a pair that broke off halfway is not
        // stored.
        if (reader.hasError()) {
            break;
        }
        // Any key is kept, mappable or not, so that it is written back as it was read.
        result.m_attributeNameByKey.insert(key, attributeName);
    }
    // One error discards the pairs already read as well. The caller then gets a mapping with empty
    // names, not defaultMapping().
    if (reader.hasError()) {
        qCritical() << reader.errorText();
        return DirectoryFieldMapping();
    }
    return result;
}

QString DirectoryFieldMapping::toString() const
{
    QStringList entries;
    for (auto it = m_attributeNameByKey.cbegin(); it != m_attributeNameByKey.cend(); ++it) {
        // An unmapped key shows up with nothing after the equals sign.
        entries.append(it.key().name() + QLatin1Char('=') + it.value());
    }
    return REDUV_SHORT_CLASS_NAME(DirectoryFieldMapping) + QLatin1Char('[') + entries.join(QStringLiteral(", "))
        + QLatin1Char(']');
}
