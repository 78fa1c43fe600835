/*
 * Checks the INI file functions against real files in temporary folders. Reads have to find, trim,
 * unquote and cut values by fixed rules; writes may change only the lines concerned, must keep
 * line ends, encoding, mode and symbolic links, and must leave the old file whole when they fail.
 * Many tests are tables run by one loop, where an Op or Change holds the action of a row and gets
 * the path when it runs. The last tests turn to many writers at once and to changes made by
 * another program.
 */
#include "platform/Profile.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Longer than the 1023 characters that a read with kProfileBufferSize returns. It has to stay
// above kReadFixture, which is built from it at start-up, because globals of one file are
// initialised in the order they are defined.
const std::string kLong2000(2000, 'v');

// Lines of every kind the reader must tell apart; CR LF line ends.
const std::string kReadFixture = "Loose=before any section\r\n"
                                 "; comment = not a key\r\n"
                                 "[General]\r\n"
                                 "Name = Alpha  \r\n"
                                 "name=Second\r\n"
                                 "  Spaced Key   =   spaced value   \r\n"
                                 "DQ=\"quoted value\"\r\n"
                                 "SQ=  'single'  \r\n"
                                 "Mixed=\"half'\r\n"
                                 "OnlyQuote=\"\r\n"
                                 "Twice=\"\"inner\"\"\r\n"
                                 "Inner=a \"b\" c\r\n"
                                 "Empty=\r\n"
                                 "Long=" +
                                 kLong2000 +
                                 "\r\n"
                                 "QuotedLong=\"" +
                                 kLong2000 +
                                 "\"\r\n"
                                 "No equals sign here\r\n"
                                 ";Hidden=commented out\r\n"
                                 "Eq=a=b\r\n"
                                 "Number=  -42abc\r\n"
                                 "[general]\r\n"
                                 "Late=only in the second section of that name\r\n"
                                 "[  Other Section  ] trailing text\r\n"
                                 "Key=x\r\n"
                                 "[]\r\n"
                                 "Nameless=y\r\n";

struct ReadCase {
    const char* what;
    std::string section;
    std::string key;
    std::string defaultValue;
    // Counts the terminator too, so a size of 3 leaves room for "Al" and a size of 1 for nothing.
    std::size_t bufferSize;
    std::string expected;
};

TEST(Profile, ReadsKeysByTheWindowsRules)
{
    vqtest::TempDir dir;
    const std::string path = (dir / "read.ini").string();
    vqtest::WriteFile(path, kReadFixture);

    // Found keys never expect "d", the usual default, so a failed lookup cannot pass unnoticed.
    // QuotedLong fixes the order of two steps: the quotes go first and 1023 letters remain,
    // whereas cutting first would leave an opening quote without its partner, followed by 1022
    // letters.
    const std::vector<ReadCase> cases = {
        {"value trimmed", "General", "Name", "d", kProfileBufferSize, "Alpha"},
        {"names ignore case, first key wins", "GENERAL", "NAME", "d", kProfileBufferSize, "Alpha"},
        {"key and section trimmed", "  general ", "  Spaced Key  ", "d", kProfileBufferSize, "spaced value"},
        {"double quotes removed", "General", "DQ", "d", kProfileBufferSize, "quoted value"},
        {"single quotes removed after trimming", "General", "SQ", "d", kProfileBufferSize, "single"},
        {"unmatched quotes kept", "General", "Mixed", "d", kProfileBufferSize, "\"half'"},
        {"a lone quote kept", "General", "OnlyQuote", "d", kProfileBufferSize, "\""},
        {"only one pair removed", "General", "Twice", "d", kProfileBufferSize, "\"inner\""},
        {"inner quotes kept", "General", "Inner", "d", kProfileBufferSize, "a \"b\" c"},
        {"empty value is a value", "General", "Empty", "d", kProfileBufferSize, ""},
        {"value after the first '='", "General", "Eq", "d", kProfileBufferSize, "a=b"},
        {"cut at buffer size minus one", "General", "Long", "d", kProfileBufferSize, kLong2000.substr(0, 1023)},
        {"quotes removed before the cut", "General", "QuotedLong", "d", kProfileBufferSize, kLong2000.substr(0, 1023)},
        {"small buffer", "General", "Name", "d", 3, "Al"},
        {"buffer of one byte", "General", "Name", "d", 1, ""},
        {"line without '=' is no key", "General", "No equals sign here", "d", kProfileBufferSize, "d"},
        {"commented key is no key", "General", ";Hidden", "d", kProfileBufferSize, "d"},
        {"second section of a name unseen", "General", "Late", "d", kProfileBufferSize, "d"},
        {"header trimmed inside the brackets", "other section", "key", "d", kProfileBufferSize, "x"},
        {"keys before the first header in no section", "", "Loose", "d", kProfileBufferSize, "d"},
        {"nameless section unseen", "", "Nameless", "d", kProfileBufferSize, "d"},
        {"missing key: default trimmed at its end", "General", "Nope", "  dflt \t ", kProfileBufferSize, "  dflt"},
        {"missing section: default", "Nope", "Name", "dflt", kProfileBufferSize, "dflt"},
        {"default cut too", "Nope", "Name", "default", 4, "def"},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(ReadProfileString(path, c.section, c.key, c.defaultValue, c.bufferSize), c.expected) << c.what;

    // The number is read from the start of the trimmed value up to the first character that does
    // not belong to it, so "-42abc" gives -42.
    EXPECT_EQ(ReadProfileInt(path, "General", "Number", 7), -42);
    // A value with no number in it gives 0, not the default. The default is for a key that is
    // missing or empty, as the next two lines show.
    EXPECT_EQ(ReadProfileInt(path, "General", "Name", 7), 0);
    EXPECT_EQ(ReadProfileInt(path, "General", "Empty", 7), 7);
    EXPECT_EQ(ReadProfileInt(path, "General", "Nope", 7), 7);

    // The default is trimmed at its end even when there is no file to read.
    EXPECT_EQ(ReadProfileString((dir / "missing.ini").string(), "General", "Name", "dflt "), "dflt");
    EXPECT_EQ(ReadProfileString((dir / "no" / "folder.ini").string(), "General", "Name", "dflt"), "dflt");
}

TEST(Profile, ReadsWholeSectionsAndSectionNames)
{
    vqtest::TempDir dir;
    const std::string path = (dir / "sections.ini").string();
    vqtest::WriteFile(path, kReadFixture);

    const std::vector<std::string> general = ReadProfileSection(path, "general");
    // The first [General] holds 15 lines apart from its comment. The line Late, under the second
    // header of that name, is not among them.
    ASSERT_EQ(general.size(), 15u);
    EXPECT_EQ(general[0], "Name=Alpha");
    EXPECT_EQ(general[1], "name=Second");
    EXPECT_EQ(general[2], "Spaced Key=spaced value");
    EXPECT_EQ(general[3], "DQ=\"quoted value\"");   // quotes stay in whole-section reads
    EXPECT_EQ(general[12], "No equals sign here");  // other lines come as they are
    EXPECT_EQ(general[13], "Eq=a=b");               // the comment before it is left out
    EXPECT_EQ(general.back(), "Number=-42abc");

    // Whole lines only, each counted with its terminator, plus the final one.
    const std::vector<std::string> small = ReadProfileSection(path, "General", 1 + 11 + 12);
    EXPECT_EQ(small, (std::vector<std::string>{"Name=Alpha", "name=Second"}));
    // With 23 the second line no longer fits and is dropped whole instead of being cut.
    EXPECT_EQ(ReadProfileSection(path, "General", 1 + 11 + 11).size(), 1u);
    // The first line needs 11, but the final terminator needs one more, so nothing is returned.
    EXPECT_TRUE(ReadProfileSection(path, "General", 11).empty());
    EXPECT_TRUE(ReadProfileSection(path, "Nope").empty());

    // Names come in file order with the spelling of their first header. The repeated [general] and
    // the nameless [] are left out.
    EXPECT_EQ(ReadProfileSectionNames(path), (std::vector<std::string>{"General", "Other Section"}));
    EXPECT_TRUE(ReadProfileSectionNames((dir / "missing.ini").string()).empty());
}

using Op = std::function<bool(const std::string& path)>;

struct WriteCase {
    const char* what;
    std::optional<std::string> before;  // nullopt: the file does not exist
    Op op;
    std::string after;
};

Op Write(std::string s, std::string k, std::string v)
{
    // Captures copies, because the returned function runs later in the table loop, when the
    // arguments of this call are gone.
    return [=](const std::string& p) { return WriteProfileString(p, s, k, v); };
}
Op DeleteKey(std::string s, std::string k)
{
    return [=](const std::string& p) { return DeleteProfileKey(p, s, k); };
}
Op DeleteSection(std::string s)
{
    return [=](const std::string& p) { return DeleteProfileSection(p, s); };
}
Op WriteMany(std::vector<ProfileEntry> entries)
{
    return [=](const std::string& p) { return WriteProfileStrings(p, entries); };
}
Op WriteSection(std::string s, std::vector<std::string> lines)
{
    return [=](const std::string& p) { return WriteProfileSection(p, s, lines); };
}

TEST(Profile, WritesChangeOnlyWhatTheyMustByteForByte)
{
    // Holds what a careless write would damage: a key with odd spacing, a semicolon inside a
    // value, a line without '=', and a comment above [B] that belongs to the next section.
    const std::string mixed = "; head comment\r\n"
                              "[A]\r\n"
                              "x=1\r\n"
                              "  Key = old   ; not a comment\r\n"
                              "odd line\r\n"
                              "\r\n"
                              "; about B\r\n"
                              "[B]\r\n"
                              "z=3\r\n";
    // A new key goes after the last line of its section that is neither blank nor a comment, so in
    // mixed y=2 lands below "odd line" and "; about B" stays with [B]. In the row with many keys,
    // x becomes 2, [B] is created with k=v, y=3 goes into [A], and b/K then finds the new key and
    // makes it k=w, keeping the spelling k. New lines take the line end the file uses, and CR LF
    // when the file is empty or new.
    const std::vector<WriteCase> cases = {
        {"replace in place keeps the key's spelling and every other line", mixed, Write("a", "KEY", "new"),
         "; head comment\r\n[A]\r\nx=1\r\nKey=new\r\nodd line\r\n\r\n; about B\r\n[B]\r\nz=3\r\n"},
        {"append after the section's last line that is not blank or comment", mixed, Write("A", "y", "2"),
         "; head comment\r\n[A]\r\nx=1\r\n  Key = old   ; not a comment\r\nodd line\r\ny=2\r\n\r\n; about "
         "B\r\n[B]\r\nz=3\r\n"},
        {"append to the last section", mixed, Write("b", " y ", "2"), mixed + "y=2\r\n"},
        {"append right after a bare header", "[A]\r\n[B]\r\n", Write("A", "k", "v"), "[A]\r\nk=v\r\n[B]\r\n"},
        {"missing section appended at the end", mixed, Write(" New ", "k", "v"), mixed + "[New]\r\nk=v\r\n"},
        {"last line without line end gets one", "[A]\r\nx=1", Write("A", "y", "2"), "[A]\r\nx=1\r\ny=2\r\n"},
        {"replace keeps a missing last line end", "[A]\r\nx=1", Write("A", "x", "2"), "[A]\r\nx=2"},
        {"LF file keeps LF for new lines", "[A]\nx=1\n", Write("B", "k", "v"), "[A]\nx=1\n[B]\nk=v\n"},
        {"LF file, key appended", "[A]\nx=1\n\n[B]\n", Write("A", "y", "2"), "[A]\nx=1\ny=2\n\n[B]\n"},
        {"empty file", "", Write("S", "k", "v"), "[S]\r\nk=v\r\n"},
        {"missing file created", std::nullopt, Write("S", "k", "v"), "[S]\r\nk=v\r\n"},
        {"value written as given", "[A]\r\n", Write("A", "k", " 'q' "), "[A]\r\nk= 'q' \r\n"},
        {"only the first section of a name is written", "[A]\r\n[a]\r\nk=1\r\n", Write("A", "k", "2"),
         "[A]\r\nk=2\r\n[a]\r\nk=1\r\n"},
        {"many keys in one write, each seeing the ones before", "[A]\r\nx=1\r\n",
         WriteMany({{"A", "x", "2"}, {"B", "k", "v"}, {"a", "y", "3"}, {"b", "K", "w"}}),
         "[A]\r\nx=2\r\ny=3\r\n[B]\r\nk=w\r\n"},
        {"key removed with all its copies in the first section", "[A]\r\nk=1\r\nK = 2\r\nj=3\r\n[a]\r\nk=4\r\n",
         DeleteKey("a", "k"), "[A]\r\nj=3\r\n[a]\r\nk=4\r\n"},
        {"missing key: nothing changes", mixed, DeleteKey("A", "nope"), mixed},
        {"missing file stays missing", std::nullopt, DeleteKey("A", "k"), ""},
        {"section removed with all its lines and its copies",
         "; top\r\n[A]\r\nx=1\r\n; in A\r\n\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n", DeleteSection("a"),
         "; top\r\n[B]\r\ny=2\r\n"},
        {"missing section: nothing changes", mixed, DeleteSection("C"), mixed},
        {"whole section replaced, trailing blank and comment kept", mixed, WriteSection("A", {"p=1", "q=2"}),
         "; head comment\r\n[A]\r\np=1\r\nq=2\r\n\r\n; about B\r\n[B]\r\nz=3\r\n"},
        {"empty section write keeps the header", mixed, WriteSection("A", {}),
         "; head comment\r\n[A]\r\n\r\n; about B\r\n[B]\r\nz=3\r\n"},
        {"section write creates a missing section", "[A]\nx=1\n", WriteSection("N", {"k=v", "plain"}),
         "[A]\nx=1\n[N]\nk=v\nplain\n"},
        {"section write to a header on the last line", "[A]", WriteSection("A", {"k=v"}), "[A]\r\nk=v\r\n"},
        {"CR file keeps CR for new lines", "[A]\rx=1\r", Write("B", "k", "v"), "[A]\rx=1\r[B]\rk=v\r"},
        {"CR alone ends the line of the replaced key", "[A]\rx=1\ry=2", Write("A", "x", "3"), "[A]\rx=3\ry=2"},
        {"key appended after a last line ending in CR", "[A]\r\nx=1\r", Write("A", "y", "2"), "[A]\r\nx=1\ry=2\r\n"},
    };
    for (const WriteCase& c : cases) {
        // A new folder for each row, so a row without a before text really starts with no file.
        vqtest::TempDir dir;
        const fs::path path = dir / "w.ini";
        if (c.before)
            vqtest::WriteFile(path, *c.before);
        EXPECT_TRUE(c.op(path.string())) << c.what;
        EXPECT_EQ(vqtest::ReadFile(path), c.after) << c.what;
        // The file has to exist if it did before or if text was expected. For a deletion in a
        // missing file both are false, so the call must not create one.
        EXPECT_EQ(c.before.has_value() || !c.after.empty(), fs::exists(path)) << c.what;
    }
}

TEST(Profile, WrittenValuesReadBackAcrossManyOperations)
{
    vqtest::TempDir dir;
    const std::string path = (dir / "round.ini").string();
    // These bytes are not valid UTF-8. In an 8-bit file they must come back exactly as they were
    // written.
    const std::string eightBit = "\xe4\xf6\xfc \x80\xff caf\xe9";
    ASSERT_TRUE(WriteProfileString(path, "Texts", "Latin1", eightBit));
    ASSERT_TRUE(WriteProfileString(path, "Texts", "Plain", "one"));
    ASSERT_TRUE(WriteProfileString(path, "Numbers", "N", "12"));
    // Section and key names ignore case, so this replaces "one" instead of adding a second key.
    ASSERT_TRUE(WriteProfileString(path, "texts", "plain", "two"));
    ASSERT_TRUE(WriteProfileSection(path, "List", {"a=1", "b=2"}));
    // Deleting the key and writing it again moves it to the end of its section, which is why Plain
    // stands before Latin1 in the final file.
    ASSERT_TRUE(DeleteProfileKey(path, "TEXTS", "LATIN1"));
    ASSERT_TRUE(WriteProfileString(path, "Texts", "Latin1", eightBit));

    EXPECT_EQ(ReadProfileString(path, "Texts", "Latin1"), eightBit);
    EXPECT_EQ(ReadProfileString(path, "Texts", "Plain"), "two");
    EXPECT_EQ(ReadProfileInt(path, "Numbers", "N", 0), 12);
    EXPECT_EQ(ReadProfileSection(path, "list"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(ReadProfileSectionNames(path), (std::vector<std::string>{"Texts", "Numbers", "List"}));
    ASSERT_TRUE(DeleteProfileSection(path, "numbers"));
    EXPECT_EQ(ReadProfileString(path, "Numbers", "N", "gone"), "gone");
    EXPECT_EQ(vqtest::ReadFile(path), "[Texts]\r\nPlain=two\r\nLatin1=" + eightBit + "\r\n[List]\r\na=1\r\nb=2\r\n");

    // Writing what the file already holds leaves the file itself alone.
    const auto inode = [&] {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    };
    // Putting a new file in place of the old one would change the inode number. Equal numbers
    // before and after show that none of the four calls did so.
    const ino_t before = inode();
    ASSERT_TRUE(WriteProfileString(path, "texts", "PLAIN", "two"));
    ASSERT_TRUE(WriteProfileStrings(path, {{"List", "a", "1"}, {"List", "b", "2"}}));
    ASSERT_TRUE(WriteProfileSection(path, "List", {"a=1", "b=2"}));
    // Deleting a key that is not there counts as success and changes nothing.
    ASSERT_TRUE(DeleteProfileKey(path, "List", "c"));
    EXPECT_EQ(inode(), before);
}

TEST(Profile, BytesThatAreNotTextAndHugeLinesAreReadAndKept)
{
    vqtest::TempDir dir;
    const fs::path path = dir / "binary.ini";
    std::string junk;
    // 37 is odd, so i * 37 runs through all 256 byte values before it repeats, and 4096 steps make
    // 16 full rounds. The first two bytes are 0x00 and 0x25, which is no UTF-16 mark.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 37) & 0xff);  // every byte value, NUL and lone CR included
    // Four mebibytes that begin like a header but never close it. The section after it must still
    // be found.
    const std::string hugeLine(4 * 1024 * 1024, '[');
    const std::string before = junk + "\n" + hugeLine + "\r\n[S]\r\nk=\x7fv\xff\r\n" + junk;
    vqtest::WriteFile(path, before);

    EXPECT_EQ(ReadProfileString(path.string(), "S", "k"), "\x7fv\xff");
    EXPECT_EQ(ReadProfileString(path.string(), "S", "nope", "d"), "d");
    (void)ReadProfileSection(path.string(), "S");
    (void)ReadProfileSectionNames(path.string());
    // The file ends in the junk byte 0xDB, not in a line end, so that line has to be ended before
    // the new section can follow.
    ASSERT_TRUE(WriteProfileString(path.string(), "T", "n", "1"));
    const std::string after = vqtest::ReadFile(path);
    ASSERT_GT(after.size(), before.size());
    // The old bytes must stand unchanged at the front, with the new section behind them.
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(ReadProfileString(path.string(), "T", "n"), "1");
}

// The bytes of a UTF-16 file with its byte-order mark, as a text editor on Windows saves it.
std::string Utf16File(const std::u16string& text, bool bigEndian)
{
    std::string bytes;
    // Goes through 16-bit units, not characters, so a surrogate pair is written as its two units
    // and a lone surrogate can be written to make a broken file. "A" becomes 00 41 in big-endian
    // order and 41 00 in little-endian, and the mark becomes FE FF or FF FE.
    for (const char16_t unit : u"\uFEFF" + text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST(Profile, CarriageReturnAloneEndsALine)
{
    vqtest::TempDir dir;
    const fs::path path = dir / "mac.ini";
    // Mixes the three line ends. CR followed by LF is one line end, while the two CRs before [B]
    // end the y line and a blank one.
    vqtest::WriteFile(path, "[A]\rx=1\ry = 2 \r\r[B]\r\nz=3\n[C]\rw=4");
    EXPECT_EQ(ReadProfileString(path.string(), "A", "x"), "1");
    EXPECT_EQ(ReadProfileString(path.string(), "A", "y"), "2");
    EXPECT_EQ(ReadProfileString(path.string(), "B", "z"), "3");
    EXPECT_EQ(ReadProfileString(path.string(), "C", "w"), "4");
    // The blank line is left out, and the spaces around the name and the value are gone.
    EXPECT_EQ(ReadProfileSection(path.string(), "A"), (std::vector<std::string>{"x=1", "y=2"}));
    EXPECT_EQ(ReadProfileSectionNames(path.string()), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(Profile, Utf16FilesAreReadAsUtf8AndWrittenBackAsUtf16)
{
    for (const bool bigEndian : {false, true}) {
        vqtest::TempDir dir;
        const fs::path path = dir / "unicode.ini";
        // M\u00fcller, a character beyond the 16-bit plane, and a line without line end.
        const std::u16string before = u"; saved by an editor\r\n[Names]\r\nPatient=M\u00fcller\r\n"
                                      u"Smile=\U0001F600\r\n[Paths]\r\nDrive=C\r\nLast=x";
        vqtest::WriteFile(path, Utf16File(before, bigEndian));
        const std::string p = path.string();
        EXPECT_EQ(ReadProfileString(p, "names", "PATIENT"), "M\xC3\xBCller") << bigEndian;
        // The character is stored as the surrogate pair D83D DE00, which has to be joined into
        // U+1F600 before it becomes four UTF-8 bytes. Converting each half by itself would give
        // invalid text.
        EXPECT_EQ(ReadProfileString(p, "Names", "Smile"), "\xF0\x9F\x98\x80") << bigEndian;
        EXPECT_EQ(ReadProfileString(p, "Paths", "Last"), "x") << bigEndian;

        // A key replaced, one added, a section added; an 8-bit value that is not UTF-8 is taken
        // as Windows-1252, as the program's own texts are.
        ASSERT_TRUE(WriteProfileString(p, "Paths", "Drive", "D")) << bigEndian;
        // F6 followed by "l" is not valid UTF-8, so the value is read as Windows-1252, where F6 is
        // U+00F6 and 80 is the euro sign, U+20AC.
        ASSERT_TRUE(WriteProfileString(p, "Names", "Other", "K\xF6ln \x80")) << bigEndian;
        // C3 A9 is valid UTF-8, so it is stored as the single character U+00E9 and not as two
        // Windows-1252 characters.
        ASSERT_TRUE(WriteProfileString(p, "New", "k", "\xC3\xA9")) << bigEndian;
        const std::u16string after = u"; saved by an editor\r\n[Names]\r\nPatient=M\u00fcller\r\n"
                                     u"Smile=\U0001F600\r\nOther=K\u00f6ln \u20ac\r\n[Paths]\r\nDrive=D\r\n"
                                     u"Last=x\r\n[New]\r\nk=\u00e9\r\n";
        // Compares the whole file with its mark. "Last=x" had no line end and needs one now that
        // [New] follows it.
        EXPECT_EQ(vqtest::ReadFile(path), Utf16File(after, bigEndian)) << bigEndian;
        // The value comes back as UTF-8, so its bytes differ from those passed to the write
        // although the characters are the same.
        EXPECT_EQ(ReadProfileString(p, "Names", "Other"), "K\xC3\xB6ln \xE2\x82\xAC") << bigEndian;

        ASSERT_TRUE(DeleteProfileSection(p, "Names")) << bigEndian;
        EXPECT_EQ(vqtest::ReadFile(path), Utf16File(u"; saved by an editor\r\n[Paths]\r\nDrive=D\r\nLast=x\r\n"
                                                    u"[New]\r\nk=\u00e9\r\n",
                                                    bigEndian))
            << bigEndian;
    }
    // A UTF-16 file that uses LF keeps its own line ends; the lines added end with CR LF.
    vqtest::TempDir dir;
    const fs::path path = dir / "lf.ini";
    vqtest::WriteFile(path, Utf16File(u"[A]\nx=1\n", false));
    ASSERT_TRUE(WriteProfileString(path.string(), "A", "y", "2"));
    EXPECT_EQ(vqtest::ReadFile(path), Utf16File(u"[A]\nx=1\ny=2\r\n", false));
}

TEST(Profile, FilesThatCannotBeReadSafelyAreNeverWritten)
{
    const std::string ascii = Utf16File(u"[A]\r\nk=v\r\n", false);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"odd number of bytes", ascii + "x"},
        {"unpaired high surrogate", Utf16File(u"[A]\r\nk=\xD83D\r\n", false)},
        {"high surrogate at the very end", Utf16File(u"[A]\r\nk=\xD83D", false)},
        {"lone low surrogate", Utf16File(u"[A]\r\nk=\xDE00\r\n", true)},
        {"UTF-32, whose mark starts like UTF-16's", std::string("\xFF\xFE\0\0[\0\0\0A\0\0\0]\0\0\0", 16)},
    };
    for (const auto& [what, bytes] : cases) {
        vqtest::TempDir dir;
        const fs::path path = dir / "bad.ini";
        vqtest::WriteFile(path, bytes);
        EXPECT_EQ(ReadProfileString(path.string(), "A", "k", "default"), "default") << what;
        EXPECT_TRUE(ReadProfileSectionNames(path.string()).empty()) << what;
        // Text that could not be decoded would be lost if the file were written again, so the
        // write must refuse, and the bytes are compared at the end of the loop.
        EXPECT_FALSE(WriteProfileString(path.string(), "A", "k", "w")) << what;
        EXPECT_FALSE(WriteProfileSection(path.string(), "B", {"x=1"})) << what;
        EXPECT_FALSE(DeleteProfileSection(path.string(), "A")) << what;
        EXPECT_EQ(vqtest::ReadFile(path), bytes) << what;
    }
}

TEST(Profile, RefusedWritesReportFalseAndLeaveTheFileAsItWas)
{
    vqtest::TempDir dir;
    const fs::path path = dir / "keep.ini";
    const std::string before = "[A]\r\nk=v\r\n";
    vqtest::WriteFile(path, before);
    vqtest::WriteFile(dir / "plainfile", "x");
    fs::create_directory(dir / "folder.ini");

    struct Refused {
        const char* what;
        // Each row has its own path, because some rows need a target that cannot be written at
        // all, while the others aim at keep.ini with bad arguments.
        std::string path;
        Op op;
    };
    // A line break inside a value would add lines to the file: "1\r\n[B]" would start a new
    // section. Names are trimmed before they are checked, so two spaces count as empty. In the row
    // with many entries the first one is fine, yet it must not be written either, because the
    // second is refused.
    const std::vector<Refused> cases = {
        {"folder of the file is a regular file", (dir / "plainfile" / "x.ini").string(), Write("A", "k", "v")},
        {"folder of the file is missing", (dir / "nope" / "x.ini").string(), WriteSection("A", {})},
        {"the path is a folder", (dir / "folder.ini").string(), Write("A", "k", "v")},
        {"empty path", "", Write("A", "k", "v")},
        {"line break in a value", path.string(), Write("A", "k", "1\r\n[B]")},
        {"line break in a key", path.string(), Write("A", "k\n", "1")},
        {"line break in a section line", path.string(), WriteSection("A", {"a=1\nb=2"})},
        {"empty section name", path.string(), Write("  ", "k", "1")},
        {"empty key name", path.string(), Write("A", " ", "1")},
        {"one refused entry of many", path.string(), WriteMany({{"A", "k", "new"}, {"A", "j", "a\nb"}})},
        {"mode of a folder", (dir / "folder.ini").string(),
         [](const std::string& p) { return EnsureProfileFile(p, 0600); }},
    };
    for (const Refused& c : cases)
        EXPECT_FALSE(c.op(c.path)) << c.what;
    // Checked after the loop, so it covers each row that aimed at this file.
    EXPECT_EQ(vqtest::ReadFile(path), before);
    EXPECT_FALSE(fs::exists(dir / "nope"));
    // The three entries are keep.ini, plainfile and folder.ini. A fourth would be a leftover
    // temporary file or a folder that a refused write created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// The file system refuses bytes beyond a size limit, also for root: the temporary file
// cannot be completed, like on a full disk.
TEST(Profile, FailureInTheMiddleOfAWriteLeavesTheOldFileWhole)
{
    vqtest::TempDir dir;
    const fs::path path = dir / "whole.ini";
    const std::string before = "; settings\r\n[A]\r\nk=v\r\n";
    vqtest::WriteFile(path, before);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing beyond the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Just the soft limit is lowered, so it can be raised again without privileges. 4096 bytes
    // hold the old file easily but not the value of 64 KiB.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, so that the limit and the handler are restored before
    // any check can print or return early.
    const bool wrote = WriteProfileString(path.string(), "A", "big", std::string(64 * 1024, 'x'));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(wrote);
    EXPECT_EQ(vqtest::ReadFile(path), before);
    EXPECT_EQ(ReadProfileString(path.string(), "A", "big", "none"), "none");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary left
    // The same key can be written once the limit is back, so the failed write left nothing behind
    // that blocks later ones.
    EXPECT_TRUE(WriteProfileString(path.string(), "A", "big", "small now"));
}

TEST(Profile, EightThreadsWritingOneFileLoseNothing)
{
    vqtest::TempDir dir;
    const std::string path = (dir / "shared.ini").string();
    // The second spelling passes through sub/.., which the file system resolves only if the folder
    // exists.
    fs::create_directory(dir / "sub");
    // The link points back at its own parent folder, so linked/shared.ini is the same file as
    // shared.ini.
    fs::create_directory_symlink(dir.path(), dir / "linked");
    // One file under three names; they must share its lock.
    const std::vector<std::string> spellings = {path, (dir / "." / "sub" / ".." / "shared.ini").string(),
                                                (dir / "linked" / "shared.ini").string()};
    constexpr int kThreads = 8;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Threads 0, 3 and 6 use the plain path, 1, 4 and 7 the one with dots, and 2 and 5 the
            // one through the link, so each spelling competes with the others.
            const std::string& p = spellings[t % spellings.size()];
            for (int i = 0; i < kKeys; ++i) {
                // Key and value belong to one thread and one step: thread 3 at step 7 writes
                // T3K7=3007 into S1. A write based on an outdated copy of the file would drop keys
                // of other threads.
                WriteProfileString(p, "S" + std::to_string(i % 3), "T" + std::to_string(t) + "K" + std::to_string(i),
                                   std::to_string(t * 1000 + i));
                // One key per thread, replaced 25 times, so replacing is tested alongside adding.
                // Its last value must be 25.
                WriteProfileString(p, "Count", "T" + std::to_string(t), std::to_string(i + 1));
            }
        });
    for (auto& th : threads)
        th.join();

    // Counts the losses among the 200 keys, so a failure shows one number and not a long list of
    // messages.
    int lost = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kKeys; ++i)
            if (ReadProfileString(path, "S" + std::to_string(i % 3),
                                  "T" + std::to_string(t) + "K" + std::to_string(i)) != std::to_string(t * 1000 + i))
                ++lost;
        EXPECT_EQ(ReadProfileInt(path, "Count", "T" + std::to_string(t), 0), kKeys);
    }
    EXPECT_EQ(lost, 0);
    // The sections are S0, S1, S2 and Count.
    EXPECT_EQ(ReadProfileSectionNames(path).size(), 4u);
}

TEST(Profile, WritesKeepTheFileModeAndSymbolicLinks)
{
    vqtest::TempDir dir;
    const fs::path path = dir / "secret.ini";
    auto mode = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        // The mask drops the file type and keeps the permission bits together with set-user-ID,
        // set-group-ID and sticky.
        return st.st_mode & 07777;
    };
    // Creates the missing file empty with the given mode. On the existing file further down, the
    // same call changes the mode.
    ASSERT_TRUE(EnsureProfileFile(path.string(), 0600));
    EXPECT_EQ(vqtest::ReadFile(path), "");
    EXPECT_EQ(mode(path), 0600u);
    ASSERT_TRUE(WriteProfileString(path.string(), "A", "k", "v"));
    // The mode has to survive the write. A replacement file created with default rights would open
    // the content to other users.
    EXPECT_EQ(mode(path), 0600u);
    ASSERT_TRUE(EnsureProfileFile(path.string(), 0640));
    ASSERT_TRUE(WriteProfileString(path.string(), "A", "k", "w"));
    EXPECT_EQ(mode(path), 0640u);
    EXPECT_EQ(vqtest::ReadFile(path), "[A]\r\nk=w\r\n");

    const fs::path link = dir / "link.ini";
    fs::create_symlink(path, link);
    ASSERT_TRUE(WriteProfileString(link.string(), "A", "k", "via link"));
    // The write has to go through to the target. Renaming a new file over the link would turn it
    // into a regular file and leave the target with the old value.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadProfileString(path.string(), "A", "k"), "via link");
}

}  // namespace

namespace {

// Changes by another program, each keeping the file's size; some within the clock tick of
// the read before them, so that the file's times alone cannot tell.
TEST(Profile, ReadsSeeEveryChangeMadeBesideThem)
{
    using Change = std::function<void(const fs::path&)>;
    // Keeps the same inode and the same size, because "k=1" and "k=2" are equally long.
    const Change inPlace = [](const fs::path& p) { vqtest::WriteFile(p, "[A]\r\nk=2\r\n"); };
    // The new file is built beside the old one and renamed over it, so the path leads to another
    // inode.
    const Change replaced = [](const fs::path& p) {
        vqtest::WriteFile(p.string() + ".new", "[A]\r\nk=2\r\n");
        fs::rename(p.string() + ".new", p);
    };
    const Change timesRestored = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        vqtest::WriteFile(p, "[A]\r\nk=2\r\n");
        // utimensat takes the access time first and then the modification time. It cannot put back
        // the status change time, which the system sets itself.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    };
    struct Case {
        const char* what;
        // When true, the file is first made by our own write, so what that write may remember
        // about the file is tested too.
        bool ourWriteFirst;
        Change change;
    };
    const std::vector<Case> cases = {
        {"rewritten in place", false, inPlace},
        {"replaced by rename", false, replaced},
        {"rewritten with its old times put back", false, timesRestored},
        {"rewritten in place right after our own write", true, inPlace},
    };
    for (const Case& c : cases) {
        vqtest::TempDir dir;
        const fs::path path = dir / "other.ini";
        // Both branches leave the same bytes, so the rows differ only in who wrote them.
        if (c.ourWriteFirst)
            ASSERT_TRUE(WriteProfileString(path.string(), "A", "k", "1"));
        else
            vqtest::WriteFile(path, "[A]\r\nk=1\r\n");
        // This read has to come before the change: anything remembered from it is outdated by the
        // time of the next read.
        ASSERT_EQ(ReadProfileString(path.string(), "A", "k"), "1") << c.what;
        c.change(path);
        EXPECT_EQ(ReadProfileString(path.string(), "A", "k"), "2") << c.what;
        // The write must start from the other program's bytes. Working from a remembered copy
        // would bring back k=1 and undo that change.
        ASSERT_TRUE(WriteProfileString(path.string(), "A", "j", "3")) << c.what;
        EXPECT_EQ(vqtest::ReadFile(path), "[A]\r\nk=2\r\nj=3\r\n") << c.what;
    }
}

}  // namespace
