/*
 * Runs dcmdump and opj_decompress as independent oracles and brings their output into forms that
 * tests can compare with the program's own decoding. Run starts a tool and sends its output to a
 * file, which the callers read back as text, pixel bytes or planes. Dumps of the test-data folder
 * are made in one run and kept for the life of the process, while other files are dumped one by
 * one. Further helpers list the test files, write synthetic or enciphered ones, and open and
 * decode images through AImage, for which the decoders and the memory budget must exist first.
 */
#include "tests/imaging/ImagingTestTools.h"

#include "foundation/BlowfishCipher.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/common/TestSupport.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace imgtest {

// The first element is the program, the rest its arguments. An empty output path discards what the
// tool prints; an empty list gives -1, like a tool that could not be started.
int Run(const std::vector<std::string>& argv, const fs::path& output)
{
    if (argv.empty())
        return -1;
    return vqtest::RunToolToFile(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()),
                                 output.empty() ? fs::path("/dev/null") : output);
}

// Looks through the folders of PATH in order. Empty entries are skipped, and an unset PATH counts
// as no folders.
bool HaveTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((fs::path(folder) / name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Reads binary grey (P5) and colour (P6) images. Two-byte samples end up in host order, so the
// data can be compared as 16-bit values. Another magic or too few pixel bytes gives false; bytes
// after the pixels are ignored. A header field that is not a number makes stoi throw.
bool ReadPnm(const fs::path& path, Pnm& image)
{
    const std::vector<std::uint8_t> bytes = vqtest::ReadBytes(path);
    std::size_t pos = 0;
    // Returns the next header word and consumes just one whitespace character after it. That
    // matters after maxval: the pixels start right behind that character, and a first pixel of 10
    // or 32 must not be skipped as space.
    auto token = [&]() {
        std::string text;
        while (pos < bytes.size()) {
            const char c = static_cast<char>(bytes[pos]);
            if (c == '#') {
                // Stops on the newline itself, which the next turn takes as whitespace, so a
                // comment can also end a word.
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos;
                if (!text.empty())
                    return text;
            } else {
                text += c;
                ++pos;
            }
        }
        return text;
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6")
        return false;
    image.channels = magic == "P5" ? 1 : 3;
    image.width = std::stoi(token());
    image.height = std::stoi(token());
    image.maxval = std::stoi(token());
    const std::size_t sampleBytes = image.maxval > 255 ? 2 : 1;
    // The first factor is widened so that the whole product is computed in size_t.
    const std::size_t size = static_cast<std::size_t>(image.width) * image.height * image.channels * sampleBytes;
    if (bytes.size() < pos + size)
        return false;
    image.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                      bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    // The format stores the high byte first: bytes 1 and 2 mean 258. The value is composed first
    // and then copied back, which works on hosts of either byte order.
    if (sampleBytes == 2)
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            const std::uint16_t value = static_cast<std::uint16_t>(image.data[i] << 8 | image.data[i + 1]);
            std::memcpy(&image.data[i], &value, 2);
        }
    return true;
}

namespace {

// Shared by both ways of dumping, so a file reads the same whichever is used: UIDs stay numbers
// and long values are printed in full.
const std::vector<std::string> kDumpOptions = {"-q", "-Un", "+L"};

// The tool's output for one file, run on its own.
bool DumpAlone(const fs::path& file, std::string& text)
{
    // The process id keeps test programs running at the same time from writing to one file.
    const fs::path out = fs::temp_directory_path() / ("vq_dump_" + std::to_string(getpid()) + ".txt");
    std::vector<std::string> argv = {"dcmdump"};
    argv.insert(argv.end(), kDumpOptions.begin(), kDumpOptions.end());
    argv.push_back(file.string());
    const int status = Run(argv, out);
    text = vqtest::ReadFile(out);
    fs::remove(out);
    return status == 0;
}

// Every file of the test-data folder dumped by one run: path (as the tool was given it) to
// its part. Empty when the run failed.
std::map<std::string, std::string> DumpTestData()
{
    std::map<std::string, std::string> parts;
    std::vector<std::string> files;
    for (const std::string& relative : TestDataFiles()) {
        const std::string extension = fs::path(relative).extension().string();
        // One failed run throws away every part, so files of these kinds are kept off the command
        // line.
        if (extension != ".md" && extension != ".png" && extension != ".xml")
            files.push_back((vqtest::TestDataDir() / relative).string());
    }
    const fs::path out = fs::temp_directory_path() / ("vq_dumps_" + std::to_string(getpid()) + ".txt");
    std::vector<std::string> argv = {"dcmdump", "+F"};
    argv.insert(argv.end(), kDumpOptions.begin(), kDumpOptions.end());
    argv.insert(argv.end(), files.begin(), files.end());
    const int status = Run(argv, out);
    const std::string text = vqtest::ReadFile(out);
    fs::remove(out);
    if (status != 0)
        return parts;
    // "# dcmdump (k/n): path" heads each part; a blank line parts it from the next head.
    for (std::size_t k = 0; k < files.size(); ++k) {
        // The expected head is built in full, with the number counted from 1 and the path as
        // passed, so a part cannot be given to the wrong file.
        const std::string head =
            "# dcmdump (" + std::to_string(k + 1) + "/" + std::to_string(files.size()) + "): " + files[k] + "\n";
        const std::size_t start = text.find(head);
        // A match in the middle of a line is not a head. An empty map is returned rather than a
        // doubtful one, and DumpText then dumps each file alone.
        if (start == std::string::npos || (start != 0 && text[start - 1] != '\n'))
            return {};
        const std::size_t body = start + head.size();
        std::size_t end = text.size();
        if (k + 1 < files.size()) {
            // The match begins at the newline of the blank line, so the character before it must
            // be the newline ending the part. The part keeps that newline and loses the blank
            // line. The last file has no next head and runs to the end of the text.
            end = text.find("\n# dcmdump (" + std::to_string(k + 2) + "/", body);
            if (end == std::string::npos || end == body || text[end - 1] != '\n')
                return {};
        }
        // Normalised paths let the lookup in DumpText succeed for another spelling: a/../b and b
        // are the same key.
        parts.emplace(fs::path(files[k]).lexically_normal().string(), text.substr(body, end - body));
    }
    return parts;
}

}  // namespace

bool DumpText(const fs::path& file, std::string& text)
{
    // Filled on the first call and kept, so the many tests that ask for dumps pay for one run. A
    // test-data file changed afterwards would still give its old text.
    static const std::map<std::string, std::string> testData = DumpTestData();
    const auto found = testData.find(file.lexically_normal().string());
    if (found == testData.end())
        return DumpAlone(file, text);
    text = found->second;
    return true;
}

// Maps each tag, written as "(gggg,eeee)", to its value without brackets and padding. With
// `within` empty only top-level lines count; otherwise it is the beginning of the line of a
// top-level sequence, and the attributes inside that sequence are returned.
std::map<std::string, std::string> DumpAttributes(const fs::path& file, const std::string& within)
{
    std::map<std::string, std::string> values;
    std::string text;
    DumpText(file, text);
    std::istringstream in(text);
    std::string line;
    bool inside = within.empty();
    while (std::getline(in, line)) {
        if (!within.empty()) {
            // Lines at column 0 are top-level. Those starting with "(fffe," are item and sequence
            // delimiters and do not end the sequence.
            if (line.rfind(within, 0) == 0)
                inside = true;
            else if (inside && !line.empty() && line[0] == '(' && line.rfind("(fffe,", 0) != 0)
                break;  // the next top-level attribute: the sequence has ended
            if (!inside || line.rfind(within, 0) == 0)
                continue;
            // Without its indent a nested line has the same fixed columns as a top-level one.
            line.erase(0, line.find_first_not_of(' '));
        }
        // "(gggg,eeee) VR value   # length, VM Name" at the start of a line (nested lines are indented).
        if (line.size() < 16 || line[0] != '(' || line[10] != ')' || line[11] != ' ' || line[14] != ' ')
            continue;
        // The last " #" is taken because the value may contain one too. In "(0028,0010) US 512   #
        // 2, 1 Rows" the value starts at column 15; a mark before that column would make the
        // length below wrap around.
        const std::size_t hash = line.rfind(" #");
        if (hash == std::string::npos || hash < 15)
            continue;
        std::string value = line.substr(15, hash - 15);
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        if (value == "(no value available)")
            value.clear();
        else if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
            value = value.substr(1, value.size() - 2);
        values.emplace(line.substr(0, 11), value);  // the first (top-level) occurrence wins
    }
    return values;
}

// Returns the raw bytes of the highest-numbered item dumped for the file. The folder should hold
// no earlier dump of a file with the same name, as a leftover with a higher number would be taken
// instead.
std::vector<std::uint8_t> DumpPixelData(const fs::path& nativeFile, const fs::path& folder)
{
    fs::create_directories(folder);
    Run({"dcmdump", "-q", "+W", folder.string(), nativeFile.string()});
    // Pixel Data of icon images comes first; the image's own is the last one written.
    fs::path last;
    int lastIndex = -1;
    const std::string prefix = nativeFile.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".raw")
            continue;
        // atoi stops at the dot, so "10.raw" gives 10. Comparing numbers puts 10 after 9, which
        // comparing names would not, and the order in which the folder is listed does not matter.
        const int index = std::atoi(name.substr(prefix.size()).c_str());
        if (index > lastIndex) {
            lastIndex = index;
            last = entry.path();
        }
    }
    return last.empty() ? std::vector<std::uint8_t>() : vqtest::ReadBytes(last);
}

// Builds a small uncompressed file from the given attributes. Without pixels it fills in a byte
// ramp, so that neighbouring samples differ and a shifted or swapped read shows.
void WriteSyntheticImage(const fs::path& file, const SyntheticImage& image)
{
    DcmFileFormat format;
    DcmDataset& data = *format.getDataset();
    data.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    data.putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.777.1.1");
    data.putAndInsertString(DCM_Modality, "OT");
    data.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(image.rows));
    data.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(image.columns));
    data.putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(image.bitsAllocated));
    data.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(image.bitsStored));
    data.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(image.highBit));
    data.putAndInsertUint16(DCM_PixelRepresentation, static_cast<Uint16>(image.pixelRepresentation));
    data.putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(image.samplesPerPixel));
    data.putAndInsertString(DCM_PhotometricInterpretation, image.photometric.c_str());
    if (image.samplesPerPixel > 1)
        data.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    std::vector<std::uint8_t> pixels = image.pixels;
    if (pixels.empty()) {
        // Bits are rounded up to whole bytes, so 12 allocated bits take 2. The ramp starts again
        // at 0 after 255.
        pixels.resize(static_cast<std::size_t>(image.rows) * image.columns * image.samplesPerPixel *
                      ((image.bitsAllocated + 7) / 8));
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i);
    }
    // Above 8 bits the element takes 16-bit words, so the count is half the number of bytes.
    if (image.bitsAllocated > 8)
        data.putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(pixels.data()),
                                     static_cast<unsigned long>(pixels.size() / 2));
    else
        data.putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    // Runs last, so a test can add attributes or replace those set above.
    if (image.extra)
        image.extra(data);
    format.saveFile(file.c_str(), EXS_LittleEndianExplicit);
}

// The casts keep the low 16 bits, as the descriptor stores them: a first mapped value of -1000
// becomes 64536, and 65536 entries become 0, which is how DICOM writes that count.
void PutTableDescriptor(DcmItem& item, const DcmTagKey& tag, int entries, int firstMapped, int bits)
{
    const Uint16 values[3] = {static_cast<Uint16>(entries), static_cast<Uint16>(firstMapped),
                              static_cast<Uint16>(bits)};
    item.putAndInsertUint16Array(tag, values, 3);
}

// Lists the files relative to the test-data folder, or none when that folder is absent. They are
// sorted because directory iteration has no fixed order, and the names serve as test parameters.
std::vector<std::string> TestDataFiles()
{
    std::vector<std::string> files;
    if (!vqtest::HaveTestData())
        return files;
    const fs::path root = vqtest::TestDataDir();
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), root).string());
    // The real-sized files, named relative to the first folder too, so that every check reaches
    // them as TestDataDir() / name.
    std::error_code ec;
    // The second folder is optional: with the error code a missing one is passed over instead of
    // throwing.
    const fs::path more = vqtest::TestDataMoreDir();
    if (fs::is_directory(more, ec))
        for (const auto& entry : fs::recursive_directory_iterator(more))
            if (entry.is_regular_file())
                files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Keeps the .dcm files and everything under dicomdir/, which may lack the extension, less the
// entries excluded by name below. rfind with position 0 is a test for a prefix.
std::vector<std::string> ImageFiles()
{
    std::vector<std::string> files;
    for (const std::string& relative : TestDataFiles()) {
        const fs::path path(relative);
        const std::string name = path.filename().string();
        const bool dicom = path.extension() == ".dcm" || relative.rfind("dicomdir/", 0) == 0;
        if (dicom && name != "DICOMDIR" && name != "test-SR.dcm" && name != "prLUTs.dcm" &&
            relative.rfind("kos-pet/kos/", 0) != 0)
            files.push_back(relative);
    }
    return files;
}

// Names the uncompressed file to compare with, in the same folder, or returns an empty string when
// there is none.
std::string UncompressedTwin(const std::string& relative)
{
    // The CT slice's JPEG 2000 stream says 14 bits signed; its dataset says 16 stored, unsigned.
    const fs::path path(relative);
    if (path.filename() == "693_J2KR.dcm")
        return (path.parent_path() / "693_UNCR.dcm").string();
    return {};
}

// gtest accepts only letters, digits and underscores in these names, and they must be unique.
// "../more/a-1.dcm" becomes "more_a_1_dcm", so two paths differing only in punctuation would
// clash.
std::string FileTestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    while (name.rfind("../", 0) == 0)
        name.erase(0, 3);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
    return name;
}

void WriteEnciphered(const fs::path& from, const fs::path& to, const std::string& key)
{
    std::string bytes = vqtest::ReadFile(from);
    BlowfishCipher cipher;
    cipher.SetKey(key);
    // Blowfish works on blocks of 8 bytes, so only whole blocks are enciphered: of 20 bytes the
    // first 16 change and the last 4 are written as they were.
    cipher.Encrypt(bytes.data(), bytes.size() / 8 * 8);
    vqtest::WriteFile(to, bytes);
}

void RegisterDecoders()
{
    ImageDecoders::Register();
    // Other suites of this program create and destroy the budget; the images need one.
    if (CMemoryManager::GetInstance() == nullptr)
        CMemoryManager::Create(CMemoryManager::kDefaultPercent);
}

// Registers the decoders, then loads the file's attributes. A first failure leads to a second try
// with a UID supplied; null means both failed.
std::unique_ptr<AImage> OpenImage(const fs::path& file)
{
    RegisterDecoders();
    auto image = std::make_unique<AImage>();
    image->fullLocalPath = file.string();
    image->fileName = file.filename().string();
    image->objectKind = kObjectImage;
    if (image->LoadImageMetaInfo(true))
        return image;
    // A file without SOPInstanceUID loads with the UID the series list gives.
    image->ImageSopUID = kSeriesListUID;
    if (!image->LoadImageMetaInfo(true))
        return nullptr;
    return image;
}

// Decodes one frame and copies its pixels, so the result outlives the image's buffers. On failure
// `out` is left as it was.
bool DecodeFrame(AImage& image, int frame, std::vector<std::uint8_t>& out)
{
    // The old buffers go first, so what is copied below cannot be left over from another frame.
    image.FreePixelBuffers();
    image.currentFrame = frame;
    if (!AImageTestAccess::Decode(image))
        return false;
    out.assign(image.GetPixels(), image.GetPixels() + image.GetPixelBufferSize());
    return true;
}

// The code stream of the first frame (all fragments after the offset table), and whether it
// carries a JP2 file header.
static bool ExtractCodeStream(const fs::path& file, std::vector<std::uint8_t>& stream)
{
    DcmFileFormat format;
    if (format.loadFile(file.c_str()).bad())
        return false;
    DcmElement* element = nullptr;
    if (format.getDataset()->findAndGetElement(DCM_PixelData, element).bad())
        return false;
    DcmPixelSequence* sequence = nullptr;
    // The syntax the file was read in selects the stored representation. A file with uncompressed
    // pixels has no sequence and gives false.
    E_TransferSyntax xfer = format.getDataset()->getOriginalXfer();
    if (static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() ||
        sequence == nullptr)
        return false;
    stream.clear();
    // Item 0 is the offset table, not image data, so the fragments start at 1.
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* data = nullptr;
        if (sequence->getItem(item, i).bad() || item->getUint8Array(data).bad())
            return false;
        stream.insert(stream.end(), data, data + item->getLength());
    }
    return !stream.empty();
}

// OpenJPEG's decode of a JPEG 2000 file as interleaved samples of 1 or 2 bytes (host order).
bool OpenJpegDecode(const fs::path& file, const fs::path& folder, int components, int bytesPerSample,
                    std::vector<std::uint8_t>& out)
{
    std::vector<std::uint8_t> stream;
    if (!ExtractCodeStream(file, stream))
        return false;
    // A JP2 file opens with a 4-byte box length followed by the type "jP"; a bare code stream does
    // not. The suffix of the input file follows from this, so name and content agree.
    const bool jp2 = stream.size() > 8 && stream[4] == 'j' && stream[5] == 'P';
    const fs::path input = folder / (jp2 ? "stream.jp2" : "stream.j2k");
    // The rawl suffix asks for raw little-endian samples, one whole component plane after another.
    const fs::path output = folder / "decoded.rawl";
    vqtest::WriteFile(input, std::string(stream.begin(), stream.end()));
    if (imgtest::Run({"opj_decompress", "-quiet", "-i", input.string(), "-o", output.string()}) != 0)
        return false;
    const std::vector<std::uint8_t> planes = vqtest::ReadBytes(output);
    const std::size_t plane = planes.size() / static_cast<std::size_t>(components);
    out.resize(planes.size());
    const std::size_t samples = plane / static_cast<std::size_t>(bytesPerSample);
    // Turns planes into interleaved samples. With 3 components of 1 byte and planes of 100 bytes,
    // sample 2 of component 1 moves from offset 102 to offset 7.
    for (std::size_t s = 0; s < samples; ++s)
        for (int c = 0; c < components; ++c)
            std::memcpy(&out[(s * components + static_cast<std::size_t>(c)) * bytesPerSample],
                        &planes[static_cast<std::size_t>(c) * plane + s * bytesPerSample],
                        static_cast<std::size_t>(bytesPerSample));
    return true;
}

}  // namespace imgtest
