/*
 * Checks how the text form of a study list becomes patient and study records, and how those
 * records behave afterwards. Parsing reads lines of key and value in order: a PatientID line
 * selects or adds a patient, a StudyUID line does so for a study, and later lines fill the record
 * selected last. Malformed lines are skipped with a warning in ErrorText, whereas a line that
 * needs a record not there yet can end the parse with false. A warning text takes another path and
 * fills NoticeText. Most parse tests go through ParseExact, which hands over a buffer of exactly
 * the text's size.
 */
#include "model/GLOBAFile.h"

#include "tests/model/StudyListTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using vqtest::ExactBuffer;
using vqtest::ReadFixture;

namespace {

// The message does not quote the offending line, so three bad lines show up as three copies of
// this text in a row.
const std::string kInvalidLine = "WARN:    Invalid GLOBA file format: ";

bool ParseExact(GLOBAFile& list, const std::string& text, const std::string& server = "srv")
{
    // The buffer is gone when this function returns, so what the tests read from the list later
    // must be the list's own copies.
    const ExactBuffer buffer(text);
    return list.Parse(buffer.view(), server);
}

std::vector<GLOBAFile::Study*> StudiesOf(const GLOBAFile::Patient* patient)
{
    std::vector<GLOBAFile::Study*> studies;
    // A null patient gives an empty vector, so a test can pass on a failed lookup and see it in
    // the size check.
    for (GLOBAFile::Study* s = patient != nullptr ? patient->GetFirstStudy() : nullptr; s != nullptr;
         s = s->GetNextStudy())
        studies.push_back(s);
    return studies;
}

std::vector<GLOBAFile::Patient*> PatientsOf(const GLOBAFile& list)
{
    std::vector<GLOBAFile::Patient*> patients;
    for (GLOBAFile::Patient* p = list.GetFirstPatient(); p != nullptr; p = GLOBAFile::GetNextPatient(p))
        patients.push_back(p);
    return patients;
}

TEST(GLOBAFileParseTest, FixtureWithEveryKeyFillsTheRecords)
{
    GLOBAFile list;
    ASSERT_TRUE(ParseExact(list, ReadFixture("patients.globa")));
    // Warnings are added one after another in the order met: three malformed lines, then the
    // repeated StudyUID. None of them makes the parse fail.
    EXPECT_EQ(list.ErrorText, kInvalidLine + kInvalidLine + kInvalidLine +
                                  "WARN:   Study with specified Id already added  StudyUID: 1.2.840.1.200");
    EXPECT_TRUE(list.NoticeText.empty());
    ASSERT_EQ(list.GetPatientCount(), 3);
    // Two studies of PID-1, one of PID-2 and one of pid-1; the repeated StudyUID adds none.
    EXPECT_EQ(list.GetStudyCount(), 4);

    const auto patients = PatientsOf(list);
    ASSERT_EQ(patients.size(), 3u);
    const GLOBAFile::Patient& jane = *patients[0];
    EXPECT_EQ(jane.GetUID(), "PID-1");
    EXPECT_EQ(jane.GetServerNick(), "srv");
    EXPECT_EQ(jane.GetFacility().GetKey(), "North Clinic");  // taken from the study's OrderFacility
    EXPECT_EQ(jane.PatientName, "DOE^JANE");
    EXPECT_EQ(jane.PatientSex, "F");
    EXPECT_EQ(jane.PatientDOB, "04/23/1961");
    EXPECT_EQ(jane.PatientStudyCount, "2");
    EXPECT_EQ(jane.PatientSSN, "123-45-6789");
    EXPECT_EQ(jane.PatientICN, "ICN77");

    const auto janeStudies = StudiesOf(&jane);
    ASSERT_EQ(janeStudies.size(), 2u);
    const GLOBAFile::Study& ct = *janeStudies[0];
    EXPECT_EQ(ct.GetPatient(), &jane);
    EXPECT_EQ(ct.ServerNick, "srv");
    EXPECT_EQ(ct.StudyUID, "1.2.840.1.100");
    EXPECT_EQ(ct.StudyDate, "05/06/2021");
    EXPECT_EQ(ct.Modality, "CT");
    EXPECT_EQ(ct.BodyPart, "CHEST");
    EXPECT_EQ(ct.StudyDescription, "CT CHEST WITHOUT CONTRAST");
    EXPECT_EQ(ct.StudyStatus, "ASSIGNED");
    EXPECT_EQ(ct.KeyImages, "true");
    EXPECT_EQ(ct.Reports, "TRUE");
    EXPECT_EQ(ct.Orders, "false");
    EXPECT_EQ(ct.AccessionNumber, "ACC100");
    EXPECT_EQ(ct.StudyTime, "140500");
    EXPECT_EQ(ct.Held, "Waiting for priors");
    EXPECT_EQ(ct.UrgentActionNeeded, "true");
    EXPECT_EQ(ct.Urgent, "URGENT");
    EXPECT_EQ(ct.DiscordanceActionNeeded, "true");
    EXPECT_EQ(ct.Discordance, "MINOR");
    EXPECT_EQ(ct.StudyImages, "120");
    EXPECT_EQ(ct.Priority, "STAT");
    EXPECT_EQ(ct.State, "ACTIVE");
    EXPECT_EQ(ct.StudyArrivedDate, "05/06/2021 14:07");
    EXPECT_EQ(ct.AETitle, "CT_NORTH");  // the image key AETitle does not touch it
    EXPECT_EQ(ct.Facility.GetKey(), "North Clinic");
    EXPECT_EQ(ct.Location, "Ward 3");
    EXPECT_EQ(ct.Physician, "SMITH^JOHN");
    // These fields stay empty after a parse even of the fixture with every key. Update has
    // arguments for all of them but DiscordanceCallUrgency.
    for (const std::string* untouched : {&ct.StudyKey, &ct.DiscordanceRedCall, &ct.DiscordanceCallUrgency,
                                         &ct.StudyLastUpdatedDate, &ct.Radiologist, &ct.Comparison})
        EXPECT_TRUE(untouched->empty());
    EXPECT_EQ(ct.PowerModeStatus, 0);
    EXPECT_EQ(ct.SeriesList, nullptr);
    // Reports holds "TRUE" and Orders "false": the flags are kept as text and read by these two
    // methods.
    EXPECT_TRUE(ct.HasReports());
    EXPECT_FALSE(ct.HasOrders());

    // The second study keeps its time as it came and takes the modality line that followed
    // the next PatientID line.
    const GLOBAFile::Study& second = *janeStudies[1];
    EXPECT_EQ(second.StudyUID, "1.2.840.1.101");
    EXPECT_EQ(second.StudyDate, "20210507");
    EXPECT_EQ(second.StudyTime, "093000");
    EXPECT_EQ(second.StudyImages, "7");
    EXPECT_EQ(second.State, "DELETED");
    EXPECT_EQ(second.Modality, "goes to the previous patient's last study");
    // The site of the first study went to the patient but not on to the next study, so a study
    // without its own OrderFacility has an empty site.
    EXPECT_TRUE(second.Facility.IsEmpty());

    const GLOBAFile::Patient& richard = *patients[1];
    EXPECT_EQ(richard.GetUID(), "PID-2");
    EXPECT_EQ(richard.PatientName, "ROE^RICHARD");
    const auto richardStudies = StudiesOf(&richard);
    ASSERT_EQ(richardStudies.size(), 1u);  // the repeated StudyUID filled the same record
    EXPECT_EQ(richardStudies[0]->Modality, "MR");
    EXPECT_EQ(richardStudies[0]->BodyPart, "KNEE");
    // The case is kept as it came, and it matters later: StoreToDB skips a study marked "DELETED"
    // but stores this one.
    EXPECT_EQ(richardStudies[0]->State, "deleted");

    // After its site was set, the first PatientID in other case no longer finds the patient.
    const GLOBAFile::Patient& again = *patients[2];
    EXPECT_EQ(again.GetUID(), "pid-1");
    EXPECT_TRUE(again.GetFacility().IsEmpty());
    const auto againStudies = StudiesOf(&again);
    ASSERT_EQ(againStudies.size(), 1u);
    // The blank ahead of the time is part of the value. Code that takes the arrival date apart has
    // to cope with an empty date in front of it.
    EXPECT_EQ(againStudies[0]->StudyArrivedDate, " 08:00");
}

// One text with the outcome of parsing it. The result and the error text are separate
// expectations, because a text with invalid lines still parses with true.
struct ParseCase {
    const char* name;
    std::string text;
    bool result;
    std::string errorText;
    std::function<void(const GLOBAFile&)> check;
};

TEST(GLOBAFileParseTest, EdgeCases)
{
    // Builds a check for the patient count. The inner lambda copies the expected number, since the
    // parameter is gone by the time the check runs.
    const auto patients = [](int expected) {
        return [expected](const GLOBAFile& list) { EXPECT_EQ(list.GetPatientCount(), expected); };
    };
    // Used for warning texts, where BodySize limits how many bytes are taken. A size of 6 over A,
    // line feed, B, zero byte, line feed, C, D, E gives the first six and drops D and E. A size
    // past the end, or too large for an int, gives what is there; a negative or unreadable size
    // gives an empty notice.
    const auto notice = [](const std::string& expected) {
        return [expected](const GLOBAFile& list) { EXPECT_EQ(list.NoticeText, expected); };
    };
    // False is expected in the first two cases alone: a StudyUID before any patient and a
    // StudyTime before any study. In the second one the patient read earlier stays in the list. A
    // StudyDate in the same place is just ignored, so the keys are not all treated alike.
    const std::vector<ParseCase> cases = {
        {"study before any patient", "StudyUID=1.2\nPatientID=P\n", false, "", patients(0)},
        {"time before any study", "PatientID=P\nStudyTime=10:00 AM\nStudyUID=1.2\n", false, "", patients(1)},
        {"other study keys before the first study are ignored", "PatientID=P\nStudyDate=20200101\nStudyUID=1.2\n", true,
         "", [](const GLOBAFile& list) { EXPECT_TRUE(list.GetFirstPatient()->GetFirstStudy()->StudyDate.empty()); }},
        {"patient keys without a patient are ignored", "PatientName=X\nPatientID=P\n", true, "",
         [](const GLOBAFile& list) { EXPECT_TRUE(list.GetFirstPatient()->PatientName.empty()); }},
        {"same PatientID in other case finds the patient", "PatientID=abc\nStudyUID=1\nPatientID=ABC\nStudyUID=2\n",
         true, "",
         [](const GLOBAFile& list) {
             // Without a site, "abc" and "ABC" are the same patient and the two studies end up
             // together. In the fixture the first patient has received a site by then, and there
             // the other spelling makes a new patient.
             EXPECT_EQ(list.GetPatientCount(), 1);
             EXPECT_EQ(list.GetStudyCount(), 2);
         }},
        {"same StudyUID in other case is another study", "PatientID=P\nStudyUID=1.a\nStudyUID=1.A\n", true, "",
         [](const GLOBAFile& list) { EXPECT_EQ(list.GetStudyCount(), 2); }},
        {"records end at the first empty line", "PatientID=P\n\nPatientID=Q\n", true, "", patients(1)},
        {"an empty line first gives an empty list", "\nPatientID=P\n", true, "", patients(0)},
        {"an empty text gives an empty list", "", true, "", patients(0)},
        {"a lone CR line is invalid", "\r\nPatientID=P", true, kInvalidLine, patients(1)},
        {"lower-case glob line is an unknown key", "glob=patientlist\nPatientID=P\n", true, "", patients(1)},
        {"no final line feed", "PatientID=P\nStudyUID=1.2\nStudyModality=CT", true, "",
         [](const GLOBAFile& list) { EXPECT_EQ(list.GetFirstPatient()->GetFirstStudy()->Modality, "CT"); }},
        {"binary bytes stay as they came",
         vqtest::Bytes("PatientID=P\0\xff\nStudyUID=1\nStudyDescription=\x01\xe9t\xe9\0x\x7f\n"), true, "",
         [](const GLOBAFile& list) {
             // The length is given because the text holds a zero byte, at which a plain C string
             // would end.
             EXPECT_EQ(list.GetFirstPatient()->GetUID(), std::string("P\0\xff", 3));
             // The leading byte 0x01 is absent from the expected value, while the zero byte in the
             // middle and the 0x7f at the end are kept.
             EXPECT_EQ(list.GetFirstPatient()->GetFirstStudy()->StudyDescription, std::string("\xe9t\xe9\0x\x7f", 6));
         }},
        {"invalid lines are skipped", "=1\nPatientID=P\nA=B=C\nno sign\nStudyUID=1\n", true,
         kInvalidLine + kInvalidLine + kInvalidLine, [](const GLOBAFile& list) { EXPECT_EQ(list.GetStudyCount(), 1); }},
        {"warning text", ReadFixture("warning.globa"), true, "", notice("Hello")},
        {"warning body clamped to the text", "Glob=Warning\nHeaderSize=1\nBodySize=2147483647\nabc", true, "",
         notice("abc")},
        {"warning body size beyond int", "Glob=Warning\nHeaderSize=1\nBodySize=99999999999999999999\nabc", true, "",
         notice("abc")},
        {"warning body size negative", "Glob=Warning\nHeaderSize=1\nBodySize=-3\nabc", true, "", notice("")},
        {"warning body size not a number", "Glob=Warning\nHeaderSize=1\nBodySize=many\nabc", true, "", notice("")},
        {"warning body size zero", "Glob=Warning\nHeaderSize=1\nBodySize=0\nabc", true, "", notice("")},
        {"warning without header size", "Glob=Warning\nBodySize=3\nabc", true, "", notice("")},
        {"warning without body", "Glob=Warning\nHeaderSize=1\nBodySize=3", true, "", notice("")},
        {"warning with an empty line before the body size", "Glob=Warning\nHeaderSize=1\n\nBodySize=3\nabc", true, "",
         notice("")},
        {"warning body keeps line feeds and zero bytes",
         vqtest::Bytes("Glob=Warning\r\nHeaderSize=9\r\nBodySize=6\r\nA\nB\0\nCDE"), true, "",
         notice(std::string("A\nB\0\nC", 6))},
        {"warning line not first: no text, records read so far stay",
         "PatientID=P\nGlob=Warning\nHeaderSize=1\nBodySize=1\nx\nPatientID=Q\n", true, "",
         [](const GLOBAFile& list) {
             // The warning line ends the reading of records, so Q is not added and the count stays
             // at 1.
             EXPECT_EQ(list.GetPatientCount(), 1);
             EXPECT_TRUE(list.NoticeText.empty());
         }},
        {"header and body size lines are skipped anywhere", "PatientID=P\nHeaderSize=a=b\nBodySize=x\n", true,
         kInvalidLine, patients(1)},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        GLOBAFile list;
        EXPECT_EQ(ParseExact(list, c.text), c.result);
        EXPECT_EQ(list.ErrorText, c.errorText);
        // Calling an empty std::function throws, so a case may leave out its check.
        if (c.check)
            c.check(list);
    }
}

// Every prefix of the fixtures, each in a block of exactly its size: the reader never looks
// past the end, and a cut text still answers.
TEST(GLOBAFileParseTest, EveryTruncationOfTheFixturesIsReadWithinItsBytes)
{
    for (const char* name : {"patients.globa", "warning.globa", "empty-list.globa"}) {
        const std::string text = ReadFixture(name);
        // The bounds include the empty text and the whole one, so both ends are covered as well as
        // each cut between them.
        for (std::size_t size = 0; size <= text.size(); ++size) {
            GLOBAFile list;
            // The result is not checked, since a cut may fall where either answer is right. What
            // counts is that the read stays inside the block.
            ParseExact(list, text.substr(0, size));
            // The notice is taken from the text, so it can never be longer than the text. The
            // assert stops at the first size that breaks this and names it.
            ASSERT_LE(list.NoticeText.size(), size) << name << " " << size;
        }
    }
}

TEST(GLOBAFileRecordsTest, UpdateAddsAndOverwritesPatientAndStudy)
{
    GLOBAFile list;
    // Varies the patient name, the study date and the power state and holds the rest fixed, so a
    // second call meets the same patient and study ids.
    const auto update = [&list](const std::string& patientName, const std::string& studyDate, int power) {
        return list.Update("P1", patientName, "1", "M", "19700101", "SSN", "ICN", "1.2.3", studyDate, "CT", "HEAD",
                           "desc", "READ", "true", "false", "TRUE", "ACC", "101500", "KEY9", "12", "yes", "no", "held",
                           "true", "AGREE", "disc", "ASAP", power, "Site\nSecond", "AE1", "Loc", "20200102 10:00",
                           "20200103", "ACTIVE", "Dr. R", "Dr. P", "CMP", "srv");
    };
    ASSERT_TRUE(update("FIRST", "20200101", 3));
    // The ids are known by now, so the call overwrites the records in place. It leaves the warning
    // about a known study in ErrorText but still returns true.
    ASSERT_TRUE(update("SECOND", "20200202", 4));
    EXPECT_EQ(list.GetPatientCount(), 1);
    EXPECT_EQ(list.GetStudyCount(), 1);
    EXPECT_EQ(list.ErrorText, "WARN:   Study with specified Id already added  StudyUID: 1.2.3");
    const GLOBAFile::Patient* patient = list.GetFirstPatient();
    EXPECT_EQ(patient->GetFacility().GetKey(), "Site\nSecond");
    EXPECT_EQ(patient->PatientName, "SECOND");
    const GLOBAFile::Study* study = patient->GetFirstStudy();
    EXPECT_EQ(study->StudyDate, "20200202");
    EXPECT_EQ(study->PowerModeStatus, 4);
    EXPECT_EQ(study->StudyKey, "KEY9");
    EXPECT_EQ(study->DiscordanceRedCall, "AGREE");
    EXPECT_TRUE(study->DiscordanceCallUrgency.empty());
    EXPECT_EQ(study->Facility.GetKey(), "Site\nSecond");
    EXPECT_EQ(study->StudyLastUpdatedDate, "20200103");
    EXPECT_EQ(study->Comparison, "CMP");
    // The action text is "true" and the red call "AGREE", which together read as 2.
    EXPECT_EQ(DiscordanceFromText(*study), 2);
}

TEST(GLOBAFileRecordsTest, DiscordanceFromTextAndFlags)
{
    struct Case {
        const char* actionNeeded;
        const char* redCall;
        int expected;
    };
    // The number comes from two texts, and both are compared with their case: "true" with an empty
    // red call gives 1, and "AGREE", "DISAGREE" and "STRONGLYDISAGREE" give 2, 3 and 4. "TRUE" as
    // the action or "agree" as the call gives 0, and so does any red call without an action.
    for (const Case& c : {Case{"true", "", 1}, Case{"true", "AGREE", 2}, Case{"true", "DISAGREE", 3},
                          Case{"true", "STRONGLYDISAGREE", 4}, Case{"true", "agree", 0}, Case{"TRUE", "AGREE", 0},
                          Case{"", "AGREE", 0}, Case{"false", "", 0}}) {
        GLOBAFile::Study study(CObjID(), nullptr);
        study.DiscordanceActionNeeded = c.actionNeeded;
        study.DiscordanceRedCall = c.redCall;
        EXPECT_EQ(DiscordanceFromText(study), c.expected) << c.actionNeeded << " " << c.redCall;
    }
    GLOBAFile::Study study(CObjID("srv", CFacility("A\nB"), "1.2"), nullptr);
    EXPECT_EQ(study.ServerNick, "srv");
    EXPECT_EQ(study.StudyUID, "1.2");
    EXPECT_EQ(study.Facility.GetKey(), "A\nB");
    // The order and report flags accept these three spellings, unlike the discordance text above,
    // which knows "true" alone.
    for (const char* text : {"true", "True", "TRUE"}) {
        study.Orders = text;
        study.Reports = text;
        EXPECT_TRUE(study.HasOrders());
        EXPECT_TRUE(study.HasReports());
    }
    // The text has to match as a whole: the blank after "TRUE " is enough to make it no flag.
    for (const char* text : {"", "yes", "TRUE ", "1"}) {
        study.Orders = text;
        EXPECT_FALSE(study.HasOrders()) << text;
    }
    // Null is a valid argument and gives null, so a walk may step on from the end of a chain.
    EXPECT_EQ(GLOBAFile::GetNextPatient(nullptr), nullptr);
    EXPECT_EQ(GLOBAFile::GetNextStudy(nullptr), nullptr);
}

// A list of thousands of patients and studies is freed without deep recursion.
TEST(GLOBAFileRecordsTest, LongChainsAreFreed)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "PatientID=P" + std::to_string(i) + "\nStudyUID=1." + std::to_string(i) + "\n";
    // No PatientID line comes between, so these 3000 studies all join the last patient and make
    // one long study chain beside the long patient chain. Their prefix "2." keeps them apart from
    // the "1." UIDs, which gives 20000 + 3000 = 23000 studies.
    for (int i = 0; i < 3000; ++i)
        text += "StudyUID=2." + std::to_string(i) + "\n";
    // The list is freed when the test ends. If each record freed its successor from its own
    // destructor, 20000 patients would mean as many nested calls on the stack.
    GLOBAFile list;
    ASSERT_TRUE(ParseExact(list, text));
    EXPECT_EQ(list.GetPatientCount(), 20000);
    EXPECT_EQ(list.GetStudyCount(), 23000);
}

}  // namespace
