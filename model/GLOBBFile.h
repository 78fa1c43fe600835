#pragma once
// The series list of one study: its series and, in each, its images and other objects (key
// objects, presentation states, reports, documents). Read from a server's series-list text
// or built by the medium reader, stored in the monitor's working table TEMP_GLOBB and loaded
// back from it, optionally with the cached image information of each image.

#include "foundation/ObjID.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

// Object kinds of a cached DICOM object.
inline constexpr int kObjectKindOther = 0;
inline constexpr int kObjectKindImage = 1;
inline constexpr int kObjectKindKeyObject = 2;
inline constexpr int kObjectKindPresentationState = 3;
inline constexpr int kObjectKindStructuredReport = 4;
inline constexpr int kObjectKindDocument = 5;

// The kind of an object by its SOP class UID, or by the kind token in its file name.
int GetImageSopClassType(std::string_view sopClassUid);
int GetImageSopClassTypeByFileName(std::string_view fileName);

class GLOBBFile {
public:
    class Image;
    class Series;

    // The cached header data of one image (IMAGE_INFO), attached by LoadFromDBWithExtraInfo.
    class ImageInfo {
    public:
        ImageInfo(std::string imageSopUid, std::string studyUid, Image* image);

        std::string ImageSopUID;
        std::string StudyUID;
        Image* OwnerImage;

        std::string PhotometricInterpretation;
        std::string ImageType;
        std::string RefUID;
        std::string RightLabel;
        std::string TopLabel;
        std::string LeftLabel;
        std::string BottomLabel;
        std::string ClassUID;
        std::string ImageDate;
        std::string ImageTime;
        std::string RefSOPInstanceUID;

        int NumberOfFrames = 0;
        int TransferSyntax = 0;
        int DataOffset = 0;
        int IsCompressed = 0;
        int IsLossy = 0;
        int IsCT = 0;
        int IsLocalizer = 0;
        int IsBigEndian = 0;
        int IsSigned = 0;
        int IsInvertContrast = 0;
        int Height = 0;
        int Width = 0;
        int BitHigh = 0;
        int BitsAllocated = 0;
        int BitsStored = 0;
        int SamplesPerPixel = 0;
        int Padding = 0;
        int Planar = 0;
        int DefWindow = 0;
        int DefLevel = 0;
        int WinLevMax = 0;
        int WinLevMin = 0;
        int MeasureUnits = 0;
        int ViewingMultiframe = 0;
        int ImgNum = 0;

        float Slope = 0;
        float Intercept = 0;
        float XSpacing = 0;
        float YSpacing = 0;
        float SliceSpacing = 0;
        float SliceLocation = 0;
        float Zrx = 0;
        float Zry = 0;
        float Zrz = 0;
        float Zcx = 0;
        float Zcy = 0;
        float Zcz = 0;
        float Zpx = 0;
        float Zpy = 0;
        float Zpz = 0;
    };

    class Image {
    public:
        Image(Series* series, std::string sopUid, std::string sopClass, std::string imageNumber, std::string fileName);
        // Frees its information record and the images that follow it.
        ~Image();
        Image(const Image&) = delete;
        Image& operator=(const Image&) = delete;

        Image* GetNextImage() const { return next_.get(); }
        Series* GetSeries() const { return series_; }
        ImageInfo* GetImageInfo() const { return info_.get(); }
        ImageInfo* CreateImageInfo(const std::string& imageSopUid, const std::string& studyUid);

        std::string ImageSopUID;
        std::string ImageSopClass;
        int ImageSopClassType = kObjectKindOther;
        std::string ImageNumber;
        std::string ImageFilename;
        std::string ImageOrientationPatient;
        std::string ImagePositionPatient;
        std::string PixelSpacing;
        std::string ImagerPixelSpacing;
        std::string SpacingBetweenSlices;
        std::string SliceThickness;
        std::string FrameOfReferenceUID;
        std::string SliceLocation;
        std::string AETitle;
        std::string ObjectKey;
        int IsItemCached = 0;
        int IsLocal = 0;

    private:
        friend class GLOBBFile;
        std::unique_ptr<Image> next_;
        std::unique_ptr<ImageInfo> info_;
        Series* series_;
    };

    class Series {
    public:
        Series(std::string seriesUid, std::string description);
        // Frees its images and the series that follow it.
        ~Series();
        Series(const Series&) = delete;
        Series& operator=(const Series&) = delete;

        Image* GetFirstImage() const { return firstImage_.get(); }
        Series* GetNextSeries() const { return next_.get(); }

        std::string SeriesUID;
        std::string SeriesDescription;
        std::string SeriesClass;
        bool IsRemote = false;

    private:
        friend class GLOBBFile;
        std::unique_ptr<Image> firstImage_;
        Image* lastImage_ = nullptr;
        // Images by SOP instance UID (exact): repeated UIDs find the first image at once.
        std::unordered_map<std::string, Image*> imagesByUid_;
        std::unique_ptr<Series> next_;
    };

    // `name` is the study's UID: the first line of the text must carry it.
    GLOBBFile(const std::string& folder, const CObjID& study, const std::string& name);
    virtual ~GLOBBFile();
    GLOBBFile(const GLOBBFile&) = delete;
    GLOBBFile& operator=(const GLOBBFile&) = delete;

    // Reads a series-list text (exactly text.size() bytes; a null data pointer is no text).
    // False when a line does not split, a key has no series or image to go to, or the first
    // line does not name the study; what was read up to then stays in the list.
    bool Parse(std::string_view text);

    Series* FindOrAddSeries(const std::string& seriesUid, const std::string& description);
    Image* AddImage(Series* series, const std::string& sopUid, const std::string& sopClass,
                    const std::string& imageNumber, const std::string& fileName);
    // One object found on a medium: its series (found or made) and the image of `kind`.
    bool AddSeriesImage(const std::string& fileName, const std::string& sopUid, const std::string& sopClass,
                        const std::string& seriesUid, const std::string& description, const std::string& objectKey,
                        bool isRemote, int kind);
    // Gives every image its kind from its SOP class, or from its file name without one.
    void SetImageKinds();

    static constexpr std::size_t kGlobbHashBufferSize = 20;
    // The digest of the list: 16 MD5 bytes and four zero bytes written to `hash`. False for a
    // null buffer, a list without series or a series without images.
    bool CalcGlobbHash(unsigned char* hash);

    Series* GetFirstSeries() const { return firstSeries_.get(); }
    static Series* GetNextSeries(const Series* series) { return series != nullptr ? series->next_.get() : nullptr; }
    static Image* GetNextImage(const Image* image) { return image != nullptr ? image->next_.get() : nullptr; }
    void Clear();

    const CObjID& GetStudy() const { return study_; }
    const std::string& GetName() const { return name_; }
    const std::string& GetPath() const { return path_; }

    // ---- the working table TEMP_GLOBB ----------------------------------------------------

    bool CreateGlobbTable();
    bool DropGlobbTable();
    // One row per image; fails whole on a duplicate (callers delete the study's rows first).
    bool StoreToDB(int monitor);
    // Replaces the list with the study's rows of the monitor: not-local rows first, each
    // group in list order. True when a series was loaded.
    bool LoadFromDB(int monitor);
    // The same, with each image's IMAGE_INFO values attached where the cache has them.
    bool LoadFromDBWithExtraInfo(int monitor);
    // True when the monitor has a non-local image row of the study.
    bool FindStudyInDB(int monitor);
    bool DeleteStudyFromDB(int monitor);
    bool DeleteAllStudiesForMonitor(int monitor);
    // Deletes the rows of every monitor that does not show a list read from a medium.
    bool DeleteAllExceptingDicomDir();

    std::string ErrorText;

private:
    void SetError(const std::string& message);
    bool ReadBody(std::string_view text, std::size_t pos);
    bool LoadRows(int monitor, bool withExtraInfo);

    CObjID study_;
    std::string name_;
    std::string path_;
    std::unique_ptr<Series> firstSeries_;
    Series* lastSeries_ = nullptr;
};
