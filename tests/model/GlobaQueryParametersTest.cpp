/*
 * Checks that query settings survive the trip between a record's fields and its key=value text
 * with CR LF line ends, in both directions.
 */
#include "model/GlobaQueryParameters.h"

#include <gtest/gtest.h>

TEST(GlobaQueryParameters, TextIsReadIntoCriteriaAndTheQueryLineRenames)
{
    // The Query line wins over the constructor's name. The non-numeric SearchByDate reads as 0,
    // and neither the unknown key nor the line without an equals sign disturbs the other fields.
    const GlobaQueryParameters search("Mine", "PatientIDLike=12*\r\nStudyModality=CT\r\nQuery=Renamed\r\n"
                                              "WorkflowStatus=3\r\nSearchByDate=x\r\nIncludeUnfilledOrders=TRUE\r\n"
                                              "Unknown=1\r\nnoequals\r\n");
    EXPECT_EQ(search.GetName(), "Renamed");
    EXPECT_EQ(search.PatientIDLike, "12*");
    EXPECT_EQ(search.StudyModality, "CT");
    EXPECT_EQ(search.WorkflowStatus, 3);
    EXPECT_EQ(search.SearchByDate, 0);
    EXPECT_TRUE(search.IncludeUnfilledOrders);
    EXPECT_EQ(GlobaQueryParameters("Plain", "").GetName(), "Plain");
}

TEST(GlobaQueryParameters, SearchStringRoundTripsAndListsOnlyWhatIsSet)
{
    GlobaQueryParameters search("Night", "");
    search.PatientName = "DOE^JOHN";
    search.StudyLastDays = "7";
    search.UserTypeForMyPatients = 2;
    search.SearchByDate = 1;
    const std::string text = search.getSearchString();
    // WorkflowStatus was not set and gets no line, yet IncludeUnfilledOrders is written even when
    // false.
    EXPECT_EQ(text, "PatientName=DOE^JOHN\r\nStudyLastDays=7\r\nQuery=Night\r\nUserTypeForMyPatients=2\r\n"
                    "SearchByDate=1\r\nIncludeUnfilledOrders=false\r\n");
    EXPECT_EQ(GlobaQueryParameters("other", text), search);

    GlobaQueryParameters copy;
    copy = search;
    EXPECT_EQ(copy, search);
}
