// Image answers: every object in every variant reads with dcmdump, the lossless ones decode
// to the stored pixels, thumbnails are JPEGs, and image lists answer in their order.

#include "tests/server/Variants.h"
#include "tests/testserver/ServerFixture.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

namespace vqtest {
namespace {

// The result of Decode. ok is set only once the pixels are decoded, so it stays false for a call
// without pixels, even though transferSyntax and sop are filled in by then.
struct Decoded {
    bool ok = false;
    std::string transferSyntax;
    std::string sop;
    std::string pixels;
};

// The transfer syntax and SOP instance of a file, and with `pixels` its pixels decoded.
Decoded Decode(const std::filesystem::path& file, bool pixels = true)
{
    // DCMTK can decode compressed pixel data only after the matching codecs are registered.
    vqserver::RegisterCodecs();
    Decoded d;
    DcmFileFormat format;
    // Values longer than the given limit stay on disk until they are asked for, so a call without
    // pixels does not bring a large image into memory.
    if (format.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, pixels ? DCM_MaxReadLength : 256).bad())
        return d;
    OFString text;
    format.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, text);
    d.transferSyntax = text.c_str();
    format.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, text);
    d.sop = text.c_str();
    if (!pixels)
        return d;
    DcmDataset* ds = format.getDataset();
    // Turns compressed pixel data into plain little-endian bytes, so that two files with different
    // transfer syntaxes can be compared. When there is no decoder for the data, ok stays false.
    if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        return d;
    const Uint8* data = nullptr;
    unsigned long count = 0;
    if (ds->findAndGetUint8Array(DCM_PixelData, data, &count).bad() || data == nullptr)
        return d;
    // The array belongs to the dataset, which goes away with format at the end of this function,
    // so the bytes are copied.
    d.pixels.assign(reinterpret_cast<const char*>(data), count);
    // Colour planes may be re-interleaved by a codec; compare pixel by pixel.
    Uint16 samples = 1, planar = 0, bitsAllocated = 8;
    ds->findAndGetUint16(DCM_SamplesPerPixel, samples);
    ds->findAndGetUint16(DCM_PlanarConfiguration, planar);
    ds->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    // Turns separate colour planes into the pixel by pixel order. Two pixels stored as R0 R1 G0 G1
    // B0 B1 have a plane of 2 bytes, so for i = 0 and c = 1 byte 2 (G0) moves to byte 1, and the
    // result is R0 G0 B0 R1 G1 B1. A pad byte at the end falls outside the loop and becomes zero.
    if (samples == 3 && planar == 1 && bitsAllocated == 8) {
        std::string interleaved(d.pixels.size(), '\0');
        const std::size_t plane = d.pixels.size() / 3;
        for (std::size_t i = 0; i < plane; ++i) {
            for (std::size_t c = 0; c < 3; ++c)
                interleaved[i * 3 + c] = d.pixels[c * plane + i];
        }
        d.pixels = interleaved;
    }
    d.ok = true;
    return d;
}

// Builds a complete framed request for one object in one variant. The type and quality go in as
// given; the tests use "dcm", "lossless", "lossy" and "tinyjpg" as types.
std::string ImageRequest(const vqserver::CatalogueStudy& study, const vqserver::CatalogueObject& o, const char* type,
                         const char* quality)
{
    return Framed(897, "PatientID=" + study.patientID + "\r\nImageSopUID=" + o.sopInstanceUID + "\r\nImageFilename=" +
                           o.objectName + "\r\nImageType=" + type + "\r\nImageQuality=" + quality + "\r\n");
}

class ImagesTest : public ServerTest {};

// Requests five variants of each object in the archive from three threads, compares the answers
// with the stored files, and at the end has dcmdump read all the written variants in one run.
TEST_F(ImagesTest, EveryVariantOfEveryObjectReadsAndLosslessKeepsThePixels)
{
    // The suffix is what the server is expected to add to the object name in ImageFilename; the
    // stored form keeps the bare name.
    struct VariantCase {
        const char* type;
        const char* quality;
        const char* suffix;
    };
    const VariantCase variants[] = {{"dcm", "High", ""},
                                    {"lossless", "High", ".lossless"},
                                    {"lossy", "High", ".lossyHigh"},
                                    {"lossy", "Medium", ".lossyMedium"},
                                    {"lossy", "Low", ".lossyLow"}};
    const std::set<std::string> lossyTransfers = {"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51",
                                                  "1.2.840.10008.1.2.4.81"};
    TempDir temp;
    const std::string cookie = LogOn();
    // The pointers refer into the server's holdings, so the server must stay up until the threads
    // are joined. A flat list lets one counter hand out the work.
    std::vector<std::pair<const vqserver::CatalogueStudy*, const vqserver::CatalogueObject*>> work;
    for (const vqserver::CatalogueStudy& study : server->Holdings().Studies()) {
        for (const vqserver::CatalogueSeries& series : study.series) {
            for (const vqserver::CatalogueObject& o : series.objects)
                work.emplace_back(&study, &o);
        }
    }
    std::atomic<int> transcodedLossless{0};
    std::atomic<int> transcodedLossy{0};
    std::atomic<std::size_t> next{0};
    std::mutex dumpMutex;
    std::vector<std::string> dump = {"dcmdump", "-q"};
    // Three clients at once: the transcoding of different objects runs side by side.
    auto client = [&](int id) {
        // Each fetch of next gives an index to exactly one thread, in the first step as in later
        // ones. A thread stops when its index is past the end.
        for (std::size_t i = next++; i < work.size(); i = next++) {
            const vqserver::CatalogueStudy& study = *work[i].first;
            const vqserver::CatalogueObject& o = *work[i].second;
            // Decoded once per object, then used as the reference for the lossless variant below.
            const Decoded stored = Decode(o.file);
            for (const VariantCase& v : variants) {
                SCOPED_TRACE(o.file.string() + " " + v.type + " " + v.quality);
                const HttpReply reply = Post(*server, ImageRequest(study, o, v.type, v.quality), cookie);
                bool complete = false;
                const std::vector<ReadRecord> records = ReadRecords(reply.body, complete);
                EXPECT_TRUE(complete);
                // front() needs a record, and a fatal assertion would only leave this lambda,
                // ending the thread's remaining work. So the failure is noted and the next variant
                // is tried.
                if (records.size() != 1u) {
                    ADD_FAILURE() << "one record expected";
                    continue;
                }
                EXPECT_EQ(records.front().type, "ImageFile");
                EXPECT_EQ(records.front().Key("PatientID"), study.patientID);
                EXPECT_EQ(records.front().Key("ImageFilename"), o.objectName + v.suffix);
                if (std::string(v.type) == "dcm") {
                    EXPECT_TRUE(records.front().body == ReadFile(o.file)) << "the stored form is the file as it is";
                    continue;
                }
                // Thread, object index and suffix together keep the names apart, for example
                // "0-5.lossyLow.dcm", so no thread overwrites another's file before dcmdump reads
                // it.
                const std::filesystem::path file =
                    temp / (std::to_string(id) + "-" + std::to_string(i) + v.suffix + ".dcm");
                WriteFile(file, records.front().body);
                {
                    // All three threads add to the same argument list.
                    std::lock_guard<std::mutex> lock(dumpMutex);
                    dump.push_back(file.string());
                }
                // Objects of another kind are still checked by dcmdump, but have no pixel, SOP
                // instance or transfer syntax check here.
                if (o.kind != 1)
                    continue;
                const bool lossless = std::string(v.type) == "lossless";
                // Only the lossless variant needs its pixels; for the lossy ones the transfer
                // syntax and SOP instance are enough, so got.ok stays false there.
                const Decoded got = Decode(file, lossless);
                EXPECT_EQ(got.sop, o.sopInstanceUID) << "a variant stays the listed object";
                // When DCMTK cannot decode the stored file there is nothing to compare with, so
                // the pixel check is left out.
                if (lossless && stored.ok) {
                    EXPECT_TRUE(got.ok);
                    EXPECT_TRUE(got.pixels == stored.pixels) << "lossless pixels differ";
                    // Adds 1 or 0. Other transfer syntaxes are accepted for a lossless answer, so
                    // this one is counted, not required.
                    transcodedLossless += got.transferSyntax == "1.2.840.10008.1.2.4.70";
                }
                if (std::string(v.type) == "lossy") {
                    // Transcoded, or as stored when DCMTK's encoders refuse the pixels (signed
                    // data above 12 bits, palette colour).
                    if (lossyTransfers.count(got.transferSyntax) > 0)
                        ++transcodedLossy;
                    else
                        EXPECT_TRUE(records.front().body == ReadFile(o.file));
                }
            }
        }
    };
    std::vector<std::thread> clients;
    for (int id = 0; id < 3; ++id)
        clients.emplace_back(client, id);
    // The threads hold references to locals of this test, and the file list and counters are final
    // only after the last join.
    for (std::thread& t : clients)
        t.join();
    std::string output;
    EXPECT_EQ(RunProgram(dump, &output), 0) << output.substr(0, 2000);
    // The loop accepts lossy answers that are the stored file unchanged, so a server that never
    // transcoded would get through it. These lower limits catch that; the lossy one equals ten
    // objects in three qualities.
    EXPECT_GT(transcodedLossless, 50);
    EXPECT_GE(transcodedLossy, 3 * 10);
}

TEST_F(ImagesTest, LossyVariantsUseJpegUpToTwelveBitsAndJpegLsAbove)
{
    // The test data has no unsigned image above 12 bits (DCMTK's JPEG-LS encoder takes no
    // signed pixels): a copy of the small MR image marked unsigned stands in for one.
    TempDir folder;
    {
        DcmFileFormat format;
        ASSERT_TRUE(format.loadFile((TestDataDir() / "MR_small.dcm").c_str()).good());
        // Pixel representation 0 means unsigned. Only this attribute and the SOP instance change;
        // the pixel values themselves are not rewritten.
        format.getDataset()->putAndInsertUint16(DCM_PixelRepresentation, 0);
        format.getDataset()->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.77.1");
        ASSERT_TRUE(format.saveFile((folder / "unsigned16.dcm").c_str(), EXS_LittleEndianExplicit).good());
        ASSERT_TRUE(std::filesystem::copy_file(TestDataDir() / "vlut_04.dcm", folder / "eight.dcm"));
    }
    vqserver::ServerOptions options;
    options.dataFolder = folder.path();
    vqserver::ArchiveTestServer local(options);
    local.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(local.Start());
    TempDir temp;
    // Requests a lossy variant of the named file and returns its transfer syntax, and its bytes if
    // asked. It looks only at the first object of each study's first series, so each file in this
    // folder must end up in a study of its own.
    auto transferOf = [&](const std::string& file, const char* quality, std::string* bytes = nullptr) {
        for (const vqserver::CatalogueStudy& s : local.Holdings().Studies()) {
            const vqserver::CatalogueObject& o = s.series.front().objects.front();
            if (o.file.filename() != file)
                continue;
            const std::vector<ReadRecord> records = Records(Post(local, ImageRequest(s, o, "lossy", quality)));
            // at() throws when the answer holds no record, so an empty answer fails the test and
            // is not read out of bounds.
            WriteFile(temp / "v.dcm", records.at(0).body);
            if (bytes != nullptr)
                *bytes = records.at(0).body;
            return Decode(temp / "v.dcm", false).transferSyntax;
        }
        // Matches no expected transfer syntax, so a file missing from the holdings shows up by
        // this text in the failure message.
        return std::string("not found");
    };
    EXPECT_EQ(transferOf("eight.dcm", "High"), "1.2.840.10008.1.2.4.50");
    EXPECT_EQ(transferOf("unsigned16.dcm", "Low"), "1.2.840.10008.1.2.4.81");
    EXPECT_EQ(transferOf("unsigned16.dcm", "High"), "1.2.840.10008.1.2.4.81");
    // Each quality is made once: a second request gets the same bytes; qualities differ.
    std::string first, again, low;
    transferOf("eight.dcm", "Medium", &first);
    transferOf("eight.dcm", "Medium", &again);
    transferOf("eight.dcm", "Low", &low);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, low);
}

TEST_F(ImagesTest, ThumbnailsAreJpegs)
{
    const std::string cookie = LogOn();
    for (const vqserver::CatalogueStudy& study : server->Holdings().Studies()) {
        for (const vqserver::CatalogueSeries& series : study.series) {
            // One object per series is enough here; a series whose first object is of another kind
            // is skipped as a whole.
            const vqserver::CatalogueObject& o = series.objects.front();
            if (o.kind != 1)
                continue;
            SCOPED_TRACE(o.file.string());
            const std::vector<ReadRecord> records =
                Records(Post(*server, ImageRequest(study, o, "tinyjpg", "High"), cookie));
            ASSERT_EQ(records.size(), 1u);
            const std::string& jpeg = records.front().body;
            // Must come before the marker checks: taking the last two bytes of an empty body would
            // make the start position wrap around.
            ASSERT_GT(jpeg.size(), 100u);
            // A JPEG opens with the start marker FF D8, followed by the FF of the next marker, and
            // closes with the end marker FF D9.
            EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
            EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
            const std::string name = records.front().Key("ImageFilename");
            EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
        }
    }
}

TEST_F(ImagesTest, ImageListsAnswerOneRecordPerObjectInTheirOrder)
{
    const vqserver::CatalogueStudy& study = StudyWith(2);
    std::vector<const vqserver::CatalogueObject*> chosen;
    for (const vqserver::CatalogueSeries& series : study.series) {
        for (const vqserver::CatalogueObject& o : series.objects) {
            if (o.kind == 1 && chosen.size() < 5)
                chosen.push_back(&o);
        }
    }
    ASSERT_EQ(chosen.size(), 5u);
    // Reversed so that a server answering in its own catalogue order, not in the order of the
    // list, would fail.
    std::reverse(chosen.begin(), chosen.end());
    std::string list;
    // Entries have the form SOP instance, equals sign, object name, with a tab between entries but
    // none before the first.
    for (const vqserver::CatalogueObject* o : chosen)
        list += (list.empty() ? "" : "\t") + o->sopInstanceUID + "=" + o->objectName;
    const std::string options =
        "PatientID=" + study.patientID + "\r\nImageType=lossless\r\nImageQuality=High\r\nImageList=" + list;
    // The same options go once framed in a POST body and once in a GET query, and both must give
    // the same records.
    for (const bool get : {false, true}) {
        SCOPED_TRACE(get ? "GET" : "POST");
        std::string escaped;
        // Inside the query these characters must be escaped to stay part of the Options value:
        // "ImageType=lossless\r\n" becomes "ImageType%3Dlossless%0D%0A".
        for (const char c : options)
            escaped += c == '='    ? std::string("%3D")
                       : c == '\r' ? std::string("%0D")
                       : c == '\n' ? std::string("%0A")
                       : c == '\t' ? std::string("%09")
                                   : std::string(1, c);
        const HttpReply reply =
            get ? Get(*server, "?Command=897&Options=" + escaped) : Post(*server, Framed(897, options));
        bool complete = false;
        // A GET answer is a page around the payload, so the wrapping comes off before the records
        // are cut.
        const std::vector<ReadRecord> records = ReadRecords(get ? StripPre(reply.body) : reply.body, complete);
        EXPECT_TRUE(complete);
        ASSERT_EQ(records.size(), chosen.size());
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            // For "a.dcm.lossless" the first ".dcm" is at 1, and 1 + 4 bytes give back "a.dcm".
            const std::string name = records[i].Key("ImageFilename");
            // The client keys each record by the name up to its first ".dcm".
            EXPECT_EQ(name.substr(0, name.find(".dcm") + 4), chosen[i]->objectName);
            EXPECT_EQ(name, chosen[i]->objectName + ".lossless");
        }
    }
}

TEST_F(ImagesTest, ObjectNamesNeverReachTheFileSystem)
{
    const vqserver::CatalogueStudy& study = server->Holdings().Studies().front();
    const vqserver::CatalogueObject& o = study.series.front().objects.front();
    // Relative and absolute paths, a real object name with a path added, and a plain file name.
    // The patient and SOP instance stay valid, so the name is the only part of the request that
    // does not fit, and each must be answered with an Error record.
    for (const std::string& name :
         std::vector<std::string>{"../../etc/passwd", "/etc/passwd", o.objectName + "/../x.dcm", "SOURCES.md"}) {
        const std::vector<ReadRecord> records = Records(
            Post(*server, Framed(897, "PatientID=" + study.patientID + "\r\nImageSopUID=" + o.sopInstanceUID +
                                          "\r\nImageFilename=" + name + "\r\nImageType=dcm\r\nImageQuality=High\r\n")));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().type, "Error") << name;
    }
}

}  // namespace
// The demo's archive: the small files and, beside them, the real-sized ones (a CT slice whose
// two forms share one SOP instance, a radiograph, an enhanced CT and an ultrasound).
class DemoHoldingsTest : public ServerTest {
protected:
    // Adds the second folder to the defaults, so the holdings contain the small files as well.
    vqserver::ServerOptions Options() override
    {
        vqserver::ServerOptions options;
        options.moreDataFolders = {TestDataMoreDir()};
        return options;
    }
};

TEST_F(DemoHoldingsTest, TheDemoServesTheRealSizedFilesBesideTheSmallOnes)
{
    // The small archive alone is the baseline, so the counts below stay right when small files are
    // added or removed.
    const std::shared_ptr<const vqserver::Catalogue> small = vqserver::SharedCatalogue(vqserver::DefaultDataFolder());
    const vqserver::Catalogue& holdings = server->Holdings();
    // The second folder brings five files: four become objects, each in a new study, and the fifth
    // is skipped because it repeats an SOP instance.
    EXPECT_EQ(holdings.ObjectCount(), small->ObjectCount() + 4);
    EXPECT_EQ(holdings.Studies().size(), small->Studies().size() + 4);
    EXPECT_EQ(holdings.Skipped().size(), small->Skipped().size() + 1) << "the CT slice's second form";
    const vqserver::CatalogueObject* radiograph =
        holdings.FindObjectBySop("1.3.6.1.4.1.5962.1.1.9.1.3.20040826185059.5457");
    ASSERT_NE(radiograph, nullptr);
    const vqserver::CatalogueStudy* study = holdings.FindStudy("1.3.6.1.4.1.5962.1.2.9.20040826185059.5457");
    ASSERT_NE(study, nullptr);
    const HttpReply reply = Post(*server, ImageRequest(*study, *radiograph, "dcm", "High"), LogOn());
    bool complete = false;
    const std::vector<ReadRecord> records = ReadRecords(reply.body, complete);
    EXPECT_TRUE(complete);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records.front().body == ReadFile(radiograph->file));
    // A lower limit on the size shows that a real-sized file came through whole, not one of the
    // small ones.
    EXPECT_GT(records.front().body.size(), 600000u);
}

}  // namespace vqtest
