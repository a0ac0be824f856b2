/*
 * Rewrites a message text in one pass from left to right, copying the text between mentions and
 * looking up each mentioned user by id.
 */
#include "MentionUtil.h"

#include "Engine.h"
#include "FlatSet.h"
#include "User.h"
#include "UserEngine.h"

#include <QRegularExpression>

namespace {

QString unescapedMentionText(QStringView text)
{
    return text.toString().replace(QStringLiteral("@@"), QStringLiteral("@"));
}

} // namespace

MentionUtil::MentionUtil(Engine* engine)
    : m_engine(engine)
{
}

QString MentionUtil::replaceUserMentions(
    const QString& text, QList<int>* mentionPositions, QList<qint64>* mentionedUserIds) const
{
    // The greedy "@+" takes the whole run, so its length tells a mention from an escape.
    static const QRegularExpression mentionPattern(QStringLiteral("(@+)user#(\\d+)"));
    QString result;
    qsizetype copyPosition = 0;
    QRegularExpressionMatchIterator matches = mentionPattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // An even run of "@" is escaped "@"s only.
        if (match.capturedLength(1) % 2 == 0) {
            continue;
        }
        bool isNumber = false;
        const qint64 userId = match.capturedView(2).toLongLong(&isNumber);
        // Digits too large for qint64 end here; copyPosition stays put, so they are later copied
        // as plain text.
        if (!isNumber) {
            continue;
        }
        // Copies up to and including the "@" run: "@@@user#5" yields "@@" before the name, one
        // literal "@" and the mention's own.
        result += unescapedMentionText(QStringView(text).sliced(copyPosition, match.capturedEnd(1) - copyPosition));
        const User user = m_engine->userEngine()->userByUserId(userId);
        if (user.isNull()) {
            result += QStringLiteral("unknown");
            result += match.capturedView(2);
        } else {
            if (mentionPositions != nullptr) {
                // Taken after the "@" was copied: in "Hi @user#5" the name starts at 4.
                mentionPositions->append(int(result.size()));
            }
            if (mentionedUserIds != nullptr) {
                mentionedUserIds->append(userId);
            }
            result += user.userName();
        }
        copyPosition = match.capturedEnd(0);
    }
    result += unescapedMentionText(QStringView(text).sliced(copyPosition));
    // Sorts the ids and drops repeats, so they do not pair up by index with the positions, which
    // keep one entry per mention.
    if (mentionedUserIds != nullptr) {
        *mentionedUserIds = FlatSet<qint64>(*mentionedUserIds).list();
    }
    return result;
}
