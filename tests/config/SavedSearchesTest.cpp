/*
 * Tests the saved searches of a user profile, from their text form up to the file. The first test
 * checks the encoding and the naming rules directly. The others read a profile into Data(), change
 * it through CVostViewIni, and look at single keys or the whole file; several then call LogIn and
 * ReadProfile to see what a later session gets. Searches, the default search name and the form
 * notes are stored under separate keys, so the tests also check that these stay in step.
 */
#include "tests/config/UserProfileFixture.h"

#include "config/SavedSearches.h"
#include "config/GlobaQueryParameters.h"

#include <vector>

namespace {

using vqtest::UserProfileTest;

GlobaQueryParameters Search(const std::string& name, const std::string& patientName = "Doe^J")
{
    GlobaQueryParameters search;
    search.Query = name;
    search.PatientName = patientName;
    return search;
}

// Joins the names in list order, so one comparison checks both content and order.
std::string Names(const CDataFromINI& d)
{
    std::vector<std::string> names;
    for (const auto& search : d.SavedSearches)
        names.push_back(search.GetName());
    return JoinStrings(names, "|");
}

TEST(SavedSearchTextTest, StoredFormKeepsEveryCharacterAndNamesFitAKey)
{
    struct Case {
        std::string text;
        std::string stored;
    };
    // Most special characters become one percent escape, but "@" is escaped twice: it turns into
    // "%5C%74", and each percent sign then becomes "%25", giving "%255C%2574". A percent sign in
    // the text is escaped as well, so "100%25" comes back as typed and isn't taken for an escape.
    const std::vector<Case> cases = {
        {"Query=A\r\nPatientName=a@b\r\n", "Query%3DA%0D%0APatientName%3Da%255C%2574b%0D%0A"},
        {"x\ty%z'\"<>", "x%09y%25z%27%22%3C%3E"},
        {"100%25", "100%2525"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savedsearch::EncodeText(c.text), c.stored) << c.text;
        EXPECT_EQ(savedsearch::DecodeText(c.stored), c.text) << c.text;
        // A search takes one line of the profile, so its stored form must hold no line break and
        // no "=".
        EXPECT_EQ(savedsearch::EncodeText(c.text).find_first_of("\r\n="), std::string::npos);
    }
    // A plain "=" of a starting profile reads like its escape.
    EXPECT_EQ(savedsearch::DecodeText(" Query=UserDefault "), "Query=UserDefault");

    // Blanks at the ends are trimmed first, then each comma, "=" and line break character becomes
    // "_". A "[" or ";" is replaced at the start, where it would change the meaning of the line,
    // so "[ICU]" keeps its closing bracket. Trimming first matters for " ;night", whose ";" is at
    // the start only afterwards.
    for (const auto& [name, stored] :
         std::vector<std::pair<std::string, std::string>>{{" \tWard, A=1 \r\n", "Ward_ A_1"},
                                                          {"Plain", "Plain"},
                                                          {"a,,b==", "a__b__"},
                                                          {"[ICU]", "_ICU]"},
                                                          {" ;night", "_night"},
                                                          {"Ward\r\nStudyDate=1", "Ward__StudyDate_1"}})
        EXPECT_EQ(savedsearch::MakeStoredName(name), stored) << name;
    // These names are keys of the SEARCHES section itself, so a search stored under one would
    // overwrite the list or the default. The whole name has to match; "searches" is allowed.
    for (const char* reserved : {"search", "SEARCH", "DefaultSearch", "defaultsearch"})
        EXPECT_TRUE(savedsearch::IsReservedName(reserved)) << reserved;
    EXPECT_FALSE(savedsearch::IsReservedName("searches"));
}

TEST_F(UserProfileTest, SavedSearchesRoundTripUnderTheirStoredNames)
{
    ASSERT_TRUE(ReadProfile());
    // The name needs trimming and replacing, and the patient name mixes quotes, "@", a tab, a
    // percent sign and "=", so the round trip covers both rules.
    GlobaQueryParameters ward = Search(" Ward, A=1 ", "O'Neil@home\t100% = \"x\"");
    ward.StudyModality = "CT<MR>";
    {
        CVostViewIni ini;
        ASSERT_TRUE(ini.addINIUserProfileSearch(ward));
    }
    // The call also changes its argument: the caller's search now bears the stored name, which is
    // the one to use for later calls.
    EXPECT_EQ(ward.GetName(), "Ward_ A_1");
    EXPECT_EQ(Key("SEARCHES", "search"), "UserDefault,Ward_ A_1");
    EXPECT_NE(Key("SEARCHES", "Ward_ A_1").find("%255C%2574"), std::string::npos);
    EXPECT_EQ(Key("SEARCHES", "Default"), "<none>");  // rewritten under its Query name
    {
        CVostViewIni ini;
        ASSERT_TRUE(ini.changeDefaultQueryName("Ward_ A_1"));
    }
    EXPECT_EQ(Key("SEARCHES", "DefaultSearch"), "Ward_ A_1");

    // A new login and read make the checks below rest on the file and not on the list in memory.
    LogIn();
    ASSERT_TRUE(ReadProfile());
    EXPECT_EQ(Names(Data()), "UserDefault|Ward_ A_1");
    EXPECT_TRUE(Data().SavedSearches[1] == ward);
    EXPECT_EQ(Data().DefaultSearch.get(), "Ward_ A_1");
}

TEST_F(UserProfileTest, SearchListEndsAtAnEmptyItemAndSkipsWhatItCannotRead)
{
    // Blank has no content, Missing has no key, and DefaultSearch and search are reserved, so all
    // four are skipped. The empty item ends the list before C. B has no Query in its text and
    // takes its name from the list.
    PutProfile("[SEARCHES]\nsearch=A,Blank,B,DefaultSearch,Missing,search,,C\nA=Query%3DA\nBlank=  \n"
               "B=PatientID%3D7\nDefaultSearch=A\nC=Query%3DC\n");
    ASSERT_TRUE(ReadProfile());
    EXPECT_EQ(Names(Data()), "A|B");
    EXPECT_EQ(Data().SavedSearches[1].PatientID, "7");
    EXPECT_EQ(Data().DefaultSearch.get(), "A");
}

TEST_F(UserProfileTest, SearchNamesMatchWithoutRegardToCase)
{
    ASSERT_TRUE(ReadProfile());
    CVostViewIni ini;
    // A name in brackets would make its line a section header.
    for (const char* name : {"Ward", "ICU", "[Night]"}) {
        GlobaQueryParameters search = Search(name);
        ASSERT_TRUE(ini.addINIUserProfileSearch(search)) << name;
    }
    // Differs from "Ward" in letter case alone, so it replaces that search in its place, with the
    // new spelling, and adds no second entry.
    GlobaQueryParameters again = Search("WARD", "Roe^R");
    ASSERT_TRUE(ini.addINIUserProfileSearch(again));
    EXPECT_EQ(Names(Data()), "UserDefault|WARD|ICU|_Night]");
    EXPECT_EQ(Key("SEARCHES", "search"), "UserDefault,WARD,ICU,_Night]");

    // The name is trimmed and compared without regard to case, so this finds "ICU".
    GlobaQueryParameters icu = Search(" icu ");
    ASSERT_TRUE(ini.removeINIUserProfileSearch(icu));
    GlobaQueryParameters absent = Search("Absent");
    const std::string before = vqtest::ReadFile(ProfilePath());
    // Removing an unknown search reports false and must not rewrite the file, which the comparison
    // below checks byte for byte.
    EXPECT_FALSE(ini.removeINIUserProfileSearch(absent));
    EXPECT_EQ(vqtest::ReadFile(ProfilePath()), before);

    LogIn();
    ASSERT_TRUE(ReadProfile());
    EXPECT_EQ(Names(Data()), "UserDefault|WARD|_Night]");
    EXPECT_EQ(Data().SavedSearches[1].PatientName, "Roe^R");
}

TEST_F(UserProfileTest, ReservedAndEmptyNamesAreRefusedWithAMessage)
{
    ASSERT_TRUE(ReadProfile());
    CVostViewIni ini;
    const std::string before = vqtest::ReadFile(ProfilePath());
    // Blanks around a name don't get it past the check, and a name of blanks alone counts as
    // empty.
    for (const char* name : {"search", " DEFAULTSEARCH ", " \t "}) {
        GlobaQueryParameters search = Search(name);
        EXPECT_FALSE(ini.addINIUserProfileSearch(search)) << name;
    }
    EXPECT_EQ(vqtest::ReadFile(ProfilePath()), before);
    EXPECT_EQ(Names(Data()), "UserDefault");
    const auto boxes = boxes_.Requests();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[0].text.find("\"search\""), std::string::npos);
    // The message shows the trimmed name but keeps the letter case the user typed.
    EXPECT_NE(boxes[1].text.find("\"DEFAULTSEARCH\""), std::string::npos);
    EXPECT_EQ(boxes[2].text, "A saved search needs a name.");
}

TEST_F(UserProfileTest, ListWriterLeavesTheDefaultNameToItsOwnWriter)
{
    PutProfile("[SEARCHES]\nsearch=A\nA=Query%3DA\nDefaultSearch=A\n");
    ASSERT_TRUE(ReadProfile());
    CVostViewIni ini;
    ASSERT_TRUE(ini.getINIUserProfileFile());
    // Writing the list drops the DefaultSearch key, so SetDefaultQueryName has to follow it or the
    // file loses the user's default.
    ASSERT_TRUE(ini.setQueryParameters());
    EXPECT_EQ(Key("SEARCHES", "DefaultSearch"), "<none>");
    ASSERT_TRUE(ini.SetDefaultQueryName());
    EXPECT_EQ(Key("SEARCHES", "DefaultSearch"), "A");
}

}  // namespace

TEST_F(UserProfileTest, StoreDefaultQueryNameWritesTheNameAtOnce)
{
    ASSERT_TRUE(ReadProfile());
    {
        CVostViewIni ini;
        ASSERT_TRUE(ini.StoreDefaultQueryName("UserDefault"));
    }
    EXPECT_EQ(Data().DefaultSearch.get(), "UserDefault");
    EXPECT_FALSE(Data().ProfileChanged);  // written, so nothing is pending
    EXPECT_EQ(Key("SEARCHES", "DefaultSearch"), "UserDefault");
}

TEST_F(UserProfileTest, FormNotesAreWrittenAndRemovedWithTheirSearches)
{
    ASSERT_TRUE(ReadProfile());
    {
        CVostViewIni ini;
        GlobaQueryParameters http = Search("Ages");
        // The second argument is the number of the form the search was made in. Form 0 is a real
        // form, so it gets a note, while a call without the argument stores none.
        ASSERT_TRUE(ini.addINIUserProfileSearch(http, 0));
        GlobaQueryParameters dicom = Search("Dicom");
        ASSERT_TRUE(ini.addINIUserProfileSearch(dicom, 1));
        GlobaQueryParameters plain = Search("Plain");
        ASSERT_TRUE(ini.addINIUserProfileSearch(plain));
    }
    EXPECT_EQ(Key("SEARCHFORMS", "Ages"), "0");
    EXPECT_EQ(Key("SEARCHFORMS", "Dicom"), "1");
    EXPECT_EQ(Key("SEARCHFORMS", "Plain"), "<none>");
    {
        // Saved again from another form under another letter case: one note, the new form.
        CVostViewIni ini;
        GlobaQueryParameters again = Search("AGES");
        ASSERT_TRUE(ini.addINIUserProfileSearch(again, 3));
        GlobaQueryParameters dicom = Search("dicom");
        ASSERT_TRUE(ini.removeINIUserProfileSearch(dicom));
    }
    // Looks at the raw text because the spelling of the key matters here: the note must have moved
    // to "AGES", with no old line left beside it.
    EXPECT_NE(vqtest::ReadFile(ProfilePath()).find("\nAGES=3"), std::string::npos);
    EXPECT_EQ(vqtest::ReadFile(ProfilePath()).find("Ages="), std::string::npos);
    EXPECT_EQ(Key("SEARCHFORMS", "Dicom"), "<none>");

    LogIn();
    ASSERT_TRUE(ReadProfile());
    // The lookup ignores letter case, so "ages" finds the note stored as "AGES".
    EXPECT_EQ(savedsearch::FormOf(Data().SavedSearchForms, "ages"), 3);
    EXPECT_EQ(savedsearch::FormOf(Data().SavedSearchForms, "Plain"), savedsearch::kNoForm);
}

TEST_F(UserProfileTest, FormNotesOfAHandWrittenProfileAreReadOnlyWhenTheyNameAForm)
{
    // Blanks around the 2 are accepted. The 7 names no form and "x" is no number, so B and C read
    // as having no note.
    PutProfile("[SEARCHES]\nsearch=A,B,C\nA=Query%3DA\nB=Query%3DB\nC=Query%3DC\n"
               "[SEARCHFORMS]\nA= 2 \nB=7\nC=x\nGone=1\n");
    ASSERT_TRUE(ReadProfile());
    EXPECT_EQ(savedsearch::FormOf(Data().SavedSearchForms, "A"), 2);
    EXPECT_EQ(savedsearch::FormOf(Data().SavedSearchForms, "B"), savedsearch::kNoForm);
    EXPECT_EQ(savedsearch::FormOf(Data().SavedSearchForms, "C"), savedsearch::kNoForm);
    CVostViewIni ini;
    ASSERT_TRUE(ini.getINIUserProfileFile());
    ASSERT_TRUE(ini.setQueryParameters());
    // A note without its search goes when the list is written.
    EXPECT_EQ(Key("SEARCHFORMS", "A"), "2");
    EXPECT_EQ(Key("SEARCHFORMS", "Gone"), "<none>");
}
