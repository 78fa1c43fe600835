/*
 * Checks a DCMTK input producer that deciphers a Blowfish-enciphered file while it is being read,
 * and the stream and deferred loading built on it. Plain bytes are enciphered here, written to a
 * temporary directory and read back through the producer, either directly in odd-sized pieces or
 * through DCMTK's parser. Parsed datasets are compared by their printed dumps with what the
 * toolkit reads from the plain file. Failure cases cover a putback before the start, a file that
 * does not exist and a wrong key.
 */
#include "imaging/VostDcmFileProducer.h"

#include "foundation/BlowfishCipher.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/oflog/oflog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kKey[] = "patient key 0815";

// The medium's format: every whole 8-byte block from offset 0 enciphered, a tail plain.
std::string Encipher(std::string bytes, const char* key)
{
    BlowfishCipher cipher;
    cipher.SetKey(key);
    // The integer division rounds down to whole blocks: of 1003 bytes, 1000 are enciphered and the
    // last 3 stay as they are.
    cipher.Encrypt(bytes.data(), bytes.size() / 8 * 8);
    return bytes;
}

// Prints the dataset as text for comparison. Values still on disk print as not loaded, so two
// dumps match only if the same values are in memory.
std::string Dump(DcmFileFormat& file)
{
    std::ostringstream out;
    file.print(out);
    return out.str();
}

// Parses a file through the stream as the image loader does; values above maxReadLength
// stay on disk.
OFCondition ReadThrough(DcmFileFormat& file, const std::string& path, const char* key, Uint32 maxReadLength)
{
    VostDcmInputFileStream stream(path.c_str(), key, 0);
    if (!stream.good())
        return stream.status();
    // DCMTK keeps its parse state in the objects, so a read has to be bracketed by transferInit
    // and transferEnd; the latter runs even when the read fails.
    file.transferInit();
    OFCondition result = file.read(stream, EXS_Unknown, EGL_noChange, maxReadLength);
    file.transferEnd();
    return result;
}

// Elements whose value the parser left on disk.
int ValuesOnDisk(DcmFileFormat& file)
{
    int count = 0;
    DcmStack stack;
    while (file.nextObject(stack, OFTrue).good()) {
        // The leaf test must come before the cast, because the walk also visits items, which are
        // not DcmElement objects.
        if (stack.top()->isLeaf() && !static_cast<DcmElement*>(stack.top())->valueLoaded())
            ++count;
    }
    return count;
}

struct Reference {
    std::string path;
    std::string dump;
};

// Every file of the test data that the toolkit reads as DICOM, with its full dump.
std::vector<Reference> DicomFiles()
{
    std::vector<Reference> files;
    for (const auto& entry : fs::recursive_directory_iterator(vqtest::TestDataDir())) {
        if (!entry.is_regular_file())
            continue;
        DcmFileFormat file;
        // Only a file named .dcm is required to parse; others that do not are skipped quietly.
        const bool named = entry.path().extension() == ".dcm";
        if (file.loadFile(entry.path().c_str()).bad()) {
            EXPECT_FALSE(named) << entry.path() << " does not read as DICOM";
            continue;
        }
        // Without this, large values could still be on disk and the dump would not show them.
        file.loadAllDataIntoMemory();
        files.push_back({entry.path().string(), Dump(file)});
    }
    return files;
}

class VostDcmFileProducerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OFLog::configure(OFLogger::FATAL_LOG_LEVEL); }

    // A fatal failure in SetUp keeps GoogleTest from running the test body.
    void SetUp() override
    {
        ASSERT_TRUE(dcmDataDict.isDictionaryLoaded())
            << "DCMTK's data dictionary is NOT loaded: every DICOM test would be meaningless. "
               "Install it (Debian: libdcmtk17 provides " VQ_DCMTK_DICT ") or set DCMDICTPATH.";
    }

    // Returns the full path of the written file. Loops pass the same name again, so each round
    // replaces the previous file.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        vqtest::WriteFile(dir_ / name, bytes);
        return (dir_ / name).string();
    }

    vqtest::TempDir dir_;
};

// 251 is prime, so the bytes run through all 251 values before repeating (11, 84, 157, 230, 52,
// ...). As 251 is not a multiple of 8, neighbouring blocks differ, and a read that is off by a
// byte or a block cannot match.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 73 + 11) % 251);
    return bytes;
}

// Reads to the end, cycling through the piece sizes, and appends only the bytes really delivered.
// The list must not be empty, since its size is a divisor. A read that returns nothing ends the
// loop even if eos() stays false.
std::string ReadAll(VostDcmFileProducer& producer, const std::vector<offile_off_t>& pieces)
{
    std::string out;
    for (std::size_t i = 0; !producer.eos(); ++i) {
        std::string piece(static_cast<std::size_t>(pieces[i % pieces.size()]), '\0');
        const offile_off_t n = producer.read(piece.data(), static_cast<offile_off_t>(piece.size()));
        if (n <= 0)
            break;
        out.append(piece, 0, static_cast<std::size_t>(n));
    }
    return out;
}

TEST_F(VostDcmFileProducerTest, ReadsTheSameBytesInAnyPiecesFromAnyOffset)
{
    // 1000 is exactly 125 blocks; 1003 adds a plain tail of 3 bytes.
    for (std::size_t size : {1000, 1003}) {
        const std::string plain = Pattern(size);
        const std::string clear = Write("clear", plain);
        const std::string ciphered = Write("ciphered", Encipher(plain, kKey));
        // Offsets at the start of a block, inside one and on either side of the boundary at 8; 996
        // and 999 fall in the last whole block.
        for (offile_off_t offset : {0, 1, 7, 8, 13, 996, 999}) {
            for (const std::vector<offile_off_t>& pieces :
                 {std::vector<offile_off_t>{4096}, std::vector<offile_off_t>{3, 5, 4096}, std::vector<offile_off_t>{8},
                  std::vector<offile_off_t>{5}}) {
                SCOPED_TRACE("size " + std::to_string(size) + " offset " + std::to_string(offset) + " first piece " +
                             std::to_string(pieces[0]));
                const std::string expected = plain.substr(static_cast<std::size_t>(offset));
                VostDcmFileProducer deciphering(ciphered.c_str(), kKey, offset);
                // The count runs from the starting offset, not from the start of the file.
                EXPECT_EQ(deciphering.avail(), static_cast<offile_off_t>(expected.size()));
                EXPECT_EQ(ReadAll(deciphering, pieces), expected);
                EXPECT_TRUE(deciphering.good());
                for (const char* noKey : {static_cast<const char*>(nullptr), ""}) {
                    VostDcmFileProducer plainReader(clear.c_str(), noKey, offset);
                    EXPECT_EQ(ReadAll(plainReader, pieces), expected);
                }
            }
        }
    }
}

TEST_F(VostDcmFileProducerTest, UnalignedReadLeavesThePositionJustAfterIt)
{
    const std::string plain = Pattern(1000);
    const std::string path = Write("ciphered", Encipher(plain, kKey));
    // Offset 13 is inside the block 8 to 15, and six bytes from there reach into the next block.
    // Whole blocks must be deciphered, yet the position has to end at 19.
    VostDcmFileProducer producer(path.c_str(), kKey, 13);
    char bytes[6];
    ASSERT_EQ(producer.read(bytes, 6), 6);
    EXPECT_EQ(std::string(bytes, 6), plain.substr(13, 6));
    EXPECT_EQ(producer.avail(), 1000 - 19);

    // From 19 the skip leads to 24 and the read to 30; putting back 10 gives 20, and the next read
    // ends at 26.
    EXPECT_EQ(producer.skip(5), 5);
    ASSERT_EQ(producer.read(bytes, 6), 6);
    EXPECT_EQ(std::string(bytes, 6), plain.substr(24, 6));
    producer.putback(10);
    ASSERT_EQ(producer.read(bytes, 6), 6);
    EXPECT_EQ(std::string(bytes, 6), plain.substr(20, 6));

    // A skip beyond the end is cut to the 974 bytes that remain. Reaching the end is not an error,
    // so the status stays good.
    EXPECT_EQ(producer.skip(5000), 1000 - 26);
    EXPECT_TRUE(producer.eos());
    EXPECT_EQ(producer.read(bytes, 6), 0);
    EXPECT_TRUE(producer.good());
}

TEST_F(VostDcmFileProducerTest, FailuresBecomeTheStatus)
{
    const std::string path = Write("ciphered", Encipher(Pattern(64), kKey));
    {
        VostDcmFileProducer producer(path.c_str(), kKey, 4);
        // Five bytes back from offset 4 would be before the start of the file. The failure sticks:
        // later reads and skips deliver nothing.
        producer.putback(5);
        EXPECT_EQ(producer.status(), EC_PutbackFailed);
        EXPECT_STREQ(producer.status().text(), "Parser failure: Putback operation failed");
        char byte = 0;
        EXPECT_EQ(producer.read(&byte, 1), 0);
        EXPECT_EQ(producer.skip(1), 0);
    }
    {
        VostDcmFileProducer producer((dir_ / "missing").c_str(), kKey, 0);
        EXPECT_FALSE(producer.good());
        EXPECT_EQ(producer.status().module(), OFM_dcmdata);
        EXPECT_EQ(producer.status().code(), 18);
        EXPECT_STREQ(producer.status().text(), "No such file or directory");
        // A producer that could not open its file reports the end at once, so a loop waiting for
        // eos() terminates.
        EXPECT_TRUE(producer.eos());
        EXPECT_EQ(producer.avail(), 0);
        VostDcmInputFileStream stream((dir_ / "missing").c_str(), kKey, 0);
        EXPECT_FALSE(stream.good());
        DcmFileFormat file;
        EXPECT_TRUE(ReadThrough(file, (dir_ / "missing").string(), kKey, 4096).bad());
    }
}

// The parameter is a file path relative to the test data directory, which makes each file a test
// of its own.
class EncipheredFileTest : public VostDcmFileProducerTest, public ::testing::WithParamInterface<std::string> {};

// Every DICOM file of the test data, enciphered, parses into the same dataset as the plain
// file: read whole, and read with large values left on disk and loaded later through the
// factory (and through a copy of it, as made when an element is copied).
TEST_P(EncipheredFileTest, ParsesLikeThePlainOne)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path path = vqtest::TestDataDir() / GetParam();
    Reference ref{path.string(), {}};
    {
        DcmFileFormat file;
        // A file that is not DICOM ends the test early, and that is a failure only if it is named
        // .dcm.
        if (file.loadFile(path.c_str()).bad()) {
            EXPECT_NE(path.extension(), ".dcm") << path << " does not read as DICOM";
            return;
        }
        file.loadAllDataIntoMemory();
        ref.dump = Dump(file);
    }
    const std::string ciphered = Write("ciphered.dcm", Encipher(vqtest::ReadFile(ref.path), kKey));
    {
        DcmFileFormat clear;
        // The largest possible limit keeps all values in memory, so the dumps can be compared in
        // full.
        ASSERT_TRUE(ReadThrough(clear, ref.path, "", 0xFFFFFFFF).good());
        EXPECT_EQ(Dump(clear), ref.dump);
        DcmFileFormat whole;
        ASSERT_TRUE(ReadThrough(whole, ciphered, kKey, 0xFFFFFFFF).good());
        EXPECT_EQ(Dump(whole), ref.dump);
    }
    DcmFileFormat toolkit;
    // The toolkit reads the plain file with the same limit of 16, because a dump with values left
    // on disk can only equal one that leaves the same values there.
    ASSERT_TRUE(toolkit.loadFile(ref.path.c_str(), EXS_Unknown, EGL_noChange, 16).good());
    auto deferred = std::make_unique<DcmFileFormat>();
    ASSERT_TRUE(ReadThrough(*deferred, ciphered, kKey, 16).good());
    EXPECT_EQ(Dump(*deferred), Dump(toolkit));

    // Copied before anything is loaded, so the copy has deferred values of its own.
    DcmFileFormat copy(*deferred);
    ASSERT_TRUE(deferred->loadAllDataIntoMemory().good());
    EXPECT_EQ(Dump(*deferred), ref.dump);
    // The original is destroyed before the copy loads its values, so the copy cannot lean on
    // anything the original owned.
    deferred.reset();
    ASSERT_TRUE(copy.loadAllDataIntoMemory().good());
    EXPECT_EQ(Dump(copy), ref.dump);
}

INSTANTIATE_TEST_SUITE_P(TestData, EncipheredFileTest, ::testing::ValuesIn(imgtest::TestDataFiles()),
                         imgtest::FileTestName);
// If the list of test data files is empty, no test is generated, which GoogleTest would otherwise
// report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EncipheredFileTest);

// The files above are enough DICOM files, and enough of their values stay on disk when read
// enciphered with large values deferred, to test loading them later.
TEST_F(VostDcmFileProducerTest, EncipheredTestFilesLeaveEnoughValuesOnDisk)
{
    VQ_REQUIRE_TESTDATA();
    int files = 0;
    int leftOnDisk = 0;
    for (const std::string& relative : imgtest::TestDataFiles()) {
        const fs::path path = vqtest::TestDataDir() / relative;
        DcmFileFormat plain;
        if (plain.loadFile(path.c_str()).bad())
            continue;
        ++files;
        SCOPED_TRACE(relative);
        const std::string ciphered = Write("ciphered.dcm", Encipher(vqtest::ReadFile(path), kKey));
        DcmFileFormat deferred;
        ASSERT_TRUE(ReadThrough(deferred, ciphered, kKey, 16).good());
        leftOnDisk += ValuesOnDisk(deferred);
    }
    // Lower bounds that keep the parameterized test above from passing with hardly any deferred
    // values to load.
    EXPECT_GE(files, 20);
    EXPECT_GT(leftOnDisk, 100) << "too few values were left on disk to test loading them later";
}

TEST_F(VostDcmFileProducerTest, WrongKeyFailsWithAnErrorStatus)
{
    VQ_REQUIRE_TESTDATA();
    // The list holds only files the toolkit can read in plain form, so a failed parse here comes
    // from the key and not from the file.
    for (const Reference& ref : DicomFiles()) {
        SCOPED_TRACE(ref.path);
        const std::string ciphered = Write("ciphered.dcm", Encipher(vqtest::ReadFile(ref.path), kKey));
        DcmFileFormat file;
        EXPECT_TRUE(ReadThrough(file, ciphered, "another key", 4096).bad());
    }
}

}  // namespace
