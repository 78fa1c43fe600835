// Reading a DICOMDIR of 20 000 image records (2 000 series), made once with the toolkit's
// DICOMDIR classes in a temporary folder. The reader loads the file twice (once as a file,
// once as the toolkit's DICOMDIR) and then walks the tree, so its measure is those two loads:
// BM_ToolkitTwoLoads is them alone and BM_ReaderToToolkitRatio the ratio of the two, timed
// in turn in one loop. The medium holds no image files, so the completion pass ends at the
// first series.

#include "cache/DicomDirReader.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdicdir.h"
#include "dcmtk/dcmdata/dcdirrec.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kPatients = 50;
constexpr int kStudies = 4;
constexpr int kSeries = 10;
constexpr int kImages = 10;

DcmDirectoryRecord* AddRecord(DcmDirectoryRecord& parent, E_DirRecType type)
{
    auto* record = new DcmDirectoryRecord(type, nullptr, OFFilename());
    parent.insertSub(record);
    return record;
}

void Put(DcmDirectoryRecord* record, const DcmTagKey& tag, const std::string& value)
{
    record->putAndInsertString(tag, value.c_str());
}

class Medium {
public:
    Medium()
    {
        char name[] = "/tmp/bench_dicomdir_XXXXXX";
        if (mkdtemp(name) == nullptr)
            abort();
        folder_ = name;
        DcmDicomDir dir((folder_ + "/DICOMDIR").c_str(), "BENCH");
        const std::string root = "1.2.826.0.1.3680043.2.1143.";
        for (int p = 0; p < kPatients; ++p) {
            DcmDirectoryRecord* patient = AddRecord(dir.getRootRecord(), ERT_Patient);
            Put(patient, DCM_PatientName, "Bench^Patient^" + std::to_string(p));
            Put(patient, DCM_PatientID, "BP" + std::to_string(100000 + p));
            Put(patient, DCM_PatientBirthDate, "19600101");
            Put(patient, DCM_PatientSex, "O");
            for (int s = 0; s < kStudies; ++s) {
                const std::string study = root + std::to_string(p) + "." + std::to_string(s);
                DcmDirectoryRecord* studyRecord = AddRecord(*patient, ERT_Study);
                Put(studyRecord, DCM_StudyInstanceUID, study);
                Put(studyRecord, DCM_StudyDate, "20240229");
                Put(studyRecord, DCM_StudyTime, "101500");
                Put(studyRecord, DCM_AccessionNumber, "ACC" + std::to_string(p * kStudies + s));
                Put(studyRecord, DCM_StudyDescription, "CT CHEST WITH CONTRAST");
                for (int r = 0; r < kSeries; ++r) {
                    const std::string series = study + "." + std::to_string(r);
                    DcmDirectoryRecord* seriesRecord = AddRecord(*studyRecord, ERT_Series);
                    Put(seriesRecord, DCM_SeriesInstanceUID, series);
                    Put(seriesRecord, DCM_Modality, "CT");
                    Put(seriesRecord, DCM_SeriesNumber, std::to_string(r + 1));
                    for (int i = 0; i < kImages; ++i) {
                        DcmDirectoryRecord* image = AddRecord(*seriesRecord, ERT_Image);
                        char fileID[64];
                        std::snprintf(fileID, sizeof fileID, "P%05d\\S%02d\\R%02d\\I%03d", p, s, r, i);
                        Put(image, DCM_ReferencedFileID, fileID);
                        Put(image, DCM_ReferencedSOPClassUIDInFile, UID_CTImageStorage);
                        Put(image, DCM_ReferencedSOPInstanceUIDInFile, series + "." + std::to_string(i));
                        Put(image, DCM_ReferencedTransferSyntaxUIDInFile, UID_LittleEndianExplicitTransferSyntax);
                        Put(image, DCM_InstanceNumber, std::to_string(i + 1));
                    }
                }
            }
        }
        if (dir.write(EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_withoutGL).bad())
            abort();
    }
    ~Medium() { std::filesystem::remove_all(folder_); }
    const std::string& Folder() const { return folder_; }
    std::string File() const { return folder_ + "/DICOMDIR"; }

private:
    std::string folder_;
};

const Medium& TheMedium()
{
    static const Medium medium;
    return medium;
}

void ReadWithReader(const Medium& medium)
{
    DicomDirReader reader(medium.Folder(), "DICOMDIR");
    if (!reader.IsRead() || reader.GetRecordCount() != kPatients)
        abort();
    reader.Clear();
}

void LoadWithToolkit(const Medium& medium)
{
    DcmFileFormat file;
    if (file.loadFile(medium.File().c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad())
        abort();
    DcmDicomDir dir(medium.File().c_str());
    benchmark::DoNotOptimize(dir.getRootRecord().cardSub());
}

void BM_DicomDirReader(benchmark::State& state)
{
    const Medium& medium = TheMedium();
    for (auto _ : state)
        ReadWithReader(medium);
    state.SetItemsProcessed(state.iterations() * kPatients * kStudies * kSeries * kImages);
}
BENCHMARK(BM_DicomDirReader)->Unit(benchmark::kMillisecond);

void BM_ToolkitTwoLoads(benchmark::State& state)
{
    const Medium& medium = TheMedium();
    for (auto _ : state)
        LoadWithToolkit(medium);
    state.SetItemsProcessed(state.iterations() * kPatients * kStudies * kSeries * kImages);
}
BENCHMARK(BM_ToolkitTwoLoads)->Unit(benchmark::kMillisecond);

// This thread's processor time in seconds: on a shared machine it varies less than the wall clock.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The reader's processor time over that of the toolkit's two loads, both timed in each iteration.
void BM_ReaderToToolkitRatio(benchmark::State& state)
{
    const Medium& medium = TheMedium();
    double reader = 0;
    double toolkit = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        ReadWithReader(medium);
        const double t1 = ThreadSeconds();
        LoadWithToolkit(medium);
        const double t2 = ThreadSeconds();
        reader += t1 - t0;
        toolkit += t2 - t1;
    }
    state.counters["ratio"] = reader / toolkit;
}
BENCHMARK(BM_ReaderToToolkitRatio)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
