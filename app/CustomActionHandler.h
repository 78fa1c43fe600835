#pragma once
// CCustomActionHandler: fills the placeholders {NAME} and [NAME] of a custom action's text with
// values of an image, its series, study and patient, the logged-in user and the image's DICOM
// file; and writes the file lists two of them stand for. Keeps nothing between calls: callers
// make one on the stack per fill. GUI thread (it reads the object tree).

#include <string>
#include <string_view>
#include <vector>

class AImage;
class ASeries;
class AStudy;
class DcmFileFormat;

class CCustomActionHandler {
public:
    // One placeholder as it stands in the text: its name (ASCII letters only, maybe empty) and
    // whether it was written in square brackets.
    struct Placeholder {
        std::string name;
        bool bracket = false;
    };

    CCustomActionHandler() = default;
    virtual ~CCustomActionHandler() = default;
    CCustomActionHandler(const CCustomActionHandler&) = delete;
    CCustomActionHandler& operator=(const CCustomActionHandler&) = delete;

    // The placeholders of the text in the order they occur (twice when written twice). A
    // character that is neither a letter nor a closing bracket of the open kind cancels the
    // placeholder begun.
    static std::vector<Placeholder> FindPlaceholders(std::string_view text);
    // The value with & < > " ' written as HTML entities (the apostrophe too: a value may land
    // in a single-quoted attribute of a page template).
    static std::string EscapeHtml(std::string_view value);

    // Fills every placeholder of the text in place (values HTML-escaped when asked); always
    // true. A text without placeholders is left as it is.
    bool PreprocessingCommandLine(const AImage* image, std::string& text, bool htmlEscaped);

    // Writes a new list file (0600, prefix "sfl", in the temporary folder) of the local files of
    // the study's (the series') images, one full name and CR LF a line; its full name, or empty
    // (logged) when no file could be made. The file stays: its reader may come later.
    std::string GetStudyFileList(const AStudy* study);
    std::string GetSeriesFileList(const ASeries* series);

private:
    // The value of one name (compared without regard to case): the first row of the table whose
    // source object exists, else the DICOM attribute of that name in `file` (may be null).
    std::string PlaceholderValue(const std::string& name, const AImage* image, DcmFileFormat* file);
};
