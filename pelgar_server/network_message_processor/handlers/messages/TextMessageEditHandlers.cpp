// Changes to a stored text message: its type, priority, issue fields, meeting time, reactions,
// and the whole edit.
#include "DateTimeDuration.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "NetworkMessage.h"
#include "PermissionChecker.h"
#include "RequestHandlerOf.h"
#include "SetIssueAssigneesRequest.h"
#include "SetIssueAssigneesResponse.h"
#include "SetIssueStatusRequest.h"
#include "SetIssueStatusResponse.h"
#include "SetIssueTypeRequest.h"
#include "SetIssueTypeResponse.h"
#include "SetMeetingDateTimeDurationRequest.h"
#include "SetMeetingDateTimeDurationResponse.h"
#include "SetTextMessagePriorityRequest.h"
#include "SetTextMessagePriorityResponse.h"
#include "SetTextMessageTypeRequest.h"
#include "SetTextMessageTypeResponse.h"
#include "SetTextMessageUserReactionRequest.h"
#include "SetTextMessageUserReactionResponse.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "UpdateTextMessageRequest.h"
#include "UpdateTextMessageResponse.h"
#include "handlers/messages/TextMessageValueBounds.h"

#include <QDateTime>

namespace network_message_processor_impl {

// The two answers to a missing message; which one a request gets is part of its answer as
// clients know it.
enum class MissingTextMessageText { WithoutFullStop, EngineSentence };

inline QString missingTextMessageText(MissingTextMessageText form, qint64 textMessageId)
{
    return form == MissingTextMessageText::EngineSentence
        ? EngineErrors::textMessageNotFound(textMessageId)
        : QStringLiteral("TextMessage not found by textMessageId=") + QString::number(textMessageId);
}

// Reads the stored message, changes a copy, stamps it and hands it to the engine, whose event
// tells the room. A missing message is refused and nothing is stored; a store the engine turns
// down is the engine's to log.
template <typename RequestType, typename ResponseType, MissingTextMessageText missingText>
class TextMessageChangeHandler : public RequestHandlerOf<RequestType, ResponseType> {
    using Base = RequestHandlerOf<RequestType, ResponseType>;

public:
    using Base::Base;

    ResponseType* handle() override
    {
        const qint64 textMessageId = this->request().textMessageId();
        TextMessageEngine* textMessages = this->engine()->textMessageEngine();
        TextMessage textMessage = textMessages->textMessageByTextMessageId(textMessageId);
        if (textMessage.isNull()) {
            return this->refuse(missingTextMessageText(missingText, textMessageId));
        }
        const TextMessage stored = textMessage;
        change(&textMessage);
        if (const QString refusal = refusalOf(stored, textMessage); !refusal.isEmpty()) {
            return this->refuse(refusal);
        }
        stamp(&textMessage);
        textMessages->updateTextMessage(textMessage);
        return answer(textMessage);
    }

protected:
    virtual void change(TextMessage* textMessage) const = 0;
    // Empty when the changed message may be stored; a value past its bound is refused.
    virtual QString refusalOf(const TextMessage& /*stored*/, const TextMessage& /*changed*/) const { return QString(); }
    // A change makes a new version that only the requester has read.
    virtual void stamp(TextMessage* textMessage) const { textMessage->markModifiedBy(this->userId()); }
    virtual ResponseType* answer(const TextMessage& /*stored*/) const { return this->reply(); }
};

// Makes a message a regular one, an issue or a meeting.
class SetTextMessageTypeRequestHandler
    : public TextMessageChangeHandler<client_server_protocol::SetTextMessageTypeRequest,
          client_server_protocol::SetTextMessageTypeResponse, MissingTextMessageText::WithoutFullStop> {
public:
    using TextMessageChangeHandler::TextMessageChangeHandler;

    static constexpr qint64 kNewMeetingDurationMs = 30 * 60 * 1000;

protected:
    void change(TextMessage* textMessage) const override
    {
        const TextMessageType type = request().textMessageType();
        textMessage->setTextMessageType(type);
        TextMessageProperties& properties = textMessage->properties();
        if (type == TextMessageType::Issue) {
            // A new issue is its maker's to do.
            properties.setIssueAssignees({ userId() });
        } else if (type == TextMessageType::Meeting) {
            // A new meeting starts now, whatever time the message held before.
            properties.setDateTimeDuration(
                DateTimeDuration(QDateTime::currentMSecsSinceEpoch(), kNewMeetingDurationMs));
        }
        // A regular message keeps its issue fields and meeting time, for a turn back.
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetTextMessageTypeRequest)

class SetTextMessagePriorityRequestHandler
    : public TextMessageChangeHandler<client_server_protocol::SetTextMessagePriorityRequest,
          client_server_protocol::SetTextMessagePriorityResponse, MissingTextMessageText::WithoutFullStop> {
public:
    using TextMessageChangeHandler::TextMessageChangeHandler;

protected:
    void change(TextMessage* textMessage) const override
    {
        textMessage->properties().setPriority(request().textMessagePriority());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetTextMessagePriorityRequest)

class SetIssueTypeRequestHandler
    : public TextMessageChangeHandler<client_server_protocol::SetIssueTypeRequest,
          client_server_protocol::SetIssueTypeResponse, MissingTextMessageText::WithoutFullStop> {
public:
    using TextMessageChangeHandler::TextMessageChangeHandler;

protected:
    void change(TextMessage* textMessage) const override
    {
        textMessage->properties().setIssueType(request().issueType());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetIssueTypeRequest)

class SetIssueStatusRequestHandler
    : public TextMessageChangeHandler<client_server_protocol::SetIssueStatusRequest,
          client_server_protocol::SetIssueStatusResponse, MissingTextMessageText::WithoutFullStop> {
public:
    using TextMessageChangeHandler::TextMessageChangeHandler;

protected:
    void change(TextMessage* textMessage) const override
    {
        textMessage->properties().setIssueStatus(request().issueStatus());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetIssueStatusRequest)

class SetMeetingDateTimeDurationRequestHandler
    : public TextMessageChangeHandler<client_server_protocol::SetMeetingDateTimeDurationRequest,
          client_server_protocol::SetMeetingDateTimeDurationResponse, MissingTextMessageText::WithoutFullStop> {
public:
    using TextMessageChangeHandler::TextMessageChangeHandler;

protected:
    void change(TextMessage* textMessage) const override
    {
        textMessage->properties().setDateTimeDuration(request().meetingDateTimeDuration());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetMeetingDateTimeDurationRequest)

// Replaces the whole list of assignees.
class SetIssueAssigneesRequestHandler
    : public TextMessageChangeHandler<client_server_protocol::SetIssueAssigneesRequest,
          client_server_protocol::SetIssueAssigneesResponse, MissingTextMessageText::EngineSentence> {
public:
    using TextMessageChangeHandler::TextMessageChangeHandler;

protected:
    void change(TextMessage* textMessage) const override
    {
        textMessage->properties().setIssueAssignees(request().issueAssigneesUserIds().list());
    }

    QString refusalOf(const TextMessage& stored, const TextMessage& changed) const override
    {
        return text_message_bounds::assigneesRefusal(
            changed.properties().issueAssignees(), stored.properties().issueAssignees(), engine()->userEngine());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetIssueAssigneesRequest)

// Sets, changes or (with an empty text) takes back the requester's reaction.
class SetTextMessageUserReactionRequestHandler
    : public TextMessageChangeHandler<client_server_protocol::SetTextMessageUserReactionRequest,
          client_server_protocol::SetTextMessageUserReactionResponse, MissingTextMessageText::EngineSentence> {
public:
    using TextMessageChangeHandler::TextMessageChangeHandler;

protected:
    void change(TextMessage* textMessage) const override
    {
        textMessage->properties().textMessageUserReactions().setUserReaction(userId(), request().reactionUnicodeText());
    }

    QString refusalOf(const TextMessage& stored, const TextMessage& changed) const override
    {
        const QString text = text_message_bounds::reactionTextRefusal(request().reactionUnicodeText());
        return !text.isEmpty()
            ? text
            : text_message_bounds::userReactionsRefusal(stored.properties().textMessageUserReactions(),
                changed.properties().textMessageUserReactions(), userId());
    }

    // A reaction is no new version of the message: whoever had read it still has.
    void stamp(TextMessage* textMessage) const override
    {
        textMessage->setLastModifiedUtcMillis(QDateTime::currentMSecsSinceEpoch());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetTextMessageUserReactionRequest)

// The author's edit: type, markup, text and the editable properties.
class UpdateTextMessageRequestHandler
    : public TextMessageChangeHandler<client_server_protocol::UpdateTextMessageRequest,
          client_server_protocol::UpdateTextMessageResponse, MissingTextMessageText::EngineSentence> {
public:
    using TextMessageChangeHandler::TextMessageChangeHandler;

protected:
    void change(TextMessage* textMessage) const override
    {
        textMessage->setTextMessageType(request().textMessageType());
        textMessage->setTextMarkupType(request().textMarkupType());
        textMessage->setText(request().text());
        TextMessageProperties& properties = textMessage->properties();
        properties.setLastEditedUtcMillis(QDateTime::currentMSecsSinceEpoch());
        // Read marks, reactions and the edit time in the client's copy are not its to set.
        const TextMessageProperties sent = TextMessageProperties::fromByteArray(request().properties());
        properties.setDateTimeDuration(sent.dateTimeDuration());
        properties.setIssueType(sent.issueType());
        properties.setIssueStatus(sent.issueStatus());
        properties.setIssueAssignees(sent.issueAssignees());
        properties.setPriority(sent.priority());
        properties.setRepliedToTextMessageId(sent.repliedToTextMessageId());
    }

    QString refusalOf(const TextMessage& stored, const TextMessage& changed) const override
    {
        const QString text = text_message_bounds::textRefusal(changed.text());
        if (!text.isEmpty()) {
            return text;
        }
        const QString assignees = text_message_bounds::assigneesRefusal(
            changed.properties().issueAssignees(), stored.properties().issueAssignees(), engine()->userEngine());
        if (!assignees.isEmpty()) {
            return assignees;
        }
        // The message replied to before is no new claim, even when it has gone since.
        const qint64 repliedTo = changed.properties().repliedToTextMessageId();
        if (repliedTo == stored.properties().repliedToTextMessageId()) {
            return QString();
        }
        const QString missing = text_message_bounds::repliedToRefusal(repliedTo, userId(), engine());
        if (!missing.isEmpty()) {
            logPermissionDenial(request().type(), userId(), engine(), missing);
        }
        return missing;
    }

    Response* answer(const TextMessage& stored) const override { return reply(stored.textMessageId()); }
};
PELGAR_REGISTER_REQUEST_HANDLER(UpdateTextMessageRequest)

} // namespace network_message_processor_impl
