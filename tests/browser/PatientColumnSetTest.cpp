/*
 * Checks how a list's column set is turned into its stored text and read back, including damaged
 * texts, a decimal comma locale, the default sets and a round trip through the profile file. A
 * text is an optional hexadecimal flags item followed by items of key, width, sort index and
 * direction. The tests build a set by hand or start from a text, run it through the serializer and
 * the reader, and compare texts, since the text shows columns, widths and sort order at once.
 * Nothing is shared between the tests, but the locale test changes process-wide state and has to
 * set it back.
 */
#include "browser/PatientColumnSet.h"

#include "tests/common/LogCapture.h"
#include "tests/config/UserProfileFixture.h"
#include "tests/common/TestSupport.h"
#include "tests/model/StudyListTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

// Builds a set from (column id, width) pairs and (sort column id, ascending) pairs. The order of
// the second list is the sort priority, and its ids need not occur among the shown columns.
ColumnSet ColumnSetOf(std::initializer_list<std::pair<int, double>> columns,
                      std::initializer_list<std::pair<int, bool>> keys)
{
    ColumnSet set;
    for (const auto& [id, width] : columns) {
        set.ids[static_cast<std::size_t>(set.count)] = id;
        // The count goes up here and not in the line before, so that id and width land in the same
        // slot.
        set.widths[static_cast<std::size_t>(set.count++)] = width;
    }
    std::size_t k = 0;
    for (const auto& [id, ascending] : keys) {
        set.sortIds[k] = id;
        set.ascending[k++] = ascending ? 1 : 0;
    }
    return set;
}

}  // namespace

TEST(PatientColumnSet, TheStoredFormOfTheExampleSet)
{
    // KEYIMAGES, NAME and DATE shown; sorted by name ascending, date descending and the hidden
    // accession column ascending.
    const ColumnSet set = ColumnSetOf({{1, 0.02}, {4, 0.18}, {10, 0.06}}, {{4, true}, {10, false}, {16, true}});
    // In "NAME:0.1800:0:A" the 0 is the place among the sort keys and A means ascending. ACCESSION
    // isn't shown, so it follows the shown columns with width -1 and keeps its place 2.
    const std::string text = SerializeColumnSet(set, 0x10F, true);
    EXPECT_EQ(text, "0x10f,KEYIMAGES:0.0200,NAME:0.1800:0:A,DATE:0.0600:1:D,ACCESSION:-1.0000:2:A");
    EXPECT_EQ(SerializeColumnSet(set, 0x10F, false),
              "KEYIMAGES:0.0200,NAME:0.1800:0:A,DATE:0.0600:1:D,ACCESSION:-1.0000:2:A");

    int flags = 0;
    ColumnSet back;
    DeserializeColumnSettings(text, flags, back, false);
    EXPECT_EQ(flags, 0x10F);
    // The text has four items but three columns are counted: the one of width -1 is a sort key and
    // no column.
    ASSERT_EQ(back.count, 3);
    EXPECT_EQ((std::vector<int>(back.ids.begin(), back.ids.begin() + 3)), (std::vector<int>{1, 4, 10}));
    EXPECT_EQ(back.SortCount(), 3);
    EXPECT_EQ(back.sortIds[2], 16) << "the hidden sort key survives as a width -1 item";
    EXPECT_EQ(SerializeColumnSet(back, flags, true), text);
}

// Runs a table of texts through the reader and stores each result again without flags. The stored
// form is uniform, so "ID:0.1" comes back as "ID:0.1000" and a dropped item is simply missing.
TEST(PatientColumnSet, StoredTextsReadBackWhatIsValid)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    struct Case {
        const char* name;
        std::string text;
        bool skipServer;
        int flags;
        std::string columns;  // key:width of the read set, as stored again without flags
        std::string logged;   // a piece of the log, or empty
    };
    // Builds 24 columns that alternate between NAME and ID after the flags; the text below holds
    // the first 20 of them, which is what must be left after the cut.
    std::string many = "0x3";
    for (int i = 0; i < 24; ++i)
        many += i % 2 == 0 ? ",NAME:0.0100" : ",ID:0.0100";
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += std::string(i > 0 ? "," : "") + (i % 2 == 0 ? "NAME:0.0100" : "ID:0.0100");
    // A text without a readable leading flags item is expected to give 0x10F, the default, while
    // "0x3" gives 3.
    const Case cases[] = {
        {"two halves by name", "0x3,NAME:0.5000:0:A,ID:0.5000", false, 3, "NAME:0.5000:0:A,ID:0.5000", ""},
        {"server columns dropped for media", "SERVER:0.1000,NAME:0.2000,STATUS:0.1000,SRVSTATUS:0.1,ID:0.1", true,
         0x10F, "NAME:0.2000,ID:0.1000", ""},
        {"power mode dropped from every set", "0x10f,PMSTATUS:0.1000,NAME:0.2000", false, 0x10F, "NAME:0.2000", ""},
        {"unknown keys left out and logged", "0x10f,NAME:0.2000,COLOUR:0.1000", false, 0x10F, "NAME:0.2000",
         "unknown column \"COLOUR:0.1000\""},
        {"flags only from a leading item", "NAME:0.2000,0x3", false, 0x10F, "NAME:0.2000", "unknown column \"0x3\""},
        {"unreadable flags stay the default", "0xzz,NAME:0.2000", false, 0x10F, "NAME:0.2000",
         "unreadable filter flags"},
        {"a bad width counts with the default width", "NAME:wide,ID", false, 0x10F, "NAME:0.1800,ID:0.1000",
         "unreadable width"},
        {"sort indexes out of range are ignored", "NAME:0.2000:20:A,ID:0.1000:-1:A,DOB:0.1:x:A", false, 0x10F,
         "NAME:0.2000,ID:0.1000,DOB:0.1000", "sort index of \"NAME:0.2000:20:A\" ignored"},
        {"direction D or anything else is descending", "NAME:0.2000:0:a,ID:0.1000:1:Q", false, 0x10F,
         "NAME:0.2000:0:A,ID:0.1000:1:D", ""},
        {"more than twenty columns are cut", many, false, 3, twenty, "more than 20 columns"},
        {"empty text", "", false, 0x10F, "", ""},
        {"empty items", ",,NAME:0.2000,,", false, 0x10F, "NAME:0.2000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 0, which no case expects, so a reader that left the flags alone would fail
        // even for the empty text.
        int flags = 0;
        ColumnSet set;
        DeserializeColumnSettings(c.text, flags, set, c.skipServer);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(SerializeColumnSet(set, flags, false), c.columns);
        // An empty piece skips the log check; it doesn't claim that the case logs nothing.
        if (!c.logged.empty())
            EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    }
}

TEST(PatientColumnSet, TextsAreTheSameUnderADecimalCommaLocale)
{
    // A German locale compiled with localedef into a folder of the test (LOCPATH), so the check
    // does not depend on the locales the machine has.
    vqtest::TempDir dir;
    int exitCode = -1;
    // The folder that localedef creates decides whether the test can go on; the exit code is not
    // looked at, as localedef can report warnings through it and still write the locale.
    const std::string output =
        vqtest::RunAndCapture({"localedef", "-i", "de_DE", "-f", "UTF-8", (dir / "de_DE.UTF-8").string()}, &exitCode);
    ASSERT_TRUE(std::filesystem::exists(dir / "de_DE.UTF-8")) << output;
    // The C library looks in LOCPATH when it loads a locale, so the variable has to be set before
    // setlocale.
    vqtest::ScopedEnv locpath("LOCPATH", dir.str());
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[16];
    // Without this probe the test could pass while the locale was not in force at all.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5") << "the locale writes a decimal comma";

    const ColumnSet set = ColumnSetOf({{4, 0.18}, {5, 0.5}}, {{4, true}});
    const std::string text = SerializeColumnSet(set, 0x10F, true);
    int flags = 0;
    ColumnSet back;
    DeserializeColumnSettings(text, flags, back, false);
    // The locale holds for the whole process. It goes back to "C" before the checks, because a
    // failing ASSERT would leave the test at once.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, "0x10f,NAME:0.1800:0:A,ID:0.5000");
    ASSERT_EQ(back.count, 2);
    // A reader that followed the locale would stop at the point and get 0 from "0.1800".
    EXPECT_DOUBLE_EQ(back.widths[0], 0.18);
    EXPECT_DOUBLE_EQ(back.widths[1], 0.5);
}

TEST(PatientColumnSet, DefaultSets)
{
    const ColumnSet normal = DefaultColumnSet(false);
    const ColumnSet media = DefaultColumnSet(true);
    EXPECT_EQ(SerializeColumnSet(normal, 0x10F, true),
              "0x10f,KEYIMAGES:0.0270,REPORT:0.0270,ORDER:0.0270,NAME:0.2432:0:A,ID:0.1351,DOB:0.1081,SEX:0.0405,"
              "MODALITY:0.0399,REGION:0.0946,DATE:0.0811:1:D,NIMAGES:0.0405,SERVER:0.0409,SRVSTATUS:0.0409,"
              "STATUS:0.0541");
    // The normal set above has 14 columns, so the media set has three fewer; its widths must still
    // fill the whole list.
    EXPECT_EQ(media.count, 11);
    double sum = 0;
    for (int i = 0; i < media.count; ++i)
        sum += media.widths[static_cast<std::size_t>(i)];
    // The sum of decimal fractions isn't exact in binary, hence the small tolerance.
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

namespace {

class PatientColumnSetProfile : public vqtest::UserProfileTest {};

}  // namespace

TEST_F(PatientColumnSetProfile, TextsWrittenToTheProfileReadBackByteForByte)
{
    // One text carries flags and the other doesn't, so both stored forms pass through the file.
    const std::string normal = SerializeColumnSet(
        ColumnSetOf({{1, 0.02}, {4, 0.18}, {10, 0.06}}, {{4, true}, {10, false}, {16, true}}), 0x3, true);
    const std::string media = SerializeColumnSet(ColumnSetOf({{4, 0.4}, {10, 0.3}}, {{4, false}}), 0x10F, false);
    // The profile is read before the two texts are assigned, so the write that follows stores the
    // test's own values.
    ASSERT_TRUE(ReadProfile());
    Data().ColumnSettings = {normal};
    Data().ColumnSettingsCD = {media};
    Data().ProfileChanged = true;
    ASSERT_TRUE(WriteProfile());

    // An independent reader: keys keep their case and "%" is no interpolation.
    const std::string script = "import configparser, sys\n"
                               "p = configparser.RawConfigParser()\n"
                               "p.optionxform = str\n"
                               "p.read(sys.argv[1], encoding='latin-1')\n"
                               "s = p['ColumnSettings']\n"
                               "sys.stdout.write(s['Monitor_0'] + '\\n' + s['Monitor_0_cd'] + '\\n')\n";
    int exitCode = -1;
    // Python reads the file apart from the program's own reader, so a mistake shared by the
    // program's writer and reader can't hide.
    const std::string output = vqtest::RunAndCapture({"python3", "-c", script, ProfilePath()}, &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    // The first normal set is stored under "Monitor_0" and the first media set under
    // "Monitor_0_cd".
    EXPECT_EQ(output, normal + "\n" + media + "\n");

    // Read back by the profile reader and the column-set reader.
    LogIn();
    ASSERT_TRUE(ReadProfile());
    ASSERT_GE(Data().ColumnSettings.size(), 1u);
    EXPECT_EQ(Data().ColumnSettings[0], normal);
    int flags = 0;
    ColumnSet set;
    DeserializeColumnSettings(Data().ColumnSettings[0], flags, set, false);
    // The stored "0x3" gives 3 and not the default 0x10F.
    EXPECT_EQ(flags, 3);
    EXPECT_EQ(SerializeColumnSet(set, flags, true), normal);
}
