#include "DirectoryServerUserSynchronizerUtil.h"

#include "DirectoryFieldMapping.h"
#include "DirectoryServerOptions.h"
#include "Engine.h"
#include "ServerPropertyEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserNameInputValidator.h"
#include "UserPicture.h"
#include "UserPictureEngine.h"
#include "UserPictureProperties.h"

#include <QDateTime>
#include <QDebug>

namespace directory_sync_impl {

// The mapped keys, in ascending order.
const QList<UserPropertyKey>& keysInOrder()
{
    static const QList<UserPropertyKey> keys = [] {
        QList<UserPropertyKey> sorted = DirectoryFieldMapping::mappableKeys();
        std::sort(sorted.begin(), sorted.end(),
            [](const UserPropertyKey& a, const UserPropertyKey& b) { return a.value() < b.value(); });
        return sorted;
    }();
    return keys;
}

// ISO 8601, then RFC 2822, then the leading yyyyMMdd of an LDAP generalized time.
QDate dateFromDirectory(const QString& text)
{
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
        date = QDateTime::fromString(text, Qt::RFC2822Date).date();
    }
    if (!date.isValid()) {
        date = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
    }
    return date;
}

} // namespace directory_sync_impl

DirectoryServerUserSynchronizerUtil::DirectoryServerUserSynchronizerUtil(
    Engine* engine, const QString& userName, const QString& passwordHash, const QList<LdapAttribute>& entryAttributes)
    : DirectoryServerUserSynchronizerUtil(engine, userName, passwordHash, entryAttributes,
        engine->serverPropertyEngine()->directoryServerOptions().fieldMapping())
{
}

DirectoryServerUserSynchronizerUtil::DirectoryServerUserSynchronizerUtil(Engine* engine, const QString& userName,
    const QString& passwordHash, const QList<LdapAttribute>& entryAttributes, const DirectoryFieldMapping& fieldMapping)
    : m_engine(engine)
    , m_userName(userName)
    , m_passwordHash(passwordHash)
    , m_entryAttributes(entryAttributes)
    , m_fieldMapping(fieldMapping)
{
}

QStringList DirectoryServerUserSynchronizerUtil::requestedAttributeNames(Engine* engine)
{
    const DirectoryServerOptions options = engine->serverPropertyEngine()->directoryServerOptions();
    QStringList names(options.attrNameForUserAuth());
    const DirectoryFieldMapping mapping = options.fieldMapping();
    for (const UserPropertyKey& key : directory_sync_impl::keysInOrder()) {
        const QString name = mapping.attributeName(key);
        if (!name.isEmpty()) {
            names.append(name);
        }
    }
    return names;
}

LdapAttribute DirectoryServerUserSynchronizerUtil::attribute(const QString& name) const
{
    for (const LdapAttribute& attribute : m_entryAttributes) {
        if (attribute.description() == name) {
            return attribute;
        }
    }
    return LdapAttribute();
}

bool DirectoryServerUserSynchronizerUtil::sync()
{
    if (!UserNameInputValidator().validate(m_userName).isValid()) {
        qWarning().noquote() << "Can't synchronize User from Directory Server due to unsupported Pelgar user name "
                                "(validation failure), userName:"
                             << m_userName;
        return false;
    }
    createOrUpdateUser();
    syncUserPicture();
    return true;
}

UserProperties DirectoryServerUserSynchronizerUtil::userProperties() const
{
    const UserProperties p = m_engine->userEngine()->userByUserName(m_userName).properties();
    QString title = p.title();
    QString firstName = p.firstName();
    QString middleName = p.middleName();
    QString lastName = p.lastName();
    QString nickname = p.nickname();
    QDate dateOfBirth = p.dateOfBirth();
    QString jobTitle = p.jobTitle();
    QString jobDepartment = p.jobDepartment();
    QString jobDescription = p.jobDescription();
    QStringList phoneNumbers = p.phoneNumbers();
    QStringList emailAddresses = p.emailAddresses();
    QStringList socialProfileUrls = p.socialProfileUrls();
    QStringList postalAddresses = p.postalAddresses();

    for (const UserPropertyKey& key : directory_sync_impl::keysInOrder()) {
        const QString name = m_fieldMapping.attributeName(key);
        if (name.isEmpty()) {
            continue;
        }
        const QStringList values = attribute(name).stringValues();
        const QString first = values.value(0);
        switch (key.value()) {
        case UserPropertyKey::Title:
            title = first;
            break;
        case UserPropertyKey::FirstName:
            firstName = first;
            break;
        case UserPropertyKey::MiddleName:
            middleName = first;
            break;
        case UserPropertyKey::LastName:
            lastName = first;
            break;
        case UserPropertyKey::Nickname:
            nickname = first;
            break;
        case UserPropertyKey::DateOfBirth:
            dateOfBirth = directory_sync_impl::dateFromDirectory(first);
            break;
        case UserPropertyKey::JobTitle:
            jobTitle = first;
            break;
        case UserPropertyKey::JobDepartment:
            jobDepartment = first;
            break;
        case UserPropertyKey::JobDescription:
            jobDescription = first;
            break;
        case UserPropertyKey::PhoneNumbers:
            phoneNumbers = values;
            break;
        case UserPropertyKey::EmailAddresses:
            emailAddresses = QStringList(first);
            break;
        case UserPropertyKey::SocialProfileUrls:
            socialProfileUrls = values;
            break;
        case UserPropertyKey::PostalAddresses:
            postalAddresses = values;
            break;
        default:
            break;
        }
    }
    return UserProperties(title, firstName, middleName, lastName, nickname, dateOfBirth, jobTitle, jobDepartment,
        jobDescription, phoneNumbers, emailAddresses, socialProfileUrls, postalAddresses, p.personalGlobalPermissions(),
        p.isUserForcedToChangeItsPassword(), p.isUserFromDirectoryServer());
}

void DirectoryServerUserSynchronizerUtil::createOrUpdateUser()
{
    UserEngine* users = m_engine->userEngine();
    const User existing = users->userByUserName(m_userName);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const UserProperties properties = userProperties();
    if (existing.isNull()) {
        qInfo().noquote() << "Creating User from Directory Server, userName:" << m_userName;
        const UserProperties p = properties;
        const UserProperties marked(p.title(), p.firstName(), p.middleName(), p.lastName(), p.nickname(),
            p.dateOfBirth(), p.jobTitle(), p.jobDepartment(), p.jobDescription(), p.phoneNumbers(), p.emailAddresses(),
            p.socialProfileUrls(), p.postalAddresses(), p.personalGlobalPermissions(),
            p.isUserForcedToChangeItsPassword(), true);
        users->createUser(
            User(users->nextUserId(), m_userName, m_passwordHash, UserStatus::Active, false, marked, now, now));
        return;
    }
    if (existing.passwordHash() == m_passwordHash && existing.properties() == properties) {
        return;
    }
    // The directory flag of an existing account stays as it is.
    users->updateUser(User(existing.userId(), existing.userName(), m_passwordHash, existing.status(),
        existing.isAdmin(), properties, existing.createdUtcMillis(), now));
}

void DirectoryServerUserSynchronizerUtil::syncUserPicture()
{
    const QString name = m_fieldMapping.attributeName(UserPropertyKey::UserAvatar);
    if (name.isEmpty()) {
        return;
    }
    const qint64 userId = m_engine->userEngine()->userByUserName(m_userName).userId();
    const QByteArray image = attribute(name).values().value(0);
    UserPictureEngine* pictures = m_engine->userPictureEngine();
    if (image.isEmpty()) {
        pictures->deleteUserPicture(userId);
        return;
    }
    if (pictures->userPictureByUserId(userId).imageData() == image) {
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    pictures->saveUserPicture(UserPicture(userId, image, UserPictureProperties(), now, now));
}
