/*
 * Checks how CFacility splits a key text at its first line feed into a name and a second name,
 * joins them again, and compares facilities.
 */
#include "foundation/Facility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FacilityTest, KeyTextsParse)
{
    struct Case {
        std::string key;
        std::string name;
        std::string second;
        std::string rebuilt;
    };
    // Later line feeds stay in the second name, and a second name equal to the name is dropped
    // while parsing, so "SiteA\nSiteA" is rebuilt as "SiteA".
    const std::vector<Case> cases = {
        {"", "", "", ""},
        {"SiteA", "SiteA", "", "SiteA"},
        {"SiteA\nAnnex", "SiteA", "Annex", "SiteA\nAnnex"},
        {"SiteA\nSiteA", "SiteA", "", "SiteA"},
        {"SiteA\nAnnex\nWest", "SiteA", "Annex\nWest", "SiteA\nAnnex\nWest"},
        {"\nAnnex", "", "Annex", "\nAnnex"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.key);
        CFacility f(tc.key);
        EXPECT_EQ(f.GetName(), tc.name);
        EXPECT_EQ(f.GetSecondName(), tc.second);
        EXPECT_EQ(f.GetKeyRef(), tc.rebuilt);
        EXPECT_STREQ(f.GetKeyText(), tc.rebuilt.c_str());
    }
    // Constructed from parts, both are kept even when equal.
    EXPECT_EQ(CFacility("SiteA", "SiteA").GetKey(), "SiteA\nSiteA");
}

TEST(FacilityTest, NamesEqualityAndEmptiness)
{
    // Equality looks at the name alone and minds upper and lower case: "Annex" and "Main" do not
    // matter, "sitea" does.
    CFacility f("SiteA", "Annex");
    EXPECT_TRUE(f.Equals(CFacility("SiteA", "Main")));
    EXPECT_TRUE(f.EqualsKey("SiteA\nMain"));
    EXPECT_TRUE(f == std::string("SiteA"));
    EXPECT_TRUE(f.NotEquals(CFacility("sitea", "Annex")));
    EXPECT_TRUE(f.NotEqualsKey("SiteB\nAnnex"));

    f.SetName("Annex");  // now equal to the second name: the second name goes
    EXPECT_EQ(f.GetSecondName(), "");
    f.SetSecondName("Annex");
    EXPECT_EQ(f.GetSecondName(), "");
    EXPECT_EQ(f.GetKeyRef(), "Annex");

    // Emptiness too is decided by the name, even when a second name is set.
    EXPECT_TRUE(CFacility("", "Annex").IsEmpty());
    f.Clear();
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_EQ(f.GetKeyRef(), "");
}

}  // namespace
