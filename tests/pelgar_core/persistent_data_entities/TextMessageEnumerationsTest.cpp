/*
 * Describes five message enumerations to the parameterized EnumerationTest suite and adds a few
 * checks of its own. Each case gives the defined numbers with their names in the same order, some
 * undefined numbers, the value that these fall back to and the start of the message logged for
 * them. The separate test covers sizes, the shared list of values and sorting in a FlatSet.
 */
#include "IssueStatus.h"
#include "IssueType.h"
#include "TextMarkupType.h"
#include "TextMessagePriority.h"
#include "TextMessageType.h"

#include "EnumerationTestCase.h"

#include <gtest/gtest.h>

namespace {

// A new enumeration value needs its number and name at the same position in both lists, and its
// number must not remain among the undefined ones. IssueStatus skips 6, which is therefore listed
// as undefined although 7 is valid.
INSTANTIATE_TEST_SUITE_P(TextMessage, EnumerationTest,
    testing::Values(
        makeEnumerationCase<TextMessageType>("TextMessageType", { 0, 256, 512 }, { "Regular", "Issue", "Meeting" },
            { -1, 1, 2, 255 }, TextMessageType::Regular, "Unexpected value:"),
        makeEnumerationCase<TextMarkupType>("TextMarkupType", { 1, 2, 3, 4, 5 },
            { "TextPlain", "TextHtml", "TextMarkdown", "TextCode", "TextLatex" }, { 9, 0, 6 },
            TextMarkupType::TextPlain, "Unexpected value:"),
        makeEnumerationCase<TextMessagePriority>("TextMessagePriority", { 0, 1, 2, 3, 4, 5 },
            { "Blocker", "Critical", "High", "Normal", "Low", "Trivial" }, { -1, 7, 6 }, TextMessagePriority::Normal,
            "Unexpected value:"),
        makeEnumerationCase<IssueType>("IssueType", { 1, 2, 3, 4, 5, 6, 7 },
            { "Task", "Subtask", "Bug", "Epic", "Story", "FeatureRequest", "MergeRequest" }, { -1, 0, 8 },
            IssueType::Task, "Unexpected value:"),
        makeEnumerationCase<IssueStatus>("IssueStatus", { 1, 2, 3, 4, 5, 7 },
            { "Backlog", "ToDo", "InProgress", "ToVerify", "Done", "Declined" }, { -1, 0, 8, 6 }, IssueStatus::Backlog,
            "Unexpected value:")),
    enumerationCaseName);

TEST(TextMessageEnumerationsTest, WidthsAndSetsOfValues)
{
    // Two bytes are needed here because the numbers 256 and 512 do not fit into one.
    EXPECT_EQ(sizeof(TextMessageType), 2u);
    EXPECT_EQ(sizeof(TextMarkupType), 1u);
    EXPECT_EQ(sizeof(IssueStatus), 1u);
    // Comparing addresses shows that values() returns the same object at each call and does not
    // build a new list.
    EXPECT_EQ(&IssueType::values(), &IssueType::values());

    const FlatSet<IssueType> types(
        QList<IssueType> { IssueType::Bug, IssueType::Task, IssueType::Bug, IssueType::MergeRequest, IssueType::Task });
    EXPECT_EQ(types.list(), (QList<IssueType> { IssueType::Task, IssueType::Bug, IssueType::MergeRequest }));
}

} // namespace
