#pragma once

#include <QList>
#include <QString>

class Engine;

// Turns the mentions of a message text ("@user#" and a user id) into "@" and the user's
// name; "@@" stands for one literal "@".
class MentionUtil {
public:
    explicit MentionUtil(Engine* engine);

    // Either list may be null; given lists are appended to: the positions (UTF-16 index
    // of each name in the result) and the mentioned user ids (sorted, without repeats).
    QString replaceUserMentions(
        const QString& text, QList<int>* mentionPositions, QList<qint64>* mentionedUserIds) const;

private:
    Engine* m_engine;
};
