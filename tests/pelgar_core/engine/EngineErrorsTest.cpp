/*
 * Pins the application kind reported to these tests and the exact wording of the engine's error
 * texts, comparing each generated string with a literal from a table.
 */
#include "EngineErrors.h"
#include "ApplicationKind.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(ApplicationKindTest, TheServerIsAConsoleApplication)
{
    EXPECT_TRUE(isConsoleApplication());
    EXPECT_FALSE(isGuiApplication());
}

TEST(EngineErrorsTest, TextsNameTheEntityAndItsIds)
{
    // The ids include -1 and 9223372036854775807, the largest signed 64-bit value, so an id that
    // was narrowed or treated as unsigned on its way into the text would show up here.
    const std::pair<QString, const char*> cases[] = {
        { EngineErrors::attachmentNotFound(12), "Attachment not found by attachmentId=12." },
        { EngineErrors::roomNotFound(-1), "Room not found by roomId=-1." },
        { EngineErrors::textMessageAlreadyExists(7), "TextMessage already exists with textMessageId=7." },
        { EngineErrors::textMessageNotFound(9223372036854775807LL),
            "TextMessage not found by textMessageId=9223372036854775807." },
        { EngineErrors::topLevelTextMessageExpected(3), "Top level TextMessage expected by textMessageId=3." },
        { EngineErrors::userNotFound(5), "User not found by userId=5." },
        { EngineErrors::userToRoomRelationNotFound(3, 7), "UserToRoomRelation not found by userId=3 and roomId=7." },
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(text, QString::fromUtf8(expected));
    }
}

} // namespace
