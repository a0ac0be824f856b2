/*
 * Keeps the state of one logged-in client and announces its changes. A setter ignores an equal
 * value, otherwise stores the new one and then emits, so a receiver that reads the session back
 * sees the new state. Losing the last connection resets the summary and the settings, then either
 * leaves the session waiting or schedules its deletion. The UDP key starts with the first turn of
 * the event loop and is replaced by a chain of one-shot timers. Destruction announces itself
 * first, then takes the bound connections along.
 */
#include "UserSession.h"

#include "AesCrypt.h"
#include "ByteArrayUtil.h"
#include "DataLayerException.h"
#include "Engine.h"
#include "PelgarServer.h"
#include "RemoteControlAccessKeeper.h"
#include "SingleShotGreenTimer.h"
#include "SvcVideoQualityManager.h"
#include "TcpConnection.h"
#include "TcpConnectionPool.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSessionExpirer.h"
#include "UserSessionIdHash.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QTimer>

QByteArray generateUserSessionId()
{
    // 256 random bits make a clash of no practical concern, so nothing here looks for a duplicate.
    return ByteArrayUtil::randomBytes(32);
}

UserSession::UserSession(qint64 userId, const QByteArray& userSessionId, const ClientType& clientType,
    const QString& clientDeviceToken, const QString& voIpDeviceToken, const QByteArray& pushNotificationEncryptionKey,
    bool isClientSignedByProductionCertificate, PelgarServer* server, QObject* parent)
    : QObject(parent)
    , m_userId(userId)
    , m_userSessionId(userSessionId)
    , m_userSessionIdHash(client_server_protocol::userSessionIdHash(userSessionId))
    , m_createdUtcMillis(QDateTime::currentMSecsSinceEpoch())
    , m_clientType(clientType)
    , m_isClientSignedByProductionCertificate(isClientSignedByProductionCertificate)
    , m_server(server)
    , m_userSessionExpirer(nullptr)
    , m_userIntercomSummary(emptyIntercomSummary())
    , m_clientDeviceToken(clientDeviceToken)
    , m_voIpDeviceToken(voIpDeviceToken)
    , m_pushNotificationEncryptionKey(pushNotificationEncryptionKey)
{
    // Created in the body and not in the initializer list: the expirer's constructor reads the
    // client type and the server from this session, so both must already be set.
    m_userSessionExpirer = new UserSessionExpirer(this);
    // Gets no parent here, so the destructor deletes it by hand.
    m_remoteControlAccessKeeper = new RemoteControlAccessKeeper(server, userSessionId);
    m_svcVideoQualityManager = new SvcVideoQualityManager(this);
    // Deferred so that whoever connects to the new session's signals right after construction also
    // hears of the first key. The session is the timer's context: if it is deleted before that
    // turn, the call is dropped.
    QTimer::singleShot(0, this, &UserSession::renewUdpCryptKeyHourly);
    qDebug().noquote() << "UserSession created (userId: " + QString::number(userId) + ")";
}

UserSession::~UserSession()
{
    // Comes before anything is torn down, because receivers still read the id, the hash and the
    // user id from the session.
    emit isAboutToBeDestroyed(this);
    delete m_remoteControlAccessKeeper;
    m_remoteControlAccessKeeper = nullptr;
    // The loop walks this local list, not the pool, while the connections are deleted one by one.
    const TcpConnectionList connections = m_server->tcpConnectionPool()->connectionsByUserSessionId(m_userSessionId);
    for (TcpConnection* connection : connections) {
        delete connection;
    }
    // Nothing may leave a destructor: a database that fails at the stop costs this line its
    // user name, and the stop goes on.
    QString userName;
    try {
        userName = m_server->engine()->userEngine()->userByUserId(m_userId).userName();
    } catch (const DataLayerException& exception) {
        qCritical().noquote() << "Cannot read the user of an ending UserSession:" << exception.toString();
    }
    qDebug().noquote() << "UserSession destroyed for user \"" + userName + "\" (" + m_clientType.name() + ")";
}

// Also runs from the constructor's initializer list, so m_userId must stay declared ahead of
// m_userIntercomSummary.
UserIntercomSummary UserSession::emptyIntercomSummary() const
{
    return UserIntercomSummary(m_userId, {}, {}, {}, {});
}

void UserSession::setUserSessionSettings(const UserSessionSettings& settings)
{
    if (settings == m_userSessionSettings) {
        return;
    }
    m_userSessionSettings = settings;
    emit userSessionSettingsChanged(this);
}

void UserSession::setIdle(bool isIdle)
{
    if (isIdle == m_isIdle) {
        return;
    }
    m_isIdle = isIdle;
    emit idleStateChanged();
}

void UserSession::setUserIntercomSummary(const UserIntercomSummary& summary)
{
    if (summary == m_userIntercomSummary) {
        return;
    }
    // Stored before the signal: the UDP side's handler fetches the summary from the session when
    // it hears of the change.
    m_userIntercomSummary = summary;
    emit userIntercomSummaryChanged();
}

void UserSession::setVoIpDeviceToken(const QString& voIpDeviceToken)
{
    if (voIpDeviceToken == m_voIpDeviceToken) {
        return;
    }
    m_voIpDeviceToken = voIpDeviceToken;
    emit voIpDeviceTokenChanged(this);
}

void UserSession::setPushNotificationEncryptionKey(const QByteArray& key)
{
    if (key == m_pushNotificationEncryptionKey) {
        return;
    }
    m_pushNotificationEncryptionKey = key;
    emit pushNotificationEncryptionKeyChanged(this);
}

// The device token is constant, so an Android session's push token is too; for the others the
// result follows setVoIpDeviceToken().
QString UserSession::pushToken() const
{
    return m_clientType.value() == ClientType::Android ? m_clientDeviceToken : m_voIpDeviceToken;
}

UserSessionInfo UserSession::userSessionInfo() const
{
    quint32 ipV4Address = 0;
    const TcpConnectionList connections = m_server->tcpConnectionPool()->connectionsByUserSessionId(m_userSessionId);
    if (!connections.isEmpty()) {
        bool isIpV4 = false;
        const quint32 address = connections.first()->peerAddress().toIPv4Address(&isIpV4);
        if (isIpV4) {
            ipV4Address = address;
        }
    }
    return UserSessionInfo(m_userSessionIdHash, m_createdUtcMillis, ipV4Address, m_clientType);
}

void UserSession::onLastTcpConnectionForThisSessionIsAboutToBeDestroyed()
{
    // Both resets come before the choice below, so a session that stays on without a client no
    // longer shows rooms or settings of the lost connection. Each emits only if something
    // differed.
    setUserIntercomSummary(emptyIntercomSummary());
    setUserSessionSettings(UserSessionSettings());
    if (m_clientType.isMobile() && !m_clientDeviceToken.isEmpty()) {
        // The session lives on, and its next connection starts with an empty ping history. Until
        // then the expirer's time-out keeps running.
        m_pingTimes.clear();
        return;
    }
    qDebug().noquote() << "The" << m_clientType.name()
                       << "client UserSession will be deleted because the last TcpConnection with the client was "
                          "destroyed.";
    // Deferred, since a connection is being destroyed further up the stack and the session's
    // destructor itself deletes connections.
    deleteLater();
}

// The next turn is set before the key is made, so a failed generator does not break the chain. A
// renewal requested at minute 59 is still followed by the regular one at minute 60.
void UserSession::renewUdpCryptKeyHourly()
{
    // Early renewals leave this rhythm alone.
    singleShotGreenTimer(kUdpCryptKeyRenewalPeriodMs, this, &UserSession::renewUdpCryptKeyHourly);
    renewUdpCryptKey();
}

// If the generator fails before there was a first key, the key stays empty and no signal is sent.
void UserSession::renewUdpCryptKey()
{
    const QByteArray key = AesCrypt::generateRandomKey();
    // A failed generator keeps the old key: the clients go on as before until the next turn.
    if (!key.isEmpty()) {
        m_udpCryptKey = key;
        emit udpCryptKeyChanged(this);
    }
}
