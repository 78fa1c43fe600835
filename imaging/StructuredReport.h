#pragma once
// CStructuredReport: a DICOM structured report of a study. It renders the document as HTML
// (a header table and the content tree) for the report views, and collects the findings of
// a mammography CAD report for the image marks. The parsed file is shared by every copy.

#include <memory>
#include <string>
#include <vector>

class DcmFileFormat;
class DcmItem;

// One spatial coordinate item of the document that refers to an image.
struct CADFinding {
    int renderingIntent = 0;  // 0 none, 1 required, 2 optional, 3 not for presentation
    int findingKind = 0;      // 0 none, 1..3
    std::string referencedSOPInstanceUID;
    std::string graphicType;
    std::string text;  // the finding's description, lines ended by CR LF
    bool filled = false;
    int valueCount = 0;
    std::vector<float> values;  // column and row pairs
};

class CStructuredReport {
public:
    CStructuredReport() = default;
    virtual ~CStructuredReport() = default;
    CStructuredReport(const CStructuredReport&) = delete;
    CStructuredReport& operator=(const CStructuredReport&) = delete;

    // Drops this report's share of its dataset and takes the given one (may be null).
    void SetFileFormat(std::unique_ptr<DcmFileFormat> fileFormat);
    // Both HTML texts, the CAD flag and the findings; false without a dataset or when the
    // document root has no content.
    bool BuildHtml();
    int GetFindingCount() const { return static_cast<int>(findings_.size()); }
    const CADFinding* GetFinding(int index) const;
    // A copy the caller owns, sharing the dataset; null (logged) when copying fails.
    std::unique_ptr<CStructuredReport> Clone() const;
    DcmFileFormat* GetDataset() const { return dataset_.get(); }

    std::string filePath;
    int applied = 0;
    int isCADReport = 0;  // the root concept is a Mammography CAD Report
    std::string headerHtml;
    std::string contentHtml;

private:
    // Renders the item and its subtree; true when it has a content sequence.
    bool RenderContentItem(DcmItem* item, int depth, std::string& plainText, int renderingIntent, int findingKind,
                           DcmItem* parent, bool skipCoordinates);
    static void ReadFindingCodes(DcmItem* item, int& renderingIntent, int& findingKind);
    std::string ResolveReferencedImage(const std::vector<unsigned int>& numbers) const;
    bool AddFinding(DcmItem* coordinates, DcmItem* parent, const std::string& uid, int renderingIntent,
                    int findingKind);

    std::shared_ptr<DcmFileFormat> dataset_;
    std::vector<CADFinding> findings_;
};
