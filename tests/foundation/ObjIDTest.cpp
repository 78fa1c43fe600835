/*
 * Pins down how a CObjID turns into key text and back, how two IDs compare, and how one prints. A
 * key joins server, site, an optional second name and UID with line feeds, or is the bare UID when
 * server and site are both empty. Make builds IDs from the Parts rows of the test tables, and the
 * tests then compare keys, parsed parts and equality results. Equals is looser than key
 * comparison, so the two are checked side by side.
 */
#include "foundation/ObjID.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Plain aggregate, so table rows can be written as nested braces; an empty string stands for an
// absent part.
struct Parts {
    std::string server;
    std::string site;
    std::string second;
    std::string uid;
};

CObjID Make(const Parts& p)
{
    return CObjID(p.server, CFacility(p.site, p.second), p.uid);
}

TEST(ObjIDTest, KeysBuildAndParseBack)
{
    struct Case {
        Parts parts;
        std::string key;
        // Differs from parts.second in two rows: a second name equal to the site name parses back
        // as empty, and one without a site never reaches the key.
        std::string parsedSecond;  // what the second name comes back as
    };
    const std::vector<Case> cases = {
        {{"", "", "", "1.2.3"}, "1.2.3", ""},
        {{"PACS1", "SiteA", "", "1.2"}, "PACS1\nSiteA\n1.2", ""},
        {{"PACS1", "SiteA", "Annex", "1.2"}, "PACS1\nSiteA\nAnnex\n1.2", "Annex"},
        {{"", "SiteA", "", "7"}, "\nSiteA\n7", ""},
        {{"PACS1", "", "", "9"}, "PACS1\n\n9", ""},
        {{"PACS1", "SiteA", "SiteA", "5"}, "PACS1\nSiteA\nSiteA\n5", ""},
        {{"PACS1", "", "", ""}, "PACS1\n\n", ""},
        // Without a site name the facility counts as absent, second name or not.
        {{"", "", "Annex", "3"}, "3", ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.key);
        CObjID id = Make(tc.parts);
        EXPECT_EQ(id.GetKey(), tc.key);
        EXPECT_EQ(id.GetKeyRef(), tc.key);

        CObjID parsed(tc.key);
        EXPECT_EQ(parsed.GetServerNick(), tc.parts.server);
        EXPECT_EQ(parsed.GetFacility().GetName(), tc.parts.site);
        EXPECT_EQ(parsed.GetFacility().GetSecondName(), tc.parsedSecond);
        EXPECT_EQ(parsed.GetUID(), tc.parts.uid);
        // Holds even where the second name was lost on the way, because Equals does not look at
        // second names.
        EXPECT_TRUE(parsed.Equals(id));
    }
}

TEST(ObjIDTest, KeyWithOneLineFeedLeavesPartsAndAssignmentsRebuildTheKey)
{
    CObjID id(std::string("PACS1"), std::string("SiteA"), std::string("1.2"));
    EXPECT_EQ(id.GetKeyRef(), "PACS1\nSiteA\n1.2");
    // A bare UID has no line feed and a full key has at least two, so this text fits neither form
    // and the ID stays as it was.
    id.SetKey("only\none");
    EXPECT_EQ(id.GetKeyRef(), "PACS1\nSiteA\n1.2");

    id = std::string("NEW\nSiteB\nAnnex\n4.5");
    EXPECT_EQ(id.GetServerNick(), "NEW");
    EXPECT_EQ(id.GetKeyRef(), "NEW\nSiteB\nAnnex\n4.5");

    // Copies are independent values; the source keeps its key.
    CObjID copy(id);
    // A key without line feeds replaces the whole ID, so the copied server "NEW" must be gone
    // afterwards, not just the UID.
    copy.SetKey("6.7");
    EXPECT_EQ(copy.GetKeyRef(), "6.7");
    EXPECT_EQ(copy.GetServerNick(), "");
    EXPECT_EQ(id.GetKeyRef(), "NEW\nSiteB\nAnnex\n4.5");

    id.Clear();
    EXPECT_TRUE(id.IsUIDEmpty());
    EXPECT_EQ(id.GetKeyRef(), "");
}

TEST(ObjIDTest, EqualityRules)
{
    struct Case {
        const char* name;
        Parts a;
        Parts b;
        // Ignores the case of the UID and the second name altogether, but server and site must
        // match exactly.
        bool equal;     // Equals
        // Compares key text exactly, so "1.2.ab" and "1.2.AB" differ here although Equals accepts
        // them.
        bool equalKey;  // a.EqualsKey(b's key)
    };
    const std::vector<Case> cases = {
        {"same", {"S", "F", "", "1.2"}, {"S", "F", "", "1.2"}, true, true},
        {"uid case", {"S", "F", "", "1.2.ab"}, {"S", "F", "", "1.2.AB"}, true, false},
        {"second names", {"S", "SiteA", "Annex", "1"}, {"S", "SiteA", "Main", "1"}, true, false},
        {"server case", {"pacs1", "F", "", "1"}, {"PACS1", "F", "", "1"}, false, false},
        {"site case", {"S", "sitea", "", "1"}, {"S", "SiteA", "", "1"}, false, false},
        {"other uid", {"S", "F", "", "1.2"}, {"S", "F", "", "1.3"}, false, false},
        {"no server vs server", {"", "", "", "1"}, {"S", "", "", "1"}, false, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const CObjID a = Make(tc.a);
        const CObjID b = Make(tc.b);
        EXPECT_EQ(a.Equals(b), tc.equal);
        EXPECT_EQ(b.Equals(a), tc.equal);
        EXPECT_EQ(a == b, tc.equal);
        EXPECT_EQ(a.NotEquals(b), !tc.equal);
        EXPECT_EQ(a.EqualsKey(b.GetKey()), tc.equalKey);
        EXPECT_EQ(a.NotEqualsKey(b.GetKey()), !tc.equalKey);
    }
    // Key texts are the exact rule that maps rely on.
    std::map<std::string, int> byKey;
    byKey[Make({"S", "F", "", "1.2.ab"}).GetKey()] = 1;
    EXPECT_EQ(byKey.count(Make({"S", "F", "", "1.2.AB"}).GetKey()), 0u);
}

TEST(ObjIDTest, ToStringNamesThePresentParts)
{
    // The second name is left out of the text, and "; " appears only between parts that are
    // present, so an empty ID gives "[]".
    const std::vector<std::pair<Parts, std::string>> cases = {
        {{"S", "F", "Annex", "U"}, "[Server:S; Site:F; UID:U]"},
        {{"", "F", "", "U"}, "[Site:F; UID:U]"},
        {{"", "", "", "U"}, "[UID:U]"},
        {{"S", "", "", ""}, "[Server:S]"},
        {{"", "", "", ""}, "[]"},
    };
    for (const auto& [parts, text] : cases)
        EXPECT_EQ(Make(parts).ToString(), text);
}

}  // namespace
