/*
 * Puts a cached series on an export medium and takes one off again, keeping image files and
 * DICOMDIR in step through the order of the work. A copy first saves the images, then adds them to
 * a temporary DICOMDIR, and only then renames that over the old one; reports and orders follow
 * last. A removal goes the other way: the records leave the DICOMDIR first and the files are
 * deleted after the rename. Both share the one temporary name in the export folder, so two runs on
 * the same folder must not overlap.
 */
#include "cache/DicomDirWriter.h"

#include "cache/MediumPath.h"
#include "foundation/EncipheredFile.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"
#include "model/UtilitiesStudies.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcddirif.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdicdir.h"
#include "dcmtk/dcmdata/dcdirrec.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDicomDirName = "DICOMDIR";
constexpr const char* kDicomDirTemp = "DICOMDIR.NEW";

// Eight upper-case characters at most: "P" and 7 hex digits of the patient ID's FNV-1a digest,
// the same folder for every series of the patient.
std::string PatientComponent(const std::string& patientId)
{
    // The mask keeps 28 bits, which always fit the 7 digits. An empty ID leaves the start value
    // 0x811C9DC5 and gives "P11C9DC5". Two IDs with the same digest would share a folder without
    // mixing files, since each copied series gets a new subfolder.
    std::uint32_t hash = 2166136261u;
    for (const char c : patientId) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return StrFormat("P%07X", hash & 0x0FFFFFFFu);
}

// The first free "<letter><7 digits>" name in the folder.
std::string FreeComponent(const fs::path& folder, char letter)
{
    std::error_code error;
    for (int n = 1; n < 10000000; ++n) {
        const std::string name = StrFormat("%c%07d", letter, n);
        // symlink_status does not follow links, so a dangling link also counts as a taken name.
        // Gaps are filled: with S0000001 and S0000003 present the result is S0000002.
        if (!fs::exists(fs::symlink_status(folder / name, error)))
            return name;
    }
    // All 9999999 names are taken; callers must treat the empty name as a failure.
    return {};
}

// The object of a cached file, read whole: clear, or deciphered with the key when the cache
// keeps it enciphered. Null when it is no DICOM file either way.
std::unique_ptr<DcmFileFormat> LoadCachedObject(const std::string& path, const std::string& key)
{
    auto file = std::make_unique<DcmFileFormat>();
    // The toolkit may leave large values in the file until they are needed. Loading them all now
    // makes the object independent of its file, which matters below, where that file is deleted.
    if (file->loadFile(path.c_str()).good() && file->loadAllDataIntoMemory().good())
        return file;
    if (key.empty())
        return nullptr;
    std::string clearPath;
    platform::UniqueFd fd = CUtilities::CreatePrivateTempFile("~vx", ".dcm", clearPath);
    if (!fd)
        return nullptr;
    // Only the path is needed from here on, as DecryptFile and loadFile both work by name.
    fd.Reset();
    std::unique_ptr<DcmFileFormat> result;
    if (CUtilities::DecryptFile(path, clearPath, key)) {
        file = std::make_unique<DcmFileFormat>();
        if (file->loadFile(clearPath.c_str()).good() && file->loadAllDataIntoMemory().good())
            result = std::move(file);
    }
    // Reached whether or not the deciphering worked, so the clear copy does not outlast this call.
    std::remove(clearPath.c_str());
    return result;
}

// Syntaxes outside these four, deflated Explicit VR among them, count as compressed and are kept
// as they are on the medium.
bool IsUncompressed(E_TransferSyntax xfer)
{
    return xfer == EXS_LittleEndianImplicit || xfer == EXS_LittleEndianExplicit || xfer == EXS_BigEndianExplicit ||
           xfer == EXS_BigEndianImplicit;
}

// Ignores a missing file and any error, so that cleaning up cannot replace the failure being
// reported.
void RemoveQuietly(const fs::path& path)
{
    std::error_code error;
    fs::remove(path, error);
}

// Removes the folder and, while they are empty, its parents below the root.
void PruneEmptyFolders(fs::path folder, const fs::path& root)
{
    std::error_code error;
    // The length test ends the climb even if the folder does not lie below the root. A folder that
    // still holds something, or cannot be read, ends it too, so other series of the patient keep
    // their folders.
    while (folder != root && folder.string().size() > root.string().size() && fs::is_empty(folder, error) && !error) {
        fs::remove(folder, error);
        folder = folder.parent_path();
    }
}

// Starts the new DICOMDIR: a copy of the old one extended, or a new one.
OFCondition OpenDicomDir(DicomDirInterface& writer, const fs::path& folder)
{
    const fs::path old = folder / kDicomDirName;
    const fs::path temp = folder / kDicomDirTemp;
    // A leftover of an interrupted run must not be extended or mistaken for the new file.
    RemoveQuietly(temp);
    std::error_code error;
    // The argument is the new state of the mode, so OFFalse turns the toolkit's backup off. The
    // untouched old DICOMDIR serves as the backup until the rename.
    writer.disableBackupMode(OFFalse);
    if (fs::is_regular_file(old, error)) {
        fs::copy_file(old, temp, fs::copy_options::overwrite_existing, error);
        if (error)
            return makeOFCondition(0, 1, OF_error, error.message().c_str());
        return writer.appendToDicomDir(DicomDirInterface::AP_GeneralPurpose, temp.c_str());
    }
    return writer.createNewDicomDir(DicomDirInterface::AP_GeneralPurpose, temp.c_str());
}

// Puts the new DICOMDIR in place of the old one.
bool CommitDicomDir(const fs::path& folder, std::string& detail)
{
    std::error_code error;
    // Both names lie in the same folder, so the rename stays within one file system and needs no
    // copying.
    fs::rename(folder / kDicomDirTemp, folder / kDicomDirName, error);
    if (error) {
        detail = "The DICOMDIR cannot be replaced: " + error.message();
        RemoveQuietly(folder / kDicomDirTemp);
        return false;
    }
    return true;
}

// Keeps the source's file name and overwrites an earlier copy, so exporting another series of the
// same study refreshes the file instead of failing.
bool CopyBeside(const std::string& source, const std::string& targetFolder, std::string& detail)
{
    std::error_code error;
    fs::create_directories(targetFolder, error);
    if (!error)
        fs::copy_file(source, fs::path(targetFolder) / fs::path(source).filename(),
                      fs::copy_options::overwrite_existing, error);
    if (error) {
        detail = StrFormat("%s cannot be copied: %s", source.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

// Up to the DICOMDIR rename a failure goes through the local fail function, which takes back what
// was written. After it, a report or order that cannot be copied returns -24 or -25 while the
// images stay on the medium and in its DICOMDIR.
int CopySeriesToMedium(const DicomDirSeriesCopy& copy, std::string& detail)
{
    const fs::path root = copy.exportFolder;
    const std::string cacheFolder = CUtilities::GetCacheFolder(copy.cacheRoot, copy.patient);
    std::error_code error;
    if (cacheFolder.empty() || copy.seriesUid.empty() || !fs::is_directory(cacheFolder, error)) {
        detail = StrFormat("The series %s is not in the cache.", copy.seriesUid.c_str());
        return -23;
    }

    // The folders are made with the first image: the patient ID on the medium is the one the
    // files carry (the new one for a renamed patient).
    std::string mediumPatientId;
    std::string seriesName;
    fs::path seriesFolder;
    // Whatever this copy wrote goes again when it fails.
    std::vector<std::string> written;
    // Captures by reference, so it sees the files and the folder as they are at the time of the
    // failure. The files must go before the folders, because only empty folders are pruned.
    const auto fail = [&](int status, const std::string& text) {
        detail = text;
        for (const std::string& id : written)
            RemoveQuietly(root / id);
        if (!seriesFolder.empty())
            PruneEmptyFolders(seriesFolder, root);
        RemoveQuietly(root / kDicomDirTemp);
        RemoveQuietly(root / (std::string(kDicomDirTemp) + ".$$$"));
        return status;
    };

    std::vector<fs::path> files;
    for (fs::directory_iterator it(cacheFolder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error))
            files.push_back(it->path());
    // Directory order is unspecified; sorting makes the image numbers follow the cached file
    // names.
    std::sort(files.begin(), files.end());
    int number = 0;
    for (const fs::path& path : files) {
        std::unique_ptr<DcmFileFormat> object = LoadCachedObject(path.string(), copy.cacheKey);
        // Files that do not load as DICOM are passed over without an error, since the same cache
        // folder also holds orders.
        if (object == nullptr)
            continue;
        DcmDataset& dataset = *object->getDataset();
        OFString seriesUid;
        OFString studyUid;
        dataset.findAndGetOFString(DCM_SeriesInstanceUID, seriesUid);
        dataset.findAndGetOFString(DCM_StudyInstanceUID, studyUid);
        // The folder belongs to the patient, so images of other series are skipped here. An empty
        // study UID in the request accepts any study.
        if (seriesUid.c_str() != copy.seriesUid || (!copy.studyUid.empty() && studyUid.c_str() != copy.studyUid))
            continue;
        // Changes only the object in memory, not the cached file. It must come before the patient
        // ID is read below, because the folder name is derived from the new ID.
        if (copy.nameChanged) {
            dataset.putAndInsertString(DCM_PatientName, copy.patientName.c_str());
            dataset.putAndInsertString(DCM_PatientID, copy.patientId.c_str());
        }
        // Runs for the first matching image only, so a series without images leaves no empty
        // folder behind.
        if (seriesFolder.empty()) {
            OFString id;
            dataset.findAndGetOFString(DCM_PatientID, id);
            mediumPatientId = id.c_str();
            const fs::path patientFolder = root / "DICOM" / PatientComponent(mediumPatientId);
            fs::create_directories(patientFolder, error);
            seriesName = error ? std::string() : FreeComponent(patientFolder, 'S');
            // create_directory also returns false when the folder already exists, so a name taken
            // since the search is refused rather than shared.
            if (seriesName.empty() || !fs::create_directory(patientFolder / seriesName, error))
                return fail(-27, StrFormat("The folder %s/%s cannot be made: %s", patientFolder.c_str(),
                                           seriesName.c_str(), error.message().c_str()));
            seriesFolder = patientFolder / seriesName;
        }
        // Each part has at most eight characters, the DICOM limit for a file ID component. The
        // first image of a patient with an empty ID could be "DICOM/P11C9DC5/S0000001/I0000001".
        const std::string id =
            "DICOM/" + PatientComponent(mediumPatientId) + "/" + seriesName + "/" + StrFormat("I%07d", ++number);
        // The syntax the file was read in. A compressed image keeps it, so its pixel data is not
        // decoded; a big endian one is rewritten as little endian.
        const E_TransferSyntax xfer = dataset.getOriginalXfer();
        // Plain images go as Explicit VR Little Endian, the profile's own transfer syntax.
        const E_TransferSyntax target = IsUncompressed(xfer) ? EXS_LittleEndianExplicit : xfer;
        // Noted before saving, so that a partly written file is removed on failure as well.
        written.push_back(id);
        const OFCondition saved = object->saveFile((root / id).c_str(), target);
        if (saved.bad())
            return fail(-27, StrFormat("%s cannot be written: %s", id.c_str(), saved.text()));
    }
    if (written.empty())
        return fail(-23, StrFormat("The series %s has no cached image.", copy.seriesUid.c_str()));

    {
        // Lives only in this block, so that the writer is gone before its file is renamed.
        DicomDirInterface writer;
        const OFCondition opened = OpenDicomDir(writer, root);
        if (opened.bad())
            return fail(-31, StrFormat("The DICOMDIR cannot be opened: %s", opened.text()));
        for (const std::string& id : written) {
            // Compressed images go in as they are: the disc viewer reads them.
            writer.disableTransferSyntaxCheck(OFFalse);
            // Reads the saved file below the root to build its records, which is why all images
            // are written first.
            const OFCondition added = writer.addDicomFile(id.c_str(), root.c_str());
            if (added.bad())
                return fail(-28, StrFormat("%s cannot be added to the DICOMDIR: %s", id.c_str(), added.text()));
        }
        const OFCondition done = writer.writeDicomDir();
        if (done.bad())
            return fail(-30, StrFormat("The DICOMDIR cannot be written: %s", done.text()));
    }
    RemoveQuietly(root / (std::string(kDicomDirTemp) + ".$$$"));
    std::string commitDetail;
    if (!CommitDicomDir(root, commitDetail))
        return fail(-30, commitDetail);

    // Reports and orders belong to the patient's own name: a renamed patient gets none.
    if (copy.nameChanged)
        return 200;
    // Copies, because the characters are replaced in place and the request is const.
    std::string safeUid = copy.studyUid;
    std::string safeAccession = copy.accessionNumber;
    ReplaceInvalidFileNameChars(safeUid);
    ReplaceInvalidFileNameChars(safeAccession);
    std::string name = mediumPatientId;
    TrimBlanks(name);
    ReplaceInvalidFileNameChars(name);
    // Without a usable patient ID there is no folder to put a report or order in; the images are
    // already done.
    if (name.empty())
        return 200;
    const std::string mediumPatient = (root / copy.dicomRoot / "DicomImages" / name).string();
    std::string cacheDir = cacheFolder;
    if (!cacheDir.empty() && cacheDir.back() != '/')
        cacheDir += '/';
    std::string report;
    // A result of 4 skips the report and still goes on to the order.
    if (CUtilities::GetReportFileName(cacheDir, safeAccession, safeUid, report, false) != 4 &&
        !CopyBeside(report, mediumPatient, detail))
        return -24;
    const std::string order = cacheDir + safeAccession + ".ord";
    // Orders are named by accession number: "A12" is looked up as A12.ord. An empty number would
    // look for a file named just ".ord", hence the first test.
    if (!safeAccession.empty() && fs::is_regular_file(order, error) && !CopyBeside(order, mediumPatient, detail))
        return -25;
    return 200;
}

// A series that is not on the medium, an empty UID or a missing DICOMDIR is no error and gives
// 200. So does an image file that cannot be deleted once its record is gone.
int RemoveSeriesFromMedium(const std::string& exportFolder, const std::string& seriesUid, std::string& detail)
{
    const fs::path root = exportFolder;
    const fs::path old = root / kDicomDirName;
    const fs::path temp = root / kDicomDirTemp;
    std::error_code error;
    if (seriesUid.empty() || !fs::is_regular_file(old, error))
        return 200;
    fs::copy_file(old, temp, fs::copy_options::overwrite_existing, error);
    if (error) {
        detail = "The DICOMDIR cannot be copied: " + error.message();
        return -30;
    }
    std::vector<std::string> removedFiles;
    {
        DcmDicomDir dicomDir(temp.c_str());
        if (dicomDir.error().bad()) {
            RemoveQuietly(temp);
            detail = StrFormat("The DICOMDIR cannot be read: %s", dicomDir.error().text());
            return -30;
        }
        DcmDirectoryRecord& top = dicomDir.getRootRecord();
        // Counts down because removing a record shifts the ones after it. With three patients p
        // takes 2, 1 and 0; with none the test fails before the unsigned wrap can matter.
        for (unsigned long p = top.cardSub(); p-- > 0;) {
            DcmDirectoryRecord* patient = top.getSub(p);
            for (unsigned long s = patient->cardSub(); s-- > 0;) {
                DcmDirectoryRecord* study = patient->getSub(s);
                for (unsigned long r = study->cardSub(); r-- > 0;) {
                    DcmDirectoryRecord* series = study->getSub(r);
                    OFString uid;
                    if (series->getRecordType() != ERT_Series ||
                        series->findAndGetOFString(DCM_SeriesInstanceUID, uid).bad() || uid.c_str() != seriesUid)
                        continue;
                    // The file IDs must be collected before the series record is deleted, as its
                    // image records go with it.
                    for (unsigned long i = 0; i < series->cardSub(); ++i) {
                        OFString fileId;
                        // The array form returns all components joined by backslashes, such as
                        // DICOM\P11C9DC5\S0000001\I0000001; the plain form would return only the
                        // first.
                        if (series->getSub(i)->findAndGetOFStringArray(DCM_ReferencedFileID, fileId).good())
                            removedFiles.push_back(fileId.c_str());
                    }
                    // removeSub only detaches the record and passes its ownership to the caller,
                    // hence the delete.
                    delete study->removeSub(r);
                }
                // A study left without series goes too, and then a patient left without studies.
                if (study->cardSub() == 0)
                    delete patient->removeSub(s);
            }
            if (patient->cardSub() == 0)
                delete top.removeSub(p);
        }
        // No file was collected, so the medium's DICOMDIR is left as it is.
        if (removedFiles.empty()) {
            RemoveQuietly(temp);
            return 200;
        }
        // A DICOMDIR has to be in Explicit VR Little Endian. Writing also recomputes the byte
        // offsets that link the records, which the removal made invalid.
        const OFCondition written = dicomDir.write(EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_withoutGL);
        if (written.bad()) {
            RemoveQuietly(temp);
            detail = StrFormat("The DICOMDIR cannot be written: %s", written.text());
            return -30;
        }
    }
    if (!CommitDicomDir(root, detail))
        return -30;
    for (const std::string& id : removedFiles) {
        const std::string path = MediumFilePath(exportFolder, id);
        // An ID that gives no path is passed over; its record has already left the DICOMDIR.
        if (path.empty())
            continue;
        RemoveQuietly(path);
        // Takes away the series folder, then the patient folder and DICOM, as far as each is
        // empty.
        PruneEmptyFolders(fs::path(path).parent_path(), root);
    }
    return 200;
}
