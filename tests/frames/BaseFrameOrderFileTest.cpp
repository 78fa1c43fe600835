/*
 * Checks what GetUpdatedStudies adds to the copy of a study: the description of its site and the
 * origin of its order, read from an order file in the patient's folder. Each case writes a small
 * HTML page, asks the frame for the copy and compares both values, while the source study must
 * keep its empty facility. The site name is looked up among the facilities of the study's server
 * in the global server list, which is therefore replaced before the cases and put back after them.
 */
#include "config/ServerInfo.h"
#include "model/Allpatients.h"
#include "tests/frames/OpenPathTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using vqopen::OpenPathTest;

// An order page as the server sends it: the facility after its label, the origin title in the
// third cell after its label.
std::string OrderFileTestPage(const std::string& facility, const std::string& origin)
{
    return "<HTML><TABLE><TR><TD>Facility:</TD><TD>" + facility + "</TD></TR><TR><TD>Origin Title</TD><TD>:</TD>" +
           "<TD></TD><TD>" + origin + "</TD></TR></TABLE></HTML>";
}

TEST_F(OpenPathTest, AStudyCopyTakesItsSiteAndOriginFromTheOrderFile)
{
    std::vector<CBaseFrame*> frames = MakeFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    // The study's server lists two sites.
    ServerInfoList saved = GlobalServerList();
    ServerInfo server;
    // Must equal the server name in the patients' and studies' identities below, or no site could
    // be matched.
    server.nickname = "srv";
    for (const char* name : {"North Clinic", "South Clinic"}) {
        FacilityDesc site;
        site.texts[0] = name;
        site.texts[2] = std::string(name) + " description";
        server.facilities.push_back(site);
    }
    GlobalServerList() = {server};

    // The slash and colon of "A/1:2" become underscores in the file name. In the last two cases a
    // file exists but neither value is taken from it: a known origin leaves the site empty too,
    // and a site in the identity supplies its own description and leaves the origin empty.
    const struct {
        const char* name;
        const char* orders;
        const char* accession;
        const char* fileName;  // empty: no order file
        const char* siteOfIdentity;
        const char* origin;  // the study's order origin before
        const char* siteDescription;
        const char* originAfter;
    } cases[] = {
        {"read", "true", "A/1:2", "A_1_2.ord", "", "", "North Clinic description", "ER Desk"},
        {"no orders", "false", "A7", "A7.ord", "", "", "", ""},
        {"no file", "true", "A8", "", "", "", "", ""},
        {"origin known", "true", "A9", "A9.ord", "", "Given", "", "Given"},
        {"site of the identity", "true", "A10", "A10.ord", "South Clinic", "", "South Clinic description", ""},
    };
    int made = 0;
    for (const auto& c : cases) {
        // Gives each case a patient and study of its own, "8.1", "8.2" and so on.
        const std::string uid = "8." + std::to_string(++made);
        APatient* patient = MakePatient({1}, true, "srv", uid, "PAT" + uid);
        AStudy* study = patient->studies[0].get();
        study->id = CObjID("srv", c.siteOfIdentity, uid);
        // The key is derived from the identity, so it has to be renewed after the identity was
        // replaced.
        study->StudyKey = study->id.GetKey();
        study->Orders = c.orders;
        study->AccessionNumber = c.accession;
        study->OrderOrigin = c.origin;
        if (*c.fileName != '\0')
            std::ofstream(patient->PatientFolder + c.fileName) << OrderFileTestPage("North Clinic", "ER Desk");
        Allpatients list;
        frames[0]->GetUpdatedStudies(list, patient, {study->id.GetKey()});
        ASSERT_EQ(list.patients.size(), 1u) << c.name;
        ASSERT_EQ(list.patients[0]->studies.size(), 1u) << c.name;
        const AStudy* copy = list.patients[0]->studies[0].get();
        // A copy without a site has a null description, read here as an empty string to match the
        // empty entries of the table.
        const std::string description =
            copy->FacilityDescription != nullptr ? copy->FacilityDescription->texts[2] : std::string();
        EXPECT_EQ(description, c.siteDescription) << c.name;
        EXPECT_EQ(copy->OrderOrigin, c.originAfter) << c.name;
        EXPECT_EQ(study->FacilityDescription, nullptr) << "the source study is left as it was";
    }
    GlobalServerList() = saved;
}

}  // namespace
