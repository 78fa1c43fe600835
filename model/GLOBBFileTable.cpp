// The series-list working table TEMP_GLOBB: one row per object of each study a monitor has
// opened, optionally read back joined with the cached image information.

#include "model/GLOBBFile.h"

#include "model/StudyListDatabase.h"

using studylist::RunOnCacheCommand;

namespace {

// The key includes the monitor, so two monitors can hold the same study side by side, and the
// series, so one image UID may occur in two series of a study. A second row with the same six
// values is refused.
constexpr const char* kCreateTempGlobb =
    "CREATE TABLE IF NOT EXISTS TEMP_GLOBB("
    "MonitorIdx INTEGER, StudyUID text, SeriesUID text, SeriesDescription text, SeriesClass text, "
    "ImageSopUID text, ImageFilename text, ImageSopClass text, ImageSopClassType INTEGER, "
    "ImageOrientationPatient text, ImagePositionPatient text, PixelSpacing text, ImagerPixelSpacing text, "
    "SpacingBetweenSlices text, SliceThickness text, FrameOfReferenceUID text, ImageNumber text, "
    "SliceLocation text, Facility text, AETitle text, ServerNick text, SortOrder INTEGER, IsItemCached INTEGER, "
    "IsLocal INTEGER, IsRemote INTEGER, ObjectKey text, "
    "PRIMARY KEY (MonitorIdx, ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID))";

// The 25 parameters follow this column list, not the order in CREATE TABLE, and StoreToDB binds
// them by position. IsItemCached comes last and has no parameter: each new row starts with -1.
constexpr const char* kInsertTempGlobb =
    "INSERT INTO TEMP_GLOBB(MonitorIdx, StudyUID, SeriesUID, SeriesDescription, SeriesClass, ImageSopUID, "
    "ImageFilename, ImageSopClass, ImageSopClassType, ImageOrientationPatient, ImagePositionPatient, PixelSpacing, "
    "ImagerPixelSpacing, SpacingBetweenSlices, SliceThickness, FrameOfReferenceUID, ImageNumber, SliceLocation, "
    "Facility, AETitle, ServerNick, SortOrder, ObjectKey, IsLocal, IsRemote, IsItemCached) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, -1)";

// Column positions are fixed in kPlainLayout, so a column added or moved here must be changed
// there too. Sorting on IsLocal first puts rows with 0 ahead of the others.
constexpr const char* kSelectRows =
    "SELECT     SeriesUID, SeriesDescription, SeriesClass, ImageSopUID, ImageFilename, ImageSopClass, "
    "ImageSopClassType, ImageOrientationPatient, ImagePositionPatient, PixelSpacing, ImagerPixelSpacing, "
    "SpacingBetweenSlices, SliceThickness, FrameOfReferenceUID, ImageNumber, SliceLocation, Facility, AETitle, "
    "ServerNick, IsItemCached, IsLocal, IsRemote, ObjectKey "
    "FROM TEMP_GLOBB WHERE MonitorIdx = ? AND ServerNick = ? AND Facility = ? AND StudyUID = ? "
    "ORDER BY IsLocal, SortOrder";

// The left join keeps list rows that have no cached information; their i. columns are then NULL.
// The join does not use the monitor, so the same cached record serves each monitor showing the
// study. Positions are fixed in kInfoLayout and the kInfo constants.
constexpr const char* kSelectRowsWithInfo =
    "SELECT t.SeriesUID, t.SeriesDescription, t.SeriesClass, t.ImageSopUID, t.ImageFilename, t.ImageSopClass, "
    "t.ImageSopClassType, t.ImageOrientationPatient, t.ImagePositionPatient, t.PixelSpacing, "
    "t.ImagerPixelSpacing, t.SpacingBetweenSlices, t.SliceThickness, t.FrameOfReferenceUID, t.ImageNumber, "
    "t.SliceLocation, t.AETitle, t.IsItemCached, "
    "i.ImageSopUID, i.photometricinterpretation, i.imagetype, i.refuid, i.rightLabel, i.topLabel, i.leftLabel, "
    "i.bottomLabel, i.classuid, i.imageDate, i.imageTime, i.refSOPInstanceUID, "
    "i.numberOfFrames, i.transferSyntax, i.dataoffset, i.isCompressed, i.isLossy, i.isCT, i.isLocalizer, "
    "i.isbigendian, i.issigned, i.isinvertcontrast, i.height, i.width, i.bithigh, i.bitsallocated, i.bitsstored, "
    "i.sampsperpix, i.padding, i.planar, i.defwindow, i.deflevel, i.winlevMax, i.winlevMin, i.measureUnits, "
    "i.bViewingMultiframe, i.imgnum, "
    "i.slope, i.intercept, i.xspacing, i.yspacing, i.slicespacing, i.slicelocation, i.zrx, i.zry, i.zrz, i.zcx, "
    "i.zcy, i.zcz, i.zpx, i.zpy, i.zpz, "
    "t.ObjectKey, t.IsLocal, t.IsRemote "
    "FROM TEMP_GLOBB t LEFT JOIN IMAGE_INFO i ON t.ServerNick = i.ServerNick AND t.Facility = i.Facility AND "
    "t.StudyUID = i.StudyUID AND t.ImageSopUID = i.ImageSopUID "
    "WHERE t.MonitorIdx = ? AND t.ServerNick = ? AND t.Facility = ? AND t.StudyUID = ? "
    "ORDER BY t.IsLocal, t.SortOrder";

// Where the columns of one image row sit in the two queries.
struct RowLayout {
    // Zero-based result columns. The two layouts below are initialized by position, so the members
    // must keep this order.
    int seriesUid, seriesDescription, seriesClass;
    int imageSopUid, imageFilename, imageSopClass, imageSopClassType;
    // Only the first position is stored, so both queries must select these seven columns side by
    // side and in the order LoadRows reads them.
    int geometryFirst;  // the seven geometry texts from ImageOrientationPatient on
    int imageNumber, sliceLocation, aeTitle, isItemCached, isLocal, isRemote, objectKey;
};

// AETitle is 17 and IsItemCached 19 because Facility and ServerNick, at 16 and 18, are selected
// but not read.
constexpr RowLayout kPlainLayout = {0, 1, 2, 3, 4, 5, 6, 7, 14, 15, 17, 19, 20, 21, 22};
// Columns 18 to 69 hold the joined information, so ObjectKey, IsLocal and IsRemote follow at 70,
// 71 and 72. They are the last three values, in member order: isLocal, isRemote, objectKey.
constexpr RowLayout kInfoLayout = {0, 1, 2, 3, 4, 5, 6, 7, 14, 15, 16, 17, 71, 72, 70};

// This column also tells whether the join found a record, since it is NULL without one.
constexpr int kInfoSopUid = 18;
// The blocks adjoin: 11 texts from 19 end before 30, 25 integers from 30 end before 55, and 15
// reals from 55 end before ObjectKey at 70. A column added to one block shifts the starts after it
// and the tail of kInfoLayout.
constexpr int kInfoFirstText = 19;
constexpr int kInfoFirstInteger = 30;
constexpr int kInfoFirstReal = 55;

void FillImageInfo(GLOBBFile::ImageInfo& info, const SQLiteCommand& command)
{
    // The three arrays pair members with columns purely by position, so their order must match
    // kSelectRowsWithInfo. Two swapped entries of one type would compile and exchange their values
    // silently.
    std::string* texts[] = {&info.PhotometricInterpretation,
                            &info.ImageType,
                            &info.RefUID,
                            &info.RightLabel,
                            &info.TopLabel,
                            &info.LeftLabel,
                            &info.BottomLabel,
                            &info.ClassUID,
                            &info.ImageDate,
                            &info.ImageTime,
                            &info.RefSOPInstanceUID};
    int column = kInfoFirstText;
    for (std::string* text : texts)
        *text = command.GetString(column++);
    int* integers[] = {&info.NumberOfFrames, &info.TransferSyntax,
                       &info.DataOffset,     &info.IsCompressed,
                       &info.IsLossy,        &info.IsCT,
                       &info.IsLocalizer,    &info.IsBigEndian,
                       &info.IsSigned,       &info.IsInvertContrast,
                       &info.Height,         &info.Width,
                       &info.BitHigh,        &info.BitsAllocated,
                       &info.BitsStored,     &info.SamplesPerPixel,
                       &info.Padding,        &info.Planar,
                       &info.DefWindow,      &info.DefLevel,
                       &info.WinLevMax,      &info.WinLevMin,
                       &info.MeasureUnits,   &info.ViewingMultiframe,
                       &info.ImgNum};
    column = kInfoFirstInteger;
    for (int* integer : integers)
        *integer = command.GetInt(column++);
    float* reals[] = {&info.Slope,         &info.Intercept, &info.XSpacing, &info.YSpacing, &info.SliceSpacing,
                      &info.SliceLocation, &info.Zrx,       &info.Zry,      &info.Zrz,      &info.Zcx,
                      &info.Zcy,           &info.Zcz,       &info.Zpx,      &info.Zpy,      &info.Zpz};
    column = kInfoFirstReal;
    for (float* real : reals)
        *real = static_cast<float>(command.GetDouble(column++));
}

// Binds monitor, server, facility key and StudyUID of a study as parameters 1 to 4.
void BindStudy(SQLiteCommand& command, int monitor, const CObjID& study, const std::string& studyUid)
{
    // Parameters count from 1, while result columns count from 0. Each query used with this helper
    // must name monitor, server, facility and study in this order.
    command.BindInt(1, monitor);
    command.BindText(2, study.GetServerNick());
    command.BindText(3, study.GetFacility().GetKey());
    command.BindText(4, studyUid);
}

}  // namespace

// An existing table is kept with its rows, so the call can be repeated. It also means that a
// changed column list takes effect only after DropGlobbTable.
bool GLOBBFile::CreateGlobbTable()
{
    return RunOnCacheCommand("GLOBBFile::CreateGlobbTable", &ErrorText, false, [](SQLiteCommand& command) {
        command.SetCommandText(kCreateTempGlobb);
        command.ExecuteNonQuery(true);
        return true;
    });
}

// Removes the rows of all monitors along with the table; a table that does not exist is no error.
bool GLOBBFile::DropGlobbTable()
{
    return RunOnCacheCommand("GLOBBFile::DropGlobbTable", &ErrorText, false, [](SQLiteCommand& command) {
        command.SetCommandText("DROP TABLE IF EXISTS TEMP_GLOBB");
        command.ExecuteNonQuery(true);
        return true;
    });
}

bool GLOBBFile::StoreToDB(int monitor)
{
    // Kinds are worked out again just before writing, because FindStudyInDB later filters on the
    // stored value. The list in memory changes too, even if the storing fails.
    SetImageKinds();
    return RunOnCacheCommand("GLOBBFile::StoreToDB", &ErrorText, false, [&](SQLiteCommand& command) {
        // One transaction spans all rows, and Commit is reached only after the last one. The early
        // returns for an empty list or a series without images therefore leave without committing
        // the rows inserted before.
        SQLiteTransaction transaction(command);
        command.SetCommandText(kInsertTempGlobb);
        command.Prepare();
        if (firstSeries_ == nullptr) {
            SetError("GLOBBFile::StoreToDB - There is no series to store");
            return false;
        }
        // Both values come from the study and are the same for each row. BindStudy takes them from
        // the same calls, which is how later queries find these rows again.
        const std::string facilityKey = study_.GetFacility().GetKey();
        const std::string serverNick = study_.GetServerNick();
        // Numbering runs on across series to preserve list order: a series of two images gets 1
        // and 2, and a following series of three gets 3 to 5.
        int sortOrder = 1;
        for (const Series* series = firstSeries_.get(); series != nullptr; series = series->next_.get()) {
            if (series->firstImage_ == nullptr) {
                SetError("GLOBBFile::StoreToDB - There is no images to store");
                return false;
            }
            for (const Image* image = series->firstImage_.get(); image != nullptr; image = image->next_.get()) {
                // The running parameter number makes the order of the calls below the column order
                // of kInsertTempGlobb. A value added in one place must be added at the same
                // position in the other.
                int n = 0;
                command.BindInt(++n, monitor);
                command.BindText(++n, name_);
                for (const std::string* text : {&series->SeriesUID, &series->SeriesDescription, &series->SeriesClass,
                                                &image->ImageSopUID, &image->ImageFilename, &image->ImageSopClass})
                    command.BindText(++n, *text);
                command.BindInt(++n, image->ImageSopClassType);
                for (const std::string* text :
                     {&image->ImageOrientationPatient, &image->ImagePositionPatient, &image->PixelSpacing,
                      &image->ImagerPixelSpacing, &image->SpacingBetweenSlices, &image->SliceThickness,
                      &image->FrameOfReferenceUID, &image->ImageNumber, &image->SliceLocation, &facilityKey,
                      &image->AETitle, &serverNick})
                    command.BindText(++n, *text);
                command.BindInt(++n, sortOrder++);
                command.BindText(++n, image->ObjectKey);
                command.BindInt(++n, image->IsLocal);
                // The flag belongs to the series but is repeated in each of its image rows, since
                // the table has no rows for series.
                command.BindInt(++n, series->IsRemote ? 1 : 0);
                command.Step();
                // SQLite needs a stepped statement to be reset before it accepts new values, so
                // the one prepared insert can serve the next image.
                command.Reset();
            }
        }
        command.Finalize();
        transaction.Commit();
        return true;
    });
}

bool GLOBBFile::LoadFromDB(int monitor)
{
    return LoadRows(monitor, false);
}

bool GLOBBFile::LoadFromDBWithExtraInfo(int monitor)
{
    return LoadRows(monitor, true);
}

// Shared by both load methods, which differ only in query, column layout and the text used in
// messages. Each row carries its series values and one image, and the two-level list is rebuilt by
// finding or adding the series for each row. A failure midway leaves the rows read so far in the
// list.
bool GLOBBFile::LoadRows(int monitor, bool withExtraInfo)
{
    const char* where = withExtraInfo ? "GLOBBFile::LoadFromDBWithExtraInfo" : "GLOBBFile::LoadFromDB";
    const RowLayout& layout = withExtraInfo ? kInfoLayout : kPlainLayout;
    return RunOnCacheCommand(where, &ErrorText, false, [&](SQLiteCommand& command) {
        // The old list goes before the query runs, so pointers to its series and images must not
        // be used after a load, even if no rows are found.
        Clear();
        command.SetCommandText(withExtraInfo ? kSelectRowsWithInfo : kSelectRows);
        command.Prepare();
        BindStudy(command, monitor, study_, name_);
        while (command.Step() == SQLiteCommand::kRow) {
            const std::string seriesUid = command.GetString(layout.seriesUid);
            // The description comes from the first row of a series, as FindOrAddSeries leaves a
            // known series unchanged. The class and remote flag below are set again by each row,
            // so there the last row counts.
            Series* series = FindOrAddSeries(seriesUid, command.GetString(layout.seriesDescription));
            if (series == nullptr) {
                SetError(StrFormat("%s - Failed to add series with SeriesUID=%s", where, seriesUid.c_str()));
                return false;
            }
            series->SeriesClass = command.GetString(layout.seriesClass);
            series->IsRemote = command.GetInt(layout.isRemote) != 0;

            const std::string sopUid = command.GetString(layout.imageSopUid);
            // The primary key already keeps image UIDs unique within a series of one study and
            // monitor. The image number, class and file name are passed here, and the remaining
            // columns are filled in below.
            Image* image = AddImage(series, sopUid, command.GetString(layout.imageSopClass),
                                    command.GetString(layout.imageNumber), command.GetString(layout.imageFilename));
            if (image == nullptr) {
                SetError(StrFormat("%s - Failed to add image info with ImageSopUID=%s", where, sopUid.c_str()));
                return false;
            }
            // The stored kind is taken over as it is; SetImageKinds is not run on loading.
            image->ImageSopClassType = command.GetInt(layout.imageSopClassType);
            std::string* geometry[] = {
                &image->ImageOrientationPatient, &image->ImagePositionPatient, &image->PixelSpacing,
                &image->ImagerPixelSpacing,      &image->SpacingBetweenSlices, &image->SliceThickness,
                &image->FrameOfReferenceUID};
            // Walks seven neighbouring columns, 7 to 13 in both layouts, in the order of the array
            // above.
            int column = layout.geometryFirst;
            for (std::string* text : geometry)
                *text = command.GetString(column++);
            image->SliceLocation = command.GetString(layout.sliceLocation);
            image->AETitle = command.GetString(layout.aeTitle);
            image->IsItemCached = command.GetInt(layout.isItemCached);
            image->IsLocal = command.GetInt(layout.isLocal);
            image->ObjectKey = command.GetString(layout.objectKey);

            // A NULL UID means that the join found no cached record. The image then keeps no
            // ImageInfo and GetImageInfo returns null, which users of the list must expect.
            if (withExtraInfo && !command.IsNull(kInfoSopUid))
                FillImageInfo(*image->CreateImageInfo(command.GetString(kInfoSopUid), name_), command);
        }
        command.Finalize();
        // A study without rows gives false here with no message set, unlike the two failures
        // above.
        return firstSeries_ != nullptr;
    });
}

bool GLOBBFile::FindStudyInDB(int monitor)
{
    return RunOnCacheCommand("GLOBBFile::FindStudyInDB", &ErrorText, false, [&](SQLiteCommand& command) {
        // The literal 1 is kObjectKindImage and must change along with it. A study with only a key
        // object and a presentation state stored counts 0 and is reported as not found.
        command.SetCommandText("SELECT count(*) FROM TEMP_GLOBB WHERE IsLocal = 0 AND ImageSopClassType = 1 AND "
                               "MonitorIdx = ? AND ServerNick = ? AND Facility = ? AND StudyUID = ?");
        command.Prepare();
        BindStudy(command, monitor, study_, name_);
        // A count query yields one row even when nothing matches, so the value decides and not the
        // presence of a row.
        const bool found = command.Step() == SQLiteCommand::kRow && command.GetInt(0) != 0;
        command.Finalize();
        return found;
    });
}

// Removes only this monitor's rows of the study; other monitors showing it keep theirs. The number
// of deleted rows is not looked at. Running it before StoreToDB keeps the insert from meeting its
// own older rows.
bool GLOBBFile::DeleteStudyFromDB(int monitor)
{
    return RunOnCacheCommand("GLOBBFile::DeleteStudyFromDB", &ErrorText, false, [&](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        command.SetCommandText(
            "DELETE FROM TEMP_GLOBB WHERE MonitorIdx = ? AND ServerNick = ? AND Facility = ? AND StudyUID = ?");
        command.Prepare();
        BindStudy(command, monitor, study_, name_);
        command.ExecuteNonQuery(true);
        transaction.Commit();
        return true;
    });
}

// Uses only the monitor number and nothing of the object's own study, so it works the same on any
// list object.
bool GLOBBFile::DeleteAllStudiesForMonitor(int monitor)
{
    return RunOnCacheCommand("GLOBBFile::DeleteAllStudiesForMonitor", &ErrorText, false, [&](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        command.SetCommandText("DELETE FROM TEMP_GLOBB WHERE MonitorIdx = ?");
        command.Prepare();
        command.BindInt(1, monitor);
        command.ExecuteNonQuery(true);
        transaction.Commit();
        return true;
    });
}

// Works across all monitors and ignores the object's own study. It reads TEMP_GLOBA, so that table
// must exist as well.
bool GLOBBFile::DeleteAllExceptingDicomDir()
{
    return RunOnCacheCommand("GLOBBFile::DeleteAllExceptingDicomDir", &ErrorText, false, [](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        // SQLite ignores case in table and column names, so temp_globb is the table created above.
        // If only monitor 1 is flagged in TEMP_GLOBA, the rows of monitors 0 and 2 go. A monitor
        // without any row there counts as not flagged and loses its rows too.
        command.SetCommandText("DELETE FROM temp_globb WHERE monitoridx NOT IN "
                               "(SELECT MonitorIdx FROM TEMP_GLOBA WHERE IsDicomDir = 1)");
        command.ExecuteNonQuery(true);
        transaction.Commit();
        return true;
    });
}
