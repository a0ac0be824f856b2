/*
 * Builds the push records for messages, nudges, calls and tests, and hands nudges to the sender
 * itself. A message body passes through a fixed order of steps: markup is reduced to plain text,
 * the text is cut to the limit, and then mentions are resolved, so the cut has to recognise
 * mentions in their raw "@user#" form. Device token, client type and encryption key come from the
 * recipient's session, while names and the server id are read through the engine.
 */
#include "PushNotificationTexts.h"

#include "ClientType.h"
#include "Engine.h"
#include "FlatSet.h"
#include "HtmlToPlainText.h"
#include "MentionUtil.h"
#include "PelgarServer.h"
#include "PushNotificationSender.h"
#include "ServerPropertyEngine.h"
#include "TextMessage.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionPool.h"

namespace {

constexpr qsizetype kPushNotificationBodyLimit = 256;

QString pushNotificationSenderName(Engine* engine, qint64 userId)
{
    const User user = engine->userEngine()->userByUserId(userId);
    return user.isNull() ? QStringLiteral("Unknown User") : user.displayName();
}

QString plainTextOfMessage(const TextMessage& textMessage)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points out a
    // new markup type here. At run time such a type would be sent as written, like plain text,
    // code and LaTeX.
    switch (textMessage.textMarkupType().value()) {
    case TextMarkupType::TextHtml:
        return htmlToPlainText(textMessage.text(), true);
    case TextMarkupType::TextMarkdown:
        // The cut needs the unit after the limit too.
        return markdownToPlainText(textMessage.text(), kPushNotificationBodyLimit);
    case TextMarkupType::TextPlain:
    case TextMarkupType::TextCode:
    case TextMarkupType::TextLatex:
        break;
    }
    return textMessage.text();
}

bool isMentionIdDigit(QChar character)
{
    // Compares with ASCII digits because QChar::isDigit() also accepts the decimal digits of other
    // scripts.
    return character >= u'0' && character <= u'9';
}

// Where a body longer than the limit is cut: at the limit, but never between the two halves of
// a surrogate pair, and never inside the user id of a mention, which would name another user.
qsizetype pushNotificationBodyCut(const QString& body)
{
    qsizetype cut = kPushNotificationBodyLimit;
    // With the limit at 256, a high surrogate at index 255 has its low half at 256, so the cut
    // moves to 255 and drops the whole character.
    if (body.at(cut - 1).isHighSurrogate()) {
        return cut - 1;
    }
    // Reading the unit at the cut requires a body longer than the limit, which the caller checks
    // first. If that unit is no digit, no run of digits is split here.
    if (!isMentionIdDigit(body.at(cut))) {
        return cut;
    }
    // Walks back to the start of the digit run crossing the cut. For "@user#12345" starting at
    // index 248, the digits fill 254 to 258, so the walk goes from 256 to 254, finds the mark at
    // 248 and cuts there. A plain cut at 256 would have left "@user#12", the id of someone else.
    qsizetype digitsStart = cut;
    while (digitsStart > 0 && isMentionIdDigit(body.at(digitsStart - 1))) {
        --digitsStart;
    }
    static constexpr QStringView kMentionMark = u"@user#";
    // When the run starts exactly at the cut, no part of an id would remain, so the limit stands.
    // The size test keeps the position given to sliced() from going negative. An ordinary number
    // without the mark before it may be split.
    if (digitsStart == cut || digitsStart < kMentionMark.size()
        || QStringView(body).sliced(digitsStart - kMentionMark.size(), kMentionMark.size()) != kMentionMark) {
        return cut;
    }
    // The whole run of "@" goes: an even run would have been escaped "@"s, which do no harm
    // when dropped either.
    qsizetype mentionStart = digitsStart - kMentionMark.size();
    while (mentionStart > 0 && body.at(mentionStart - 1) == u'@') {
        --mentionStart;
    }
    return mentionStart;
}

QString pushNotificationBody(Engine* engine, const TextMessage& textMessage)
{
    QString body = plainTextOfMessage(textMessage);
    // A text that reduces to nothing (or Markdown that is not rendered) is sent as written.
    if (body.isEmpty()) {
        body = textMessage.text();
    }
    // A body of exactly 256 units is left whole. The fallback text set above is cut in the same
    // way.
    if (body.size() > kPushNotificationBodyLimit) {
        body.truncate(pushNotificationBodyCut(body));
    }
    // Names are put in after the cut, so the finished body can be longer than the limit when a
    // name is longer than the mention it replaces.
    return MentionUtil(engine).replaceUserMentions(body, nullptr, nullptr);
}

} // namespace

TextMessagePushNotification makeTextMessagePushNotification(Engine* engine, const TextMessage& textMessage)
{
    TextMessagePushNotification notification;
    notification.title = pushNotificationSenderName(engine, textMessage.userId());
    notification.body = pushNotificationBody(engine, textMessage);
    notification.serverId = engine->serverPropertyEngine()->serverId();
    notification.roomId = textMessage.roomId();
    notification.textMessageId = textMessage.textMessageId();
    return notification;
}

NudgePushNotification makeNudgePushNotification(const ClientType& clientType, Engine* engine,
    const QString& deviceToken, const QByteArray& serverId, qint64 senderUserId, qint64 roomId,
    bool isClientSignedByProductionCertificate, const QByteArray& pushNotificationEncryptionKey)
{
    // The name serves twice: for a sender called Ann the title is "Ann" and the body "Ann is
    // calling you".
    const QString title = pushNotificationSenderName(engine, senderUserId);
    return NudgePushNotification { clientType, title, title + QStringLiteral(" is calling you"), deviceToken, serverId,
        senderUserId, roomId, isClientSignedByProductionCertificate, pushNotificationEncryptionKey };
}

CallPushNotification makeCallPushNotification(const ClientType& clientType, Engine* engine, const QString& pushToken,
    const QByteArray& callId, qint64 roomId, qint64 callerUserId, qint64 calleeUserId,
    bool isClientSignedByProductionCertificate, const QByteArray& pushNotificationEncryptionKey)
{
    // Looks the caller up directly because pushNotificationSenderName() would put "Unknown User"
    // where this push carries an empty name.
    const User caller = engine->userEngine()->userByUserId(callerUserId);
    const QString callerUserName = caller.isNull() ? QString() : caller.displayName();
    return CallPushNotification { clientType, callId, engine->serverPropertyEngine()->serverId(), pushToken,
        callerUserName, callerUserId, calleeUserId, roomId, isClientSignedByProductionCertificate,
        pushNotificationEncryptionKey };
}

void sendNudgePushNotification(PelgarServer* server, qint64 roomId, qint64 senderUserId, UserSession* session)
{
    // The device token is not checked here; the loop in sendNudgePushNotifications() skips
    // sessions without one before calling.
    Engine* engine = server->engine();
    const NudgePushNotification notification = makeNudgePushNotification(session->clientType(), engine,
        session->clientDeviceToken(), engine->serverPropertyEngine()->serverId(), senderUserId, roomId,
        session->isClientSignedByProductionCertificate(), session->pushNotificationEncryptionKey());
    server->pushNotificationSender()->sendNudgeNotification(notification);
}

void sendNudgePushNotifications(
    PelgarServer* server, qint64 roomId, qint64 senderUserId, const FlatSet<qint64>& recipientUserIds)
{
    const QList<UserSession*> sessions = server->userSessionPool()->userSessionsByRoomIds({ roomId });
    // Works by session, not by user, so a recipient with two sessions that both have a device
    // token gets two pushes.
    for (UserSession* session : sessions) {
        if (session->clientDeviceToken().isEmpty() || !recipientUserIds.contains(session->userId())) {
            continue;
        }
        sendNudgePushNotification(server, roomId, senderUserId, session);
    }
}

QList<TextMessagePushNotification> makeTestPushNotifications(const QList<UserSession*>& sessions)
{
    QList<TextMessagePushNotification> notifications;
    for (UserSession* session : sessions) {
        if (session->clientDeviceToken().isEmpty()) {
            continue;
        }
        notifications.append(TextMessagePushNotification { session->clientType(), QStringLiteral("Test Notification"),
            QStringLiteral("This is test push notification"), session->clientDeviceToken(), 0,
            session->server()->engine()->serverPropertyEngine()->serverId(), -1, -1, -1,
            session->isClientSignedByProductionCertificate(), session->pushNotificationEncryptionKey() });
    }
    return notifications;
}
