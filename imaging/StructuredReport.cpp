/*
 * Turns a parsed structured report into a header table, an HTML body and a list of image findings.
 * BuildHtml fills the header from the root's attributes, then RenderContentItem walks the content
 * tree depth first, appending each item to contentHtml and to a plain-text twin. On the way down,
 * ReadFindingCodes updates the rendering intent and finding kind that the children receive. A
 * coordinate item leads through ResolveReferencedImage to AddFinding, which renders the parent
 * item once more to obtain the finding's text. SetFileFormat must supply a dataset before
 * BuildHtml can succeed.
 */
#include "imaging/StructuredReport.h"

#include "foundation/Log.h"
#include "foundation/PersonName.h"
#include "foundation/StringUtils.h"
#include "imaging/DcmElementAccess.h"
#include "imaging/DcmItemAccess.h"
#include "platform/ui/HtmlDocument.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <exception>

namespace {

// Report text inside the page: every character that HTML gives a meaning is escaped, so a
// value cannot change the page.
std::string Html(std::string_view text)
{
    return platform::HtmlEscape(text);
}

// Null for a null item and for a missing or empty sequence, so lookups can be chained and only the
// last result needs a test.
DcmItem* FirstReportItem(DcmItem* item, const DcmTagKey& sequenceTag)
{
    if (item == nullptr)
        return nullptr;
    DcmSequenceOfItems* sequence = DcmItemAccess(item).FindSequence(sequenceTag);
    if (sequence == nullptr || sequence->card() == 0)
        return nullptr;
    return sequence->getItem(0);
}

std::string TrimmedReportValue(DcmItem* item, const DcmTagKey& tag)
{
    return Trim(DcmItemAccess(item).GetStringValue(tag));
}

// The value goes into the page as it stands, so callers must pass it through Html first.
std::string HeaderRow(const char* label, const std::string& value)
{
    return std::string("\t<tr>\r\n\t\t<td>\r\n\t\t\t<b>") + label + "</b>\r\n\t\t</td>\r\n\t\t<td>\r\n\t\t\t" + value +
           "\r\n\t\t</td>\r\n\t</tr>\r\n";
}

}  // namespace

void CStructuredReport::SetFileFormat(std::unique_ptr<DcmFileFormat> fileFormat)
{
    // Two owners of one object would delete it twice, so the incoming pointer gives up its claim
    // when the report already holds that object.
    if (fileFormat && fileFormat.get() == dataset_.get()) {
        (void)fileFormat.release();  // the same dataset, already held
        return;
    }
    dataset_.reset();
    if (fileFormat)
        dataset_ = std::shared_ptr<DcmFileFormat>(std::move(fileFormat));
}

const CADFinding* CStructuredReport::GetFinding(int index) const
{
    if (index < 0 || index >= GetFindingCount())
        return nullptr;
    // The pointer leads into the vector and can dangle once another finding is added.
    return &findings_[static_cast<std::size_t>(index)];
}

std::unique_ptr<CStructuredReport> CStructuredReport::Clone() const
{
    try {
        // Copying is deleted for this class, so a new member must be added to this list by hand or
        // clones will lack it. Texts and findings are duplicated; only the dataset is shared.
        auto copy = std::make_unique<CStructuredReport>();
        copy->filePath = filePath;
        copy->applied = applied;
        copy->isCADReport = isCADReport;
        copy->headerHtml = headerHtml;
        copy->contentHtml = contentHtml;
        copy->dataset_ = dataset_;
        copy->findings_ = findings_;
        return copy;
    } catch (const std::exception&) {
        ::LogWrite(LOG_INFORMATION, false, "StructuredReport", __LINE__, "\nException in CStructuredReport::Clone()");
        return nullptr;
    }
}

bool CStructuredReport::BuildHtml()
{
    // Cleared before the dataset check, so a report without a dataset shows no text from an
    // earlier build.
    headerHtml.clear();
    contentHtml.clear();
    if (!dataset_ || dataset_->getDataset() == nullptr)
        return false;
    DcmItem* root = dataset_->getDataset();
    const DcmItemAccess access(root);
    const std::string completion = access.GetStringValue(DCM_CompletionFlag);
    const std::string verification = access.GetStringValue(DCM_VerificationFlag);
    const std::string physician = MakeNicePersonName(access.GetStringValue(DCM_ReferringPhysicianName));
    const std::string patient = MakeNicePersonName(access.GetStringValue(DCM_PatientName));
    const std::string contentDate = MakeNiceDate(access.GetStringValue(DCM_ContentDate));
    const std::string contentTime = MakeNiceTime(access.GetStringValue(DCM_ContentTime));
    const std::string sex = Trim(access.GetStringValue(DCM_PatientSex));
    const std::string birthDate = MakeNiceDate(access.GetStringValue(DCM_PatientBirthDate));

    headerHtml = "<table>\r\n";
    // Each part is escaped on its own, because the brackets and the row's markup around it are
    // literal.
    headerHtml += HeaderRow("Patient:", Html(patient) + " (" + Html(sex) + ", " + Html(birthDate) + ")");
    headerHtml += HeaderRow("Referring Physician:", Html(physician));
    headerHtml += HeaderRow("Completion Flag:", Html(completion));
    headerHtml += HeaderRow("Verification Flag:", Html(verification));
    headerHtml += HeaderRow("Content Date/Time:", Html(contentDate) + " " + Html(contentTime));
    headerHtml += "</table>\r\n";

    // Only root concept code 111036 sets the flag. It does not steer the walk below: coordinate
    // items are collected whatever its value.
    isCADReport = 0;
    if (DcmItem* conceptItem = FirstReportItem(root, DCM_ConceptNameCodeSequence))
        if (DcmItemAccess(conceptItem).GetStringValue(DCM_CodeValue) == "111036")
            isCADReport = 1;

    // The renderer needs a plain-text target, but only AddFinding uses that text; here it is
    // dropped.
    std::string scratch;
    return RenderContentItem(root, 0, scratch, 0, 0, nullptr, false);
}

// Intent and kind are passed by value: changes made for this item reach its subtree but not its
// siblings. The parent is needed only for findings, whose text describes the item that holds the
// coordinates.
bool CStructuredReport::RenderContentItem(DcmItem* item, int depth, std::string& plainText, int renderingIntent,
                                          int findingKind, DcmItem* parent, bool skipCoordinates)
{
    if (item == nullptr)
        return false;
    // An item without a concept name adds no line of its own, yet its children are still rendered
    // below.
    if (DcmItem* conceptItem = FirstReportItem(item, DCM_ConceptNameCodeSequence)) {
        const std::string name = TrimmedReportValue(conceptItem, DCM_CodeMeaning);
        const std::string type = TrimmedReportValue(item, DCM_ValueType);
        bool haveValue = false;
        std::string value;
        std::string units;
        bool isNumber = false;
        if (type == "CONTAINER") {
            contentHtml += (depth == 0 ? "<h2>" : "<h3>") + Html(name) + (depth == 0 ? "</h2>" : "</h3>") + "\r\n";
            plainText += name + "\r\n";
        } else if (type == "NUM") {
            // A number without a measured value or without a unit is left out altogether, name
            // included.
            DcmItem* measured = FirstReportItem(item, DCM_MeasuredValueSequence);
            DcmItem* unitCode = FirstReportItem(measured, DCM_MeasurementUnitsCodeSequence);
            if (measured != nullptr && unitCode != nullptr) {
                value = TrimmedReportValue(measured, DCM_NumericValue);
                units = TrimmedReportValue(unitCode, DCM_CodeMeaning);
                haveValue = true;
                isNumber = true;
            }
        } else if (type == "TEXT") {
            value = TrimmedReportValue(item, DCM_TextValue);
            haveValue = true;
        } else if (type == "CODE") {
            if (DcmItem* code = FirstReportItem(item, DCM_ConceptCodeSequence)) {
                value = TrimmedReportValue(code, DCM_CodeMeaning);
                haveValue = true;
            }
        } else if (type == "DATETIME") {
            value = MakeNiceDateTime(TrimmedReportValue(item, DCM_DateTime));
            haveValue = true;
        } else if (type == "DATE") {
            value = MakeNiceDate(TrimmedReportValue(item, DCM_Date));
            haveValue = true;
        } else if (type == "TIME") {
            value = MakeNiceTime(TrimmedReportValue(item, DCM_Time));
            haveValue = true;
        } else if (type == "UIDREF") {
            value = TrimmedReportValue(item, DCM_UID);
            haveValue = true;
        } else if (type == "PNAME") {
            value = TrimmedReportValue(item, DCM_PersonName);
            haveValue = true;
        } else if (type == "SCOORD") {
            // AddFinding renders the parent again, and that subtree contains this very item. With
            // skipCoordinates set, the second pass adds just a line break here; without it the two
            // methods would call each other without end.
            bool addLines = skipCoordinates;
            if (!skipCoordinates) {
                // The image is named by the first child, through a path of item numbers rather
                // than a direct UID.
                DcmItem* first = FirstReportItem(item, DCM_ContentSequence);
                const DcmElementAccess identifier =
                    first != nullptr ? DcmItemAccess(first).FindElement(DCM_ReferencedContentItemIdentifier)
                                     : DcmElementAccess();
                if (identifier) {
                    // The path consists of 4-byte integers, so 12 bytes hold three numbers.
                    const unsigned long n = identifier.Get()->getLength() / 4;
                    if (n >= 1) {
                        std::vector<unsigned int> numbers(n);
                        for (unsigned long i = 0; i < n; ++i)
                            numbers[i] = identifier.GetUint32(i);
                        AddFinding(item, parent, ResolveReferencedImage(numbers), renderingIntent, findingKind);
                    }
                    addLines = true;
                }
            }
            if (addLines) {
                contentHtml += "<br>\r\n";
                plainText += "\r\n";
            }
        }
        if (haveValue) {
            if (isNumber) {
                // The HTML copy is escaped, the plain copy is not: a finding's text must be
                // escaped before it is put into a page. A plain line reads like "Diameter: 12 mm".
                contentHtml += "<b>" + Html(name) + ":</b> " + Html(value) + " " + Html(units) + "<br>\r\n";
                plainText += name + ": " + value + " " + units + "\r\n";
            } else {
                contentHtml += "<b>" + Html(name) + ":</b> " + Html(value) + "<br>\r\n";
                plainText += name + ": " + value + "\r\n";
            }
        }
    }
    DcmSequenceOfItems* children = DcmItemAccess(item).FindSequence(DCM_ContentSequence);
    if (children == nullptr)
        return false;
    // Must run before the loop, so that the children receive this item's codes. An item without
    // children returns earlier and needs none.
    ReadFindingCodes(item, renderingIntent, findingKind);
    for (unsigned long i = 0; i < children->card(); ++i) {
        DcmItem* child = children->getItem(i);
        if (child == nullptr)
            break;
        RenderContentItem(child, depth + 1, plainText, renderingIntent, findingKind, item, skipCoordinates);
    }
    return true;
}

// Only the item's first child is examined for the intent, under concept code 111056. If that child
// is something else or carries no code value, the inherited intent stays; an unlisted code sets it
// to 0.
void CStructuredReport::ReadFindingCodes(DcmItem* item, int& renderingIntent, int& findingKind)
{
    DcmItem* child = FirstReportItem(item, DCM_ContentSequence);
    DcmItem* childConcept = FirstReportItem(child, DCM_ConceptNameCodeSequence);
    if (childConcept != nullptr && DcmItemAccess(childConcept).GetStringValue(DCM_CodeValue) == "111056") {
        if (DcmItem* code = FirstReportItem(child, DCM_ConceptCodeSequence)) {
            const std::string value = DcmItemAccess(code).GetStringValue(DCM_CodeValue);
            if (value == "111150")
                renderingIntent = 1;
            else if (value == "111151")
                renderingIntent = 2;
            else if (value == "111152")
                renderingIntent = 3;
            else if (!value.empty())
                renderingIntent = 0;
        }
    }
    // Unlike the intent, the kind is not inherited: it comes from the item's own concept code or
    // falls back to 0.
    findingKind = 0;
    if (DcmItem* own = FirstReportItem(item, DCM_ConceptCodeSequence)) {
        const std::string value = DcmItemAccess(own).GetString(DCM_CodeValue);
        if (value == "F-01796")
            findingKind = 1;
        else if (value == "F-01776")
            findingKind = 2;
        else if (value == "F-01775")
            findingKind = 3;
    }
}

std::string CStructuredReport::ResolveReferencedImage(const std::vector<unsigned int>& numbers) const
{
    if (!dataset_ || numbers.empty())
        return {};
    DcmItem* current = dataset_->getDataset();
    // The first number stands for the root itself, so the walk starts with the second. The path 1,
    // 3, 2 leads to the root's third child and then to that child's second child.
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        DcmSequenceOfItems* children = DcmItemAccess(current).FindSequence(DCM_ContentSequence);
        // Item numbers count from 1; 0 names no item.
        if (children == nullptr || numbers[i] == 0 || numbers[i] > children->card())
            return {};
        current = children->getItem(numbers[i] - 1);
        if (current == nullptr)
            return {};
    }
    // The item reached must itself reference an object. Every failure on the way gives an empty
    // UID, which AddFinding turns down.
    DcmItem* reference = FirstReportItem(current, DCM_ReferencedSOPSequence);
    if (reference == nullptr)
        return {};
    return DcmItemAccess(reference).GetStringValue(DCM_ReferencedSOPInstanceUID);
}

bool CStructuredReport::AddFinding(DcmItem* coordinates, DcmItem* parent, const std::string& uid, int renderingIntent,
                                   int findingKind)
{
    // A finding needs an image to be drawn on and a parent to describe it.
    if (uid.empty() || coordinates == nullptr || parent == nullptr)
        return false;
    std::string text;
    {
        // A temporary report takes the HTML of this second pass, so the page being built is not
        // written twice. It needs no dataset, because skipping coordinates also skips resolving
        // image paths.
        CStructuredReport scratch;
        scratch.RenderContentItem(parent, 0, text, renderingIntent, findingKind, nullptr, true);
    }
    const DcmItemAccess access(coordinates);
    const DcmElementAccess data = access.FindElement(DCM_GraphicData);
    if (!data || FirstReportItem(coordinates, DCM_ConceptNameCodeSequence) == nullptr)
        return false;
    CADFinding finding;
    finding.renderingIntent = renderingIntent;
    finding.findingKind = findingKind;
    finding.referencedSOPInstanceUID = uid;
    finding.graphicType = Trim(access.GetString(DCM_GraphicType));
    finding.text = std::move(text);
    finding.filled = Trim(access.GetString(DCM_GraphicFilled)) == "Y";
    // A point takes exactly one column and row pair. The list is sized first because the pair is
    // written straight into its two elements.
    if (finding.graphicType == "POINT") {
        finding.values.assign(2, 0.0f);
        data.GetFloat32Pair(finding.values[0], finding.values[1]);
    } else if (finding.graphicType == "POLYLINE" || finding.graphicType == "ELLIPSE") {
        // Coordinates are 4-byte floats: a polyline of five points has 40 bytes and gives 10
        // values. Other graphic types are still added, with no values.
        finding.values.assign(data.Get()->getLength() / 4, 0.0f);
        if (!finding.values.empty())
            data.GetFloat32Array(finding.values.data(), static_cast<int>(finding.values.size()));
    }
    // Must be taken before the finding is moved into the list.
    finding.valueCount = static_cast<int>(finding.values.size());
    findings_.push_back(std::move(finding));
    return true;
}
