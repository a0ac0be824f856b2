#pragma once

#include "DirectoryFieldMapping.h"
#include "LdapAttribute.h"
#include "UserProperties.h"

#include <QList>
#include <QString>
#include <QStringList>

class Engine;

// Turns one directory entry into one local account: validates the name, creates or updates
// the account with the mapped profile fields and writes or removes its picture. A value past
// its field's bound (the picture's included) is left out with a warning.
class DirectoryServerUserSynchronizerUtil {
public:
    // Reads the field mapping of the stored options.
    DirectoryServerUserSynchronizerUtil(Engine* engine, const QString& userName, const QString& passwordHash,
        const QList<LdapAttribute>& entryAttributes);
    // With the mapping read once for a whole run: parsing the stored options for every user
    // of a large directory would cost more than the rest of the account's update.
    DirectoryServerUserSynchronizerUtil(Engine* engine, const QString& userName, const QString& passwordHash,
        const QList<LdapAttribute>& entryAttributes, const DirectoryFieldMapping& fieldMapping);

    // False, touching nothing, when the user name is refused.
    bool sync();
    void createOrUpdateUser();
    void syncUserPicture();
    // The account's current properties (the defaults without one) with the mapped fields
    // taken from the entry.
    UserProperties userProperties() const;
    // The attribute of exactly that name, or an empty one.
    LdapAttribute attribute(const QString& name) const;

    // The user-name attribute, then every mapped attribute in key order: what both directory
    // searches ask for.
    static QStringList requestedAttributeNames(Engine* engine);

private:
    Engine* const m_engine;
    const QString m_userName;
    const QString m_passwordHash;
    const QList<LdapAttribute> m_entryAttributes;
    const DirectoryFieldMapping m_fieldMapping;
};
