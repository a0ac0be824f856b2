/*
 * Brings one directory entry into one local account: the name is validated, then the account is
 * created or updated, then its picture is brought into line. Property values start from what the
 * account holds and are overlaid with the mapped attributes, so fields without a mapping keep
 * their content. Account and picture are written only when something differs, which keeps repeated
 * runs over an unchanged directory from producing updates.
 */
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
#include "UserValueBounds.h"

#include <QDateTime>
#include <QDebug>

namespace directory_sync_impl {

// The mapped keys, in ascending order.
const QList<UserPropertyKey>& keysInOrder()
{
    // Sorted once, on first use, and shared from then on, so the attributes are requested and
    // applied in the same order whatever order the mapping lists its keys in.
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
    // Each format is tried only if the one before gave no valid date. For 19850412120000Z the
    // first two fail and the first eight characters, 19850412, give 12 April 1985. Text that fits
    // none gives an invalid date.
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
        date = QDateTime::fromString(text, Qt::RFC2822Date).date();
    }
    if (!date.isValid()) {
        date = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
    }
    return date;
}

void warnValueLeftOut(const QString& userName, const QString& attributeName)
{
    qWarning().noquote() << QStringLiteral(
        "Leaving out a Directory Server value past its bound, userName: %1, attribute: %2")
                                .arg(userName, attributeName);
}

} // namespace directory_sync_impl

// Takes the mapping from the options as they are now; the other constructor lets a caller use one
// mapping for many entries.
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

// The user-name attribute comes first, since without it an entry could not be matched to an
// account. Keys with no attribute mapped to them are left out.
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

// An attribute that the entry lacks gives an empty one rather than an error, so callers read its
// first value with value(0), which yields an empty value for an empty list.
LdapAttribute DirectoryServerUserSynchronizerUtil::attribute(const QString& name) const
{
    for (const LdapAttribute& attribute : m_entryAttributes) {
        if (attribute.description() == name) {
            return attribute;
        }
    }
    return LdapAttribute();
}

// Returns false only when the name is refused, and then nothing is written. The account comes
// before the picture, because the picture is stored under the user id, which a new account does
// not have until it is created.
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

// Builds the properties the account should have, without storing them. For a name with no account
// yet, the starting values are those of the null user.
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

    // A value past its field's bound is left out, the field keeping what it holds unless that is
    // past the bound too (stored before there were bounds); of a list, the entries past their
    // bound are left out and those past the list's bound.
    using namespace user_value_bounds;
    for (const UserPropertyKey& key : directory_sync_impl::keysInOrder()) {
        const QString name = m_fieldMapping.attributeName(key);
        // Not mapped: the field keeps its stored value. A mapped attribute missing from the entry
        // is different, as it goes on below with an empty first value.
        if (name.isEmpty()) {
            continue;
        }
        QStringList values = attribute(name).stringValues();
        const QString first = values.value(0);
        // At most one of these is set by the switch, pointing at the local to fill, so that the
        // bounds are handled once below for all fields of a kind. Both stay null for keys that are
        // dealt with inside the switch.
        QString* text = nullptr;
        QStringList* list = nullptr;
        switch (key.value()) {
        case UserPropertyKey::Title:
            text = &title;
            break;
        case UserPropertyKey::FirstName:
            text = &firstName;
            break;
        case UserPropertyKey::MiddleName:
            text = &middleName;
            break;
        case UserPropertyKey::LastName:
            text = &lastName;
            break;
        case UserPropertyKey::Nickname:
            text = &nickname;
            break;
        case UserPropertyKey::DateOfBirth:
            // A date is short: nothing longer than a short text is worth parsing.
            if (first.size() > kMaxShortTextLength) {
                directory_sync_impl::warnValueLeftOut(m_userName, name);
            } else {
                // An empty or unreadable text gives an invalid date, which replaces the stored
                // one.
                dateOfBirth = directory_sync_impl::dateFromDirectory(first);
            }
            break;
        case UserPropertyKey::JobTitle:
            text = &jobTitle;
            break;
        case UserPropertyKey::JobDepartment:
            text = &jobDepartment;
            break;
        case UserPropertyKey::JobDescription:
            text = &jobDescription;
            break;
        case UserPropertyKey::PhoneNumbers:
            list = &phoneNumbers;
            break;
        // Only the first address is taken, so an entry with three of them gives a list of one. If
        // it is past the bound the stored list stays, or, when that is past the bound as well,
        // becomes a list with a single empty text.
        case UserPropertyKey::EmailAddresses:
            if (fitsTextBound(key, first)) {
                emailAddresses = QStringList(first);
            } else {
                directory_sync_impl::warnValueLeftOut(m_userName, name);
                if (!fitsListBound(key, emailAddresses)) {
                    emailAddresses = QStringList(QString());
                }
            }
            break;
        case UserPropertyKey::SocialProfileUrls:
            list = &socialProfileUrls;
            break;
        case UserPropertyKey::PostalAddresses:
            list = &postalAddresses;
            break;
        default:
            break;
        }
        if (text != nullptr) {
            if (fitsTextBound(key, first)) {
                *text = first;
            } else {
                directory_sync_impl::warnValueLeftOut(m_userName, name);
                // The stored text is checked too, so that the result is within the bound even when
                // the new value was left out.
                if (!fitsTextBound(key, *text)) {
                    text->clear();
                }
            }
        } else if (list != nullptr) {
            // A list within its bounds is taken over whole. Otherwise one warning covers all that
            // is left out.
            if (!fitsListBound(key, values)) {
                directory_sync_impl::warnValueLeftOut(m_userName, name);
                // Overlong entries go before the list is cut, so they take no places from good
                // ones: of five values with two too long, three remain to be counted. The minimum
                // is needed because first must not be asked for more entries than there are.
                values.removeIf([key](const QString& value) { return !fitsTextBound(key, value); });
                values = values.first(std::min(values.size(), kMaxListEntries));
            }
            *list = values;
        }
    }
    // Permissions and both marks do not come from the directory and are passed on as stored.
    return UserProperties(title, firstName, middleName, lastName, nickname, dateOfBirth, jobTitle, jobDepartment,
        jobDescription, phoneNumbers, emailAddresses, socialProfileUrls, postalAddresses, p.personalGlobalPermissions(),
        p.isUserForcedToChangeItsPassword(), p.isUserFromDirectoryServer());
}

// The account is read before anything is written, and that reading decides between creating and
// updating.
void DirectoryServerUserSynchronizerUtil::createOrUpdateUser()
{
    UserEngine* users = m_engine->userEngine();
    const User existing = users->userByUserName(m_userName);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const UserProperties properties = userProperties();
    if (existing.isNull()) {
        qInfo().noquote() << "Creating User from Directory Server, userName:" << m_userName;
        const UserProperties p = properties;
        // The final true marks the account as coming from the directory. The synchroniser suspends
        // only accounts with this mark when their entry disappears.
        const UserProperties marked(p.title(), p.firstName(), p.middleName(), p.lastName(), p.nickname(),
            p.dateOfBirth(), p.jobTitle(), p.jobDepartment(), p.jobDescription(), p.phoneNumbers(), p.emailAddresses(),
            p.socialProfileUrls(), p.postalAddresses(), p.personalGlobalPermissions(),
            p.isUserForcedToChangeItsPassword(), true);
        // A new account starts active and without administrator rights, with the same time for
        // creation and modification.
        users->createUser(
            User(users->nextUserId(), m_userName, m_passwordHash, UserStatus::Active, false, marked, now, now));
        return;
    }
    // The modification time is not part of the comparison; otherwise every run would count as a
    // change and update each account.
    if (existing.passwordHash() == m_passwordHash && existing.properties() == properties) {
        return;
    }
    // The directory flag of an existing account stays as it is.
    users->updateUser(User(existing.userId(), existing.userName(), m_passwordHash, existing.status(),
        existing.isAdmin(), properties, existing.createdUtcMillis(), now));
}

// Makes the stored picture equal to the first value of the mapped attribute. With no attribute
// mapped, a picture set locally is left alone; with one mapped but empty, the stored picture is
// removed.
void DirectoryServerUserSynchronizerUtil::syncUserPicture()
{
    const QString name = m_fieldMapping.attributeName(UserPropertyKey::UserAvatar);
    if (name.isEmpty()) {
        return;
    }
    // Looked up again by name, since the account may have been created just before.
    const qint64 userId = m_engine->userEngine()->userByUserName(m_userName).userId();
    const QByteArray image = attribute(name).values().value(0);
    UserPictureEngine* pictures = m_engine->userPictureEngine();
    if (image.isEmpty()) {
        // Only a picture that is there is removed and announced: a directory of many users
        // without pictures would otherwise announce each of them at every run.
        if (pictures->userPictureLastModifiedByUserId(userId) >= 0) {
            pictures->deleteUserPicture(userId);
        }
        return;
    }
    // An image that is too large leaves the stored picture in place.
    if (image.size() > user_value_bounds::kMaxUserPictureBytes) {
        directory_sync_impl::warnValueLeftOut(m_userName, name);
        return;
    }
    // The same bytes are not saved again, so the picture's times stay as they are.
    if (pictures->userPictureByUserId(userId).imageData() == image) {
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    pictures->saveUserPicture(UserPicture(userId, image, UserPictureProperties(), now, now));
}
