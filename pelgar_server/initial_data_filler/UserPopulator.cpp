/*
 * Creates the accounts of the demonstration data from the character pictures. The constructor
 * loads and shuffles the characters, prepare sets up the progress meter that isFinished reads and
 * makes the administrator, and createOne takes the next character from the cycle. Both ways end in
 * createUser, which keeps user names apart by counting how often each character name has come up.
 */
#include "UserPopulator.h"

#include "Engine.h"
#include "FileUtil.h"
#include "FillerAccounts.h"
#include "TestDataFillerContext.h"
#include "UserPictureEngine.h"
#include "UserPictureProperties.h"

#include <QDateTime>

namespace initial_data_filler_impl {

namespace {

const QString kGeneratedAdminUserName = QStringLiteral("admin");

} // namespace

UserPopulator::UserPopulator(TestDataFillerContext* context)
    : Populator(context, { "### Creating users...", 0, true })
{
    m_characters.load(context->config().charactersDirs());
    m_characters.shuffle();
}

void UserPopulator::prepare()
{
    m_progress = ProgressMeter(QStringLiteral("users"), context()->config().totalNumberOfUsers());
    Character admin;
    admin.isNull = false;
    admin.userName = kGeneratedAdminUserName;
    admin.displayName = QStringLiteral("Admin");
    createUser(admin);
}

bool UserPopulator::isFinished() const
{
    return m_progress.created() >= context()->config().totalNumberOfUsers();
}

void UserPopulator::createOne()
{
    createUser(m_characters.next());
}

void UserPopulator::createUser(const Character& character)
{
    const int sameNameCount = m_nameCounts.value(character.userName, 0);
    m_nameCounts.insert(character.userName, sameNameCount + 1);
    QString userName = character.userName;
    QString displayName = character.displayName;
    // The cycle repeats characters when there are more users than pictures: "ann" comes out as
    // "ann", then "ann1", then "ann2", with display names "Ann Lee", "Ann Lee 1" and "Ann Lee 2".
    if (sameNameCount > 0) {
        userName += QString::number(sameNameCount);
        displayName += QLatin1Char(' ') + QString::number(sameNameCount);
    }
    // Every account of a family signs in with the name it was made from.
    const qint64 userId = createFillerAccount(engine()->userEngine(), userName, character.userName,
        character.userName == kGeneratedAdminUserName, displayName, QDateTime::currentMSecsSinceEpoch());

    QByteArray picture;
    // A picture is optional: when it cannot be read or is empty, the account simply stays without
    // one.
    if (FileUtil::readAll(character.picturePath, &picture) && !picture.isEmpty()) {
        engine()->userPictureEngine()->setUserPicture(userId, picture, UserPictureProperties());
    }
}

} // namespace initial_data_filler_impl
