// The JSON parameters of the server's update messages and the UID rule that keeps their names
// inside the cache folders.

#include "frames/UpdateMessageParameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace UpdateMessageParameters;

// The 64 and 65 digit cases pin both sides of the length limit. "1.2\n" guards against a pattern
// match that tolerates a final line break.
TEST(UpdateMessageParameters, UidTextIsDigitsAndDotsUpTo64Characters)
{
    const struct {
        std::string text;
        bool uid;
    } cases[] = {
        {"1.2.840.10008.5.1.4.1.1.2", true},
        {std::string(64, '1'), true},
        {std::string(65, '1'), false},
        {"", false},
        {"../../x", false},
        {"1.2;rm", false},
        {"1.2/3", false},
        {"1.2 3", false},
        {"1.2\n", false},
        {"1a.2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUidText(c.text), c.uid) << c.text;
}

// The array's UIDs come first even where the root "uid" is written earlier in the text. A null
// element is skipped, and a root uid that is a number adds nothing.
TEST(UpdateMessageParameters, CloseUidsComeFromTheStudiesArrayThenTheRoot)
{
    EXPECT_EQ(CloseStudyUids(R"({"uid": "1.9", "studies": [{"uid": "1.1"}, null, {"uid": "1.2"}]})"),
              (std::vector<std::string>{"1.1", "1.2", "1.9"}));
    // An element without a text uid still counts, as an empty UID the caller skips.
    EXPECT_EQ(CloseStudyUids(R"({"studies": [{"other": 1}], "uid": 5})"), (std::vector<std::string>{""}));
    // An object in place of the array is not searched for its uid.
    EXPECT_EQ(CloseStudyUids(R"({"studies": {"uid": "1.1"}})"), (std::vector<std::string>{}));
    EXPECT_EQ(CloseStudyUids("not json"), (std::vector<std::string>{}));
    EXPECT_EQ(CloseStudyUids(R"(["uid"])"), (std::vector<std::string>{}));
    // A leading comment line must not make the parse fail.
    EXPECT_EQ(CloseStudyUids("// the server's note\n{\"uid\": \"1.3\"}"), (std::vector<std::string>{"1.3"}));
}

TEST(UpdateMessageParameters, RemoteThumbnailNamesStayInTheirFolder)
{
    // The study UID is taken from the list passed in, here its first entry, as the JSON names just
    // the series.
    const RemoteThumbnail good = ReadRemoteThumbnail(R"({"serUid": "1.2.3.4"})", {"1.2.3", "9.9"});
    EXPECT_TRUE(good.parsed);
    EXPECT_TRUE(good.valid);
    EXPECT_EQ(good.seriesUid, "1.2.3.4");
    EXPECT_EQ(good.studyUid, "1.2.3");
    const ThumbnailNames names = MakeThumbnailNames("/c/Archive/P1/", good.seriesUid);
    EXPECT_EQ(names.thumbnail, "/c/Archive/P1/1.2.3.4.jpg");
    EXPECT_EQ(names.remote, "/c/Archive/P1/1.2.3.4_remote.jpg");

    // Well-formed JSON still gives valid == false for a bad series UID, a bad study UID or an
    // empty study list; parsed turns false when the JSON itself is broken.
    EXPECT_FALSE(ReadRemoteThumbnail(R"({"serUid": "../../x"})", {"1.2.3"}).valid);
    EXPECT_FALSE(ReadRemoteThumbnail(R"({"serUid": "1.2"})", {"1.2;rm"}).valid);
    EXPECT_FALSE(ReadRemoteThumbnail(R"({"serUid": "1.2"})", {}).valid);
    EXPECT_FALSE(ReadRemoteThumbnail("{", {"1.2"}).parsed);
    // MakeThumbnailNames checks the UID again itself, and an empty folder gives an empty name, not
    // a relative "1.2.jpg".
    EXPECT_TRUE(MakeThumbnailNames("/c/", "../x").thumbnail.empty());
    EXPECT_TRUE(MakeThumbnailNames("", "1.2").thumbnail.empty());
}

TEST(UpdateMessageParameters, TheOriginKeyIsTheBaseKeyAsText)
{
    EXPECT_EQ(ViewStudyOriginKey(R"({"baseKey": "LIST7"})"), "LIST7");
    // A number is turned into text, while an object and broken JSON both give an empty key.
    EXPECT_EQ(ViewStudyOriginKey(R"({"baseKey": 12})"), "12");
    EXPECT_EQ(ViewStudyOriginKey(R"({"baseKey": {"a": 1}})"), "");
    EXPECT_EQ(ViewStudyOriginKey("{broken"), "");
}
