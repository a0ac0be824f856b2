#include "TextMessageChangeItems.h"

namespace client_server_protocol_impl {

void checkTextMessageKinds(
    TextMessageType* textMessageType, bool* isTypeUndefined, TextMarkupType* textMarkupType, bool* isMarkupUndefined)
{
    // The markup was an Int8: its stored byte is that number.
    const qint8 markupNumber = qint8(textMarkupType->value());
    *textMarkupType = TextMarkupType::fromInt(markupNumber);
    *isMarkupUndefined = qint8(textMarkupType->value()) != markupNumber;

    const qint16 typeNumber = qint16(textMessageType->value());
    *textMessageType = TextMessageType::fromInt(typeNumber);
    *isTypeUndefined = qint16(textMessageType->value()) != typeNumber;
}

} // namespace client_server_protocol_impl
