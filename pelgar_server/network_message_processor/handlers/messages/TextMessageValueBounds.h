#pragma once

#include <QList>
#include <QString>

class Engine;
class TextMessageProperties;
class TextMessageUserReactions;
class UserEngine;

// The bounds of what a user sets on a text message, as refusal texts: each is empty when the
// value may be stored.
namespace network_message_processor_impl::text_message_bounds {

// A message's text, new or edited.
QString textRefusal(const QString& text);
// Issue assignees as a request would store them: no more than the bound, and every id that the
// message does not hold already names an existing user (an assignee kept from before may have
// gone since, and an edit that leaves it is no new claim).
QString assigneesRefusal(const QList<qint64>& assignees, const QList<qint64>& kept, UserEngine* users);
// The properties a new message comes with: its assignees, and the reactions it may carry, each
// text within its bound, each of an existing user holding no more than the bound.
QString newPropertiesRefusal(const TextMessageProperties& properties, UserEngine* users);
// The user's reactions after a change, against those before it: a user at the bound may change
// or take back a reaction but add none. Then the message's reactions of all users, and their
// different texts, the same way.
QString userReactionsRefusal(
    const TextMessageUserReactions& before, const TextMessageUserReactions& after, qint64 userId);
// One reaction's text.
QString reactionTextRefusal(const QString& text);
// The message a new message or an edit replies to: none (an id below 1), or one the user may
// read; any other is answered as a missing message, as a parent is.
QString repliedToRefusal(qint64 repliedToTextMessageId, qint64 userId, Engine* engine);

} // namespace network_message_processor_impl::text_message_bounds
