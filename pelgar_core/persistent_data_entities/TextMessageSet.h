#pragma once

#include "SortedRecordSet.h"
#include "TextMessage.h"

// Text messages in ascending id order, one per id.
class TextMessageSet : public SortedRecordSet<TextMessage, &TextMessage::textMessageId> {
public:
    using SortedRecordSet::SortedRecordSet;
    explicit TextMessageSet(const TextMessage& textMessage);

    // Every message's full text: TextMessageSet[TextMessage[...], TextMessage[...]].
    QString toString() const;
};
