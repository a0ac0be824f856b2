/*
 * Checks how TestDataFillerConfig::fromJson turns JSON bytes into settings. Bytes that parse as
 * JSON are accepted whatever they hold, and a value of the wrong kind leaves its setting at 0 or
 * empty. Bytes that don't parse make the call fail and return an error text. Folder names are
 * joined to the base folder passed in, without a look at the disk.
 */
#include "TestDataFillerConfig.h"

#include <gtest/gtest.h>

namespace {

struct ConfigCase {
    const char* name;
    QByteArray json;
    QStringList textsDirs;
    qint32 totalNumberOfUsers;
    qint32 minUsersInPublicRoom;
};

const QString kBase = QStringLiteral("/data/filler");

TEST(TestDataFillerConfigTest, ReadsFoldersRelativeToTheFileAndOnlyIntegralNumbers)
{
    // Folder entries are put behind the base and a slash as plain text, so "/abs" gives a double
    // slash and a non-string entry, read as empty, gives the base with a slash at its end. A
    // number counts if it is whole and fits 32 bits: 4.0 gives 4, while 2.5 and 2147483648 give 0
    // instead of being rounded or cut to the limit.
    const ConfigCase cases[] = {
        { "empty object", "{}", {}, 0, 0 },
        { "not an object", "[1, 2]", {}, 0, 0 },
        { "relative folder", R"({"texts_dirs": ["texts"]})", { kBase + "/texts" }, 0, 0 },
        { "absolute-looking folder", R"({"texts_dirs": ["C:/data", "/abs"]})", { kBase + "/C:/data", kBase + "//abs" },
            0, 0 },
        { "element not a string", R"({"texts_dirs": [7, null]})", { kBase + "/", kBase + "/" }, 0, 0 },
        { "folders not an array", R"({"texts_dirs": "texts"})", {}, 0, 0 },
        { "integers", R"({"total_number_of_users": 12, "min_users_in_public_room": -3})", {}, 12, -3 },
        { "fraction and string", R"({"total_number_of_users": 2.5, "min_users_in_public_room": "10"})", {}, 0, 0 },
        { "integral double", R"({"total_number_of_users": 4.0})", {}, 4, 0 },
        { "32-bit limits", R"({"total_number_of_users": 2147483647, "min_users_in_public_room": -2147483648})", {},
            2147483647, -2147483647 - 1 },
        { "out of range", R"({"total_number_of_users": 2147483648, "min_users_in_public_room": 1e300})", {}, 0, 0 },
        { "bool and null", R"({"total_number_of_users": true, "min_users_in_public_room": null})", {}, 0, 0 },
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestDataFillerConfig config;
        QString errorText;
        ASSERT_TRUE(TestDataFillerConfig::fromJson(c.json, kBase, &config, &errorText));
        EXPECT_EQ(config.textsDirs(), c.textsDirs);
        EXPECT_EQ(config.totalNumberOfUsers(), c.totalNumberOfUsers);
        EXPECT_EQ(config.minUsersInPublicRoom(), c.minUsersInPublicRoom);
    }
}

TEST(TestDataFillerConfigTest, EveryKeyReachesItsMemberAndTheTextForm)
{
    // The numbers 1 to 7 differ from each other, so two swapped keys would show in the text form.
    // The unknown key must be ignored without an error, and the two name folders show how lists
    // are joined.
    const QByteArray json = R"({"characters_dirs": ["c"], "public_room_names_dirs": ["p", "q"], "texts_dirs": ["t"],
        "attachments_dirs": ["a"], "total_number_of_users": 1, "min_users_in_public_room": 2,
        "max_users_in_public_room": 3, "number_of_private_rooms_per_user": 4, "total_number_of_public_rooms": 5,
        "total_number_of_text_messages": 6, "total_number_of_attachments": 7, "unknown": 8})";
    TestDataFillerConfig config;
    QString errorText;
    ASSERT_TRUE(TestDataFillerConfig::fromJson(json, QStringLiteral("/b"), &config, &errorText));
    EXPECT_EQ(config.toString(),
        "TestDataFillerConfig[m_charactersDirs=/b/c, m_publicRoomNamesDirs=/b/p, /b/q, m_textsDirs=/b/t, "
        "m_attachmentsDirs=/b/a, m_totalNumberOfUsers=1, m_minUsersInPublicRoom=2, m_maxUsersInPublicRoom=3, "
        "m_numberOfPrivateRoomsPerUser=4, m_totalNumberOfPublicRooms=5, m_totalNumberOfTextMessages=6, "
        "m_totalNumberOfAttachments=7]");
    EXPECT_EQ(config.attachmentsDirs(), QStringList { "/b/a" });
    EXPECT_EQ(config.numberOfPrivateRoomsPerUser(), 4);
}

TEST(TestDataFillerConfigTest, BytesThatAreNoJsonAreRefusedWithTheParsersText)
{
    // The first text lacks its closing brace, the second is empty and the third is a byte that
    // can't occur in UTF-8.
    for (const QByteArray& json : { QByteArray(R"({"total_number_of_users": 3)"), QByteArray(), QByteArray("\xff") }) {
        SCOPED_TRACE(json.toStdString());
        TestDataFillerConfig config;
        QString errorText;
        EXPECT_FALSE(TestDataFillerConfig::fromJson(json, kBase, &config, &errorText));
        EXPECT_FALSE(errorText.isEmpty());
    }
}

} // namespace
