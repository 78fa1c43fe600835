#pragma once
// CMarkup: the overlay texts of one image (patient name, dates, numbers, mammography view and
// the like in the corners), built from the items of the template "markup-template.xml" in
// the configuration folder. The template is read once per process (a failed read is tried again); its section for the
// image's modality group (else "Default") and, on request, its "All" section give the items.

#include <memory>
#include <string>
#include <vector>

class AImage;
class DcmFileFormat;

struct MarkupItem {
    std::string color;
    int fixed = 0;
    std::string group;
    std::string font;
    float x = 0;
    float y = 0;
    std::vector<std::string> lines;
    int corner = 0;  // 0 none, 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right
    int lateralityAlign = 0;
    int justification = 2;  // 0 left, 1 right, 2 other
};

class CMarkup {
public:
    explicit CMarkup(AImage* ownerImage = nullptr) : owner_(ownerImage) {}
    virtual ~CMarkup() = default;
    CMarkup(const CMarkup&) = delete;
    CMarkup& operator=(const CMarkup&) = delete;

    // Builds the items for the owner image from its file, with the "All" items.
    bool MakeMarkups(DcmFileFormat* file) { return MakeMarkups(owner_, file, true); }
    // Builds the items for the image; true when the template was read and a dataset given.
    bool MakeMarkups(AImage* image, DcmFileFormat* dataset, bool includeAll);
    // The same from a template text instead of the cached template.
    bool MakeMarkupsFromText(const std::string& templateText, AImage* image, DcmFileFormat* dataset, bool includeAll);
    // A copy with the texts and items; it has no image and no dataset.
    std::unique_ptr<CMarkup> Clone(AImage* newOwner) const;
    AImage* GetOwner() const { return owner_; }

    // Reads the template once per file name; false while it cannot be read (the next call
    // tries again) and after an empty file.
    static bool GetTemplate(const std::string& fileName);
    // The element's value (all values joined by a backslash) for a name "gggg:eeee" or a
    // dictionary name; false when empty or unknown.
    bool GetDicomAttribute(const std::string& name, std::string& value) const;
    std::string GetDatabaseInfo(const std::string& name) const;

    static std::string MakeNiceDate(const std::string& text);
    static std::string MakeNiceTime(const std::string& text);
    static std::string MakeNiceNumber(const std::string& text);
    static std::string MakePathSafe(const std::string& text);

    std::vector<MarkupItem> items;
    std::string modalityGroup;
    std::string mammoDescription;
    std::string patientOrientation;

private:
    void SetModality();
    void AddSectionItems(const std::string& section);
    bool DoMarkupItems(const std::string& text, MarkupItem& item);
    std::string DoFunction(const std::string& text, int function) const;
    void FillMammoDescription();

    AImage* owner_;                     // not owned
    AImage* image_ = nullptr;           // not owned; the image the texts were made for
    DcmFileFormat* dataset_ = nullptr;  // not owned
};
