/*
 * Builds the text items of an image by filling a tagged template with values from its DICOM file
 * and database records. MakeMarkups fetches the template through a process-wide cache, and
 * MakeMarkupsFromText stores the image and dataset pointers, which the later lookups read, before
 * it picks the sections that apply. Each MarkupItem element in them goes through DoMarkupItems,
 * which gathers pieces into lines, runs formatting functions over them and records position and
 * style. The finished items stay in the object, so a clone gets them without another pass over the
 * template.
 */
#include "imaging/Markup.h"

#include "config/DataFromINI.h"
#include "foundation/CLocale.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "imaging/PrivateDictionary.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/ModalityGroup.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace {

// The template read last. A failed read is not remembered, so the next image tries again;
// nothing is thrown under the lock. Readers share the text, which is never changed in place.
struct TemplateCache {
    std::mutex lock;
    std::string fileName;                     // guarded by lock
    std::shared_ptr<const std::string> text;  // guarded by lock; empty text: an empty file
};

// The function-local static is built on first use, and the language makes that first use
// thread-safe.
TemplateCache& Cache()
{
    static TemplateCache cache;
    return cache;
}

// The order must match kTagNames, since TagType returns an index into that array as a value of
// this enum. The position matters too: DoMarkupItems treats everything from kTagColor on, except
// kTagLine, as an element holding data, so a new data tag belongs behind kTagColor in both lists.
enum TagIndex {
    kTagModality = 0,
    kTagAll,
    kTagCT,
    kTagMR,
    kTagDefault,
    kTagMarkupItem,
    kTagColor,
    kTagRelativeCoords,
    kTagCoords,
    kTagGroup,
    kTagFixed,
    kTagFont,
    kTagLine,
    kTagText,
    kTagDicomAttribute,
    kTagFunction,
    kTagAlign,
    kTagMammoLateralityAlign,
    kTagMammoDescription,
    kTagDatabaseInfo,
    kTagTextJustify,
};

constexpr const char* kTagNames[] = {"Modality",
                                     "All",
                                     "CT",
                                     "MR",
                                     "Default",
                                     "MarkupItem",
                                     "Color",
                                     "RelativeCoords",
                                     "Coords",
                                     "Group",
                                     "Fixed",
                                     "Font",
                                     "Line",
                                     "Text",
                                     "DicomAttribute",
                                     "Function",
                                     "Align",
                                     "MammoLateralityAlign",
                                     "MammoDescription",
                                     "DatabaseInfo",
                                     "TextJustify"};

// The index in this table is the number DoFunction switches on, so a change of order here must be
// repeated in its case labels.
constexpr const char* kFunctionNames[] = {"ImageLabelRight", "ImageLabelBottom", "MakeNiceDate",
                                          "MakeNiceTime",    "MakeNiceNumber",   "MakePathSafe"};

// Case is ignored. A closing tag keeps its slash ("/Line"), matches no name and gives -1, which
// DoMarkupItems takes as the end of a line.
int TagType(const std::string& tag)
{
    for (int i = 0; i < static_cast<int>(std::size(kTagNames)); ++i)
        if (EqualsNoCase(tag, kTagNames[i]))
            return i;
    return -1;
}

int FunctionType(const std::string& name)
{
    for (int i = 0; i < static_cast<int>(std::size(kFunctionNames)); ++i)
        if (EqualsNoCase(name, kFunctionNames[i]))
            return i;
    return -1;
}

// The text from "<name>" at or after pos to the end of the next "</name>"; pos moves past it.
bool GetSection(const std::string& buffer, const std::string& name, std::size_t& pos, std::string& section)
{
    // The opening tag must match exactly, case included and without attributes. The first closing
    // tag ends the section, so an element cannot contain another of its own name. On failure pos
    // and section keep their values.
    const std::size_t open = buffer.find("<" + name + ">", pos);
    if (open == std::string::npos)
        return false;
    const std::string closing = "</" + name + ">";
    const std::size_t close = buffer.find(closing, open);
    if (close == std::string::npos)
        return false;
    section = buffer.substr(open, close + closing.size() - open);
    pos = close + closing.size();
    return true;
}

// The text between the section's first ">" and the next "<"; false when empty.
bool GetTagData(const std::string& section, std::string& data)
{
    data.clear();
    const std::size_t start = section.find('>');
    if (start == std::string::npos)
        return false;
    // "<Text>Age</Text>" gives "Age". Data ends at the first "<", so anything from a nested
    // element on is not part of it.
    const std::size_t end = section.find('<', start + 1);
    data = section.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    return !data.empty();
}

// The next tag at or after pos, comments skipped; tagStart is the index of its "<".
bool GetNextTag(const std::string& buffer, std::size_t pos, std::string& tag, std::size_t& tagStart)
{
    std::size_t open = buffer.find('<', pos);
    // Anything starting with "<!" is skipped up to "-->". A comment that is never closed ends the
    // scan, hiding all tags behind it.
    while (open != std::string::npos && open + 1 < buffer.size() && buffer[open + 1] == '!') {
        const std::size_t end = buffer.find("-->", open);
        if (end == std::string::npos)
            return false;
        open = buffer.find('<', end + 3);
    }
    if (open == std::string::npos)
        return false;
    const std::size_t close = buffer.find('>', open + 1);
    // A tag without its ">" takes the rest of the buffer as its name.
    tag = buffer.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    tagStart = open;
    return true;
}

bool ScanFloat(const std::string& text, std::size_t& pos, float& value)
{
    // The terminating zero of c_str() stops the read at the end of the text. The C locale keeps
    // the dot as decimal sign whatever the user's locale is.
    const char* begin = text.c_str() + pos;
    char* end = nullptr;
    const float read = strtof_l(begin, &end, CLocaleHandle());
    if (end == begin)
        return false;
    value = read;
    pos += static_cast<std::size_t>(end - begin);
    return true;
}

// "%f,%f" into x and y, as far as they read.
void ReadCoords(const std::string& text, float& x, float& y)
{
    // "0.5,0.25" sets both values; "0.5" alone sets x and leaves y as it was. The comma must
    // follow the first number directly, while blanks after it are skipped by the number scan.
    std::size_t pos = 0;
    if (!ScanFloat(text, pos, x))
        return;
    if (pos < text.size() && text[pos] == ',') {
        ++pos;
        ScanFloat(text, pos, y);
    }
}

// Corners count from 1 here because 0 means no known corner name. The box corners of CMarkHolder
// run in the same order but start at 0, so the two numberings must not be mixed.
int CornerOf(const std::string& text)
{
    if (EqualsNoCase(text, "TopLeft") || EqualsNoCase(text, "LeftTop"))
        return 1;
    if (EqualsNoCase(text, "TopRight") || EqualsNoCase(text, "RightTop"))
        return 2;
    if (EqualsNoCase(text, "BottomLeft") || EqualsNoCase(text, "LeftBottom"))
        return 3;
    if (EqualsNoCase(text, "BottomRight") || EqualsNoCase(text, "RightBottom"))
        return 4;
    return 0;
}

// Reads up to `count` numbers of the given widths as scanf does, stopping at the first miss.
void ScanMarkupFields(const std::string& text, const std::size_t* widths, int* values, int count)
{
    // The position carries over from field to field, so widths 4, 2, 2 cut "20240315" into 2024, 3
    // and 15. Base 10 is fixed so that a leading zero, as in "09", does not mean octal.
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i)
        if (!ScanInteger(text, pos, values[i], 10, widths[i]))
            return;
}

void LogMarkupException(const char* text)
{
    ::LogWrite(LOG_INFORMATION, false, "Markup", __LINE__, "%s", text);
}

}  // namespace

namespace {

// The template's text (cut at a zero byte), read once per file name; null while it cannot
// be read.
std::shared_ptr<const std::string> LoadTemplate(const std::string& fileName)
{
    TemplateCache& cache = Cache();
    // The lock is held during the file read, so threads asking for the same file at once read it
    // only once. An exception releases it on the way to the caller, which does the logging. The
    // cache is keyed by name alone: a file edited on disk is not read again until another name has
    // replaced it.
    std::lock_guard<std::mutex> guard(cache.lock);
    if (cache.text != nullptr && cache.fileName == fileName)
        return cache.text;
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return nullptr;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return nullptr;
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    cache.fileName = fileName;
    cache.text = std::make_shared<const std::string>(std::move(text));
    return cache.text;
}

}  // namespace

// Fills the cache and reports whether there is text to work with; the text itself is not returned.
// An empty file counts as false here although the cache keeps it.
bool CMarkup::GetTemplate(const std::string& fileName)
{
    try {
        const std::shared_ptr<const std::string> text = LoadTemplate(fileName);
        return text != nullptr && !text->empty();
    } catch (const std::exception&) {
        LogMarkupException("\nException in void CMarkup::GetTemplate()");
        return false;
    }
}

bool CMarkup::MakeMarkups(AImage* image, DcmFileFormat* dataset, bool includeAll)
{
    const std::string folder = gDataFromINI != nullptr ? gDataFromINI->GetConfigFullPath() : std::string();
    if (folder.empty())
        return false;
    std::shared_ptr<const std::string> text;
    try {
        // An exception leaves text null, so it ends in the same false result as an unreadable
        // file.
        text = LoadTemplate(folder + "/markup-template.xml");
    } catch (const std::exception&) {
        LogMarkupException("\nException in void CMarkup::GetTemplate()");
    }
    if (text == nullptr || text->empty())
        return false;
    return MakeMarkupsFromText(*text, image, dataset, includeAll);
}

// Items are appended to those already held, so a second call on the same object adds a second set.
// After an exception the result is false, but items added before it remain.
bool CMarkup::MakeMarkupsFromText(const std::string& text, AImage* image, DcmFileFormat* dataset, bool includeAll)
{
    if (dataset == nullptr)
        return false;
    try {
        image_ = image;
        dataset_ = dataset;
        // Must follow the assignment of dataset_, since the modality is read from the dataset, and
        // precede the choice of section below.
        SetModality();
        std::string section;
        std::size_t pos = 0;
        if (includeAll && GetSection(text, "All", pos, section))
            AddSectionItems(section);
        // The search restarts at the top because the modality's section may stand before "All" in
        // the template.
        pos = 0;
        if (!modalityGroup.empty() && GetSection(text, modalityGroup, pos, section)) {
            AddSectionItems(section);
        } else {
            // "Default" is the fallback both for an unknown modality and for a group without a
            // section of its own.
            pos = 0;
            if (GetSection(text, "Default", pos, section))
                AddSectionItems(section);
        }
        // True even if no section matched and no item was added.
        return true;
    } catch (const std::exception&) {
        LogMarkupException("\nException in bool CMarkup::MakeMarkups(DcmFileFormat* dcm)");
        return false;
    }
}

// The dataset pointer is not handed over: the copy carries results, and attribute lookups need a
// new MakeMarkupsFromText call to set a dataset.
std::unique_ptr<CMarkup> CMarkup::Clone(AImage* newOwner) const
{
    auto copy = std::make_unique<CMarkup>(newOwner);
    copy->items = items;
    copy->modalityGroup = modalityGroup;
    copy->mammoDescription = mammoDescription;
    copy->patientOrientation = patientOrientation;
    return copy;
}

// Without a Modality value the group keeps its former content.
void CMarkup::SetModality()
{
    std::string modality;
    if (GetDicomAttribute("Modality", modality))
        modalityGroup = CUtilities::GetModalityGroup(modality);
}

void CMarkup::AddSectionItems(const std::string& section)
{
    std::size_t pos = 0;
    std::string itemText;
    // GetSection moves pos past each item it finds, which both advances the loop and ends it when
    // no further item follows.
    while (GetSection(section, kTagNames[kTagMarkupItem], pos, itemText)) {
        MarkupItem item;
        DoMarkupItems(itemText, item);
        items.push_back(std::move(item));
    }
}

// Looked up once and then kept; an empty result is not remembered and is looked up again at the
// next request.
void CMarkup::FillMammoDescription()
{
    if (mammoDescription.empty() && dataset_ != nullptr)
        mammoDescription = AImage::GetMammoViewCode(dataset_->getDataset());
}

// Walks the tags of one item in order. Text, attributes and the mammography description add to the
// open line, while setting tags and line tags close it. With "ID: " followed by an attribute, the
// line is kept if the attribute has a value and dropped if it has none, so no label is shown
// without its value.
bool CMarkup::DoMarkupItems(const std::string& text, MarkupItem& item)
{
    std::string line;
    // A function named by a Function tag waits here for the next text or attribute piece and is
    // used up by it, so it must precede that piece in the template.
    int pending = -1;
    bool failed = false;
    bool found = false;
    const auto appendPiece = [&](const std::string& piece) {
        if (pending >= 0) {
            line += DoFunction(piece, pending);
            pending = -1;
        } else {
            line += piece;
        }
    };
    const auto endLine = [&] {
        // One attribute that was found saves the whole line: with two attributes of which one is
        // absent, the line stays and simply lacks that part.
        if (found)
            failed = false;
        if (!line.empty() && !failed) {
            // Empty parts between line feeds stay; a trailing line feed adds none.
            const std::vector<std::string> parts = SplitString(line, '\n');
            item.lines.insert(item.lines.end(), parts.begin(), parts.end());
        }
        line.clear();
        failed = false;
        found = false;
    };

    std::size_t pos = 0;
    std::string tag;
    std::size_t tagStart = 0;
    while (GetNextTag(text, pos, tag, tagStart)) {
        const int type = TagType(tag);
        // Containers, Line tags and unknown or closing tags hold no data of their own and only
        // mark a line boundary.
        const bool hasElements = type >= kTagColor && type != kTagLine;
        std::string section;
        std::size_t sectionPos = tagStart;
        if (!hasElements || !GetSection(text, kTagNames[type], sectionPos, section)) {
            // Stepping just past the "<" instead of past the whole element lets the loop enter it,
            // which is how the tags inside the enclosing MarkupItem are reached.
            pos = tagStart + 1;
            endLine();
            continue;
        }
        pos = sectionPos;
        std::string data;
        const bool haveData = GetTagData(section, data);
        // Cases that continue leave the line open; those that break reach endLine below. A Color
        // tag between two texts therefore splits them into two lines.
        switch (type) {
        case kTagText:
            if (!haveData) {
                // The waiting function is dropped together with its piece, otherwise it would be
                // applied to the next one.
                pending = -1;
                failed = true;
            } else {
                appendPiece(data);
            }
            continue;
        case kTagDicomAttribute: {
            std::string value;
            if (!haveData || !GetDicomAttribute(data, value)) {
                pending = -1;
                failed = true;
            } else {
                appendPiece(value);
                found = true;
            }
            continue;
        }
        case kTagFunction:
            if (!haveData) {
                pending = -1;
                failed = true;
            } else if (const int function = FunctionType(data); function >= 0) {
                pending = function;
            }
            continue;
        case kTagMammoDescription:
            FillMammoDescription();
            // Added directly, so a waiting function is not applied to it and stays for the next
            // piece.
            line += mammoDescription;
            continue;
        case kTagColor: item.color = data; break;
        case kTagRelativeCoords:
        case kTagCoords: ReadCoords(data, item.x, item.y); break;
        case kTagGroup: item.group = data; break;
        case kTagFixed: item.fixed = EqualsNoCase(data, "true") ? 1 : 0; break;
        case kTagFont: item.font = data; break;
        case kTagAlign: item.corner = CornerOf(data); break;
        case kTagTextJustify:
            // 0 is left, 1 is right, and any other or empty value gives 2.
            item.justification = EqualsNoCase(data, "Left") ? 0 : (EqualsNoCase(data, "Right") ? 1 : 2);
            break;
        case kTagMammoLateralityAlign:
            if (EqualsNoCase(data, "true"))
                item.lateralityAlign = 1;
            // The description and the orientation are stored in the object, not in the item, so
            // they are looked up for the first item that needs them and shared by the rest.
            FillMammoDescription();
            if (patientOrientation.empty())
                GetDicomAttribute("PatientOrientation", patientOrientation);
            break;
        case kTagDatabaseInfo: line += GetDatabaseInfo(data); break;
        default: break;
        }
        endLine();
    }
    endLine();
    return true;
}

// False means that there is no usable value: no dataset, an unknown name, an absent element or an
// empty one. DoMarkupItems drops a line on that result unless another attribute in it was found.
bool CMarkup::GetDicomAttribute(const std::string& name, std::string& value) const
{
    value.clear();
    if (dataset_ == nullptr)
        return false;
    try {
        DcmTagKey key;
        // A name such as "0008:0060" is a hexadecimal group and element pair; everything else is
        // looked up in the data dictionary.
        if (name.size() == 9 && name[4] == ':') {
            unsigned int group = 0;
            unsigned int element = 0;
            char* end = nullptr;
            group = static_cast<unsigned int>(std::strtoul(name.substr(0, 4).c_str(), &end, 16));
            element = static_cast<unsigned int>(std::strtoul(name.substr(5).c_str(), &end, 16));
            key = DcmTagKey(static_cast<Uint16>(group), static_cast<Uint16>(element));
        } else {
            const DcmDictEntry* entry = FindDictionaryTagByName(name.c_str());
            if (entry == nullptr)
                return false;
            key = entry->getKey();
        }
        // With sequential numbering switched on, the number comes from the series object and the
        // dataset is not consulted, so it is returned even if the file has no series number.
        if (key == DCM_SeriesNumber && gDataFromINI != nullptr && gDataFromINI->SequentialSeriesNumbering.load() &&
            image_ != nullptr && image_->parentSeries != nullptr) {
            value = std::to_string(image_->parentSeries->ImageSeriesNumber);
            return true;
        }
        // Group 0002 elements live in the file's meta header, not in the dataset proper.
        DcmItem* source = key.getGroup() == 0x0002 ? static_cast<DcmItem*>(dataset_->getMetaInfo())
                                                   : static_cast<DcmItem*>(dataset_->getDataset());
        OFString text;
        // The array form returns all values of a multi-valued element joined by backslashes, where
        // the plain string call would give just one.
        if (source == nullptr || source->findAndGetOFStringArray(key, text).bad())
            return false;
        value.assign(text.c_str(), text.length());
        return !value.empty();
    } catch (const std::exception&) {
        LogMarkupException("\nException in bool CMarkup::GetDicomAttribute(CString &textin,CString &textout)");
        return false;
    }
}

// The image, series and study links are followed one by one, and a null anywhere gives an empty
// text. Names are compared without regard to case.
std::string CMarkup::GetDatabaseInfo(const std::string& name) const
{
    const ASeries* series = image_ != nullptr ? image_->parentSeries : nullptr;
    const AStudy* study = series != nullptr ? series->study : nullptr;
    if (study == nullptr)
        return {};
    const APatient* patient = study->patient;
    if (EqualsNoCase(name, "PatientName"))
        return patient != nullptr ? patient->PatientName : std::string();
    if (EqualsNoCase(name, "PatientID"))
        return patient != nullptr ? patient->id.GetUID() : std::string();
    if (EqualsNoCase(name, "ExamDate"))
        return study->StudyDate;
    if (EqualsNoCase(name, "AETitle"))
        return study->AETitle;
    // The facility names need the study's facility record, which the study does not keep yet.
    return {};
}

std::string CMarkup::DoFunction(const std::string& text, int function) const
{
    switch (function) {
    case 2: return MakeNiceDate(text);
    case 3: return MakeNiceTime(text);
    case 4: return MakeNiceNumber(text);
    case 5: return MakePathSafe(text);
    default: return {};
    }
}

// "20240315" becomes "03/15/2024". The parts start at zero, so fields behind the point where
// scanning stops print as zeros.
std::string CMarkup::MakeNiceDate(const std::string& text)
{
    if (text.empty())
        return "N-A";
    static constexpr std::size_t kWidths[] = {4, 2, 2};
    int parts[3] = {0, 0, 0};
    ScanMarkupFields(text, kWidths, parts, 3);
    return StrFormat("%02d/%02d/%04d", parts[1], parts[2], parts[0]);
}

// "093005.123" becomes "9:30:05": the hour loses its leading zero and the fraction is never read.
std::string CMarkup::MakeNiceTime(const std::string& text)
{
    if (text.empty())
        return "N-A";
    static constexpr std::size_t kWidths[] = {2, 2, 2};
    int parts[3] = {0, 0, 0};
    ScanMarkupFields(text, kWidths, parts, 3);
    return StrFormat("%d:%02d:%02d", parts[0], parts[1], parts[2]);
}

std::string CMarkup::MakeNiceNumber(const std::string& text)
{
    // Narrowing to float makes values that differ from a whole number only beyond float precision
    // count as whole: 0.99999999 prints as "1", while 3.14159 prints as "3.14".
    const float value = static_cast<float>(ParseFloat(text));
    if (value == std::trunc(value))
        return StrFormat("%.0f", static_cast<double>(value));
    return StrFormat("%.2f", static_cast<double>(value));
}

// Replaces control characters and listed separators by underscores and converts the rest to upper
// case, so "ct/chest" becomes "CT_CHEST". The length does not change.
std::string CMarkup::MakePathSafe(const std::string& text)
{
    if (text.empty())
        return "N-A";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool unsafe = (u >= 1 && u <= 31) || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' ||
                            c == '>' || c == '?' || c == '\\';
        out += unsafe ? '_' : ToUpperAscii(c);
    }
    // Indexing is valid because empty input has already returned. Only the first dot is replaced,
    // so ".." becomes "_.".
    if (out[0] == '.')
        out[0] = '_';
    return out;
}
