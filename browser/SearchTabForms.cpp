/*
 * Builds the dialog templates of the advanced search. SearchFormTable holds the controls once, at
 * their places in the tall forms. MakeTemplate turns a form number into a bit, copies the rows
 * that carry this bit and shifts the lower rows for the two short forms. SearchFormBit and
 * TemplateId switch on the same form numbers and must agree on them, since a number that neither
 * names falls back to the DICOM form in both. The search window finds its controls by the ids
 * given here, so an id changed in the table must change there too.
 */
#include "browser/SearchTabForms.h"

#include <string>
#include <vector>

namespace searchform {

namespace {

using platform::DialogControlKind;
namespace style = platform::ControlStyle;

// One control of the table. `shortY` is its top in the short forms (DICOM and off-line), which
// have no facility, location or origin row; kSame keeps `y`.
struct SearchFormControl {
    int id;
    DialogControlKind kind;
    int x, y, width, height;
    const char* text;
    // Mask tested against the bit of the one form being built. Combo 200 carries kOffline | kJson,
    // so it is absent from the HTTP and DICOM forms and code that touches it must first check that
    // it exists.
    unsigned forms;
    unsigned style = 0;
    // Preset rows, left empty where the window fills the control when it opens. For a combo that
    // is read by row index the order is part of the meaning: in combo 195 rows 1 to 4 compare the
    // birth date and rows 5 to 8 the age.
    std::vector<std::string> items = {};
    // Only the state at the start; the window later switches the age and date fields as the user
    // picks a mode.
    bool hidden = false;
    int shortY = kSame;
    // A top of -1 would lie above the dialog's edge, so the marker cannot be mistaken for a real
    // position.
    static constexpr int kSame = -1;
};

// Shared by several captions and a frame, so it cannot single one of them out. A label that is
// shown or hidden later needs an id of its own, as 234 and 227 have.
constexpr int kStatic = platform::IDC_STATIC;
// The two tall forms, the only ones with the origin, location and facility lists.
constexpr unsigned kFull = kHttp | kJson;
constexpr unsigned kList = style::MultipleSelection;
constexpr unsigned kSortedList = style::MultipleSelection | style::Sorted;
constexpr unsigned kDropDown = style::DropDownList;

// Rows of the full forms; the short forms move the date rows and buttons up by 50.
const std::vector<SearchFormControl>& SearchFormTable()
{
    // Built on the first call and shared from then on, so callers get it as const. Fields are
    // given by position: a row that sets shortY must also spell out style, items and hidden before
    // it. Some controls share a place, such as edit 196 and picker 231 at 127, 66, or edit 205 and
    // picker 208 at 241, 241; the window shows at most one of each pair.
    static const std::vector<SearchFormControl> table = {
        {kStatic, DialogControlKind::Label, 5, 6, 62, 10, "Select a favorite:", kAll},
        {209, DialogControlKind::ComboBox, 68, 4, 132, 100, "", kAll, kDropDown},
        {1621, DialogControlKind::CheckBox, 205, 5, 56, 11, "Default search", kAll},
        {1617, DialogControlKind::Button, 262, 3, 60, 14, "Save and Search", kAll},
        {228, DialogControlKind::Button, 324, 3, 43, 14, "Remove", kAll},

        {220, DialogControlKind::GroupBox, 5, 21, 362, 64, "Patient", kAll},
        {221, DialogControlKind::Label, 10, 34, 24, 10, "Name:", kAll},
        {193, DialogControlKind::Edit, 36, 32, 112, 12, "", kAll},
        {222, DialogControlKind::Label, 155, 34, 14, 10, "ID:", kAll},
        {192, DialogControlKind::Edit, 171, 32, 80, 12, "", kAll},
        {219, DialogControlKind::Label, 258, 34, 24, 10, "ACC#:", kAll},
        {198, DialogControlKind::Edit, 284, 32, 78, 12, "", kAll},
        {218, DialogControlKind::Label, 10, 50, 66, 10, "Initial+Last4of ID:", kAll},
        {194, DialogControlKind::Edit, 78, 48, 50, 12, "", kAll},
        {224, DialogControlKind::Label, 155, 50, 18, 10, "Sex:", kAll},
        {197,
         DialogControlKind::ComboBox,
         175,
         48,
         76,
         60,
         "",
         kAll,
         kDropDown,
         {" ALL", " Male", " Female", " Other"}},
        {195,
         DialogControlKind::ComboBox,
         10,
         66,
         112,
         120,
         "",
         kAll,
         kDropDown,
         {" Any Age / Birth Date", " Birth Date equal", " Birth Date greater than", " Birth Date less than",
          " Birth Date between", " Age equal", " Age greater than", " Age less than", " Age between"}},
        {196, DialogControlKind::Edit, 127, 66, 40, 12, "", kAll, style::Number, {}, true},
        {231, DialogControlKind::DatePicker, 127, 66, 64, 12, "", kAll},
        {234, DialogControlKind::Label, 195, 68, 16, 10, "and", kAll, 0, {}, true},
        {201, DialogControlKind::Edit, 213, 66, 40, 12, "", kAll, style::Number, {}, true},
        {233, DialogControlKind::DatePicker, 213, 66, 64, 12, "", kAll, 0, {}, true},

        {225, DialogControlKind::GroupBox, 5, 88, 362, 140, "Study", kAll},
        {226, DialogControlKind::GroupBox, 10, 97, 84, 78, "Study Status", kAll},
        {199, DialogControlKind::ListBox, 14, 107, 76, 52, "", kAll, kList},
        {1470, DialogControlKind::CheckBox, 14, 161, 76, 11, "'Unread' only", kAll},
        {kStatic, DialogControlKind::Label, 99, 98, 60, 10, "Modality:", kAll},
        {1303, DialogControlKind::ListBox, 99, 108, 62, 67, "", kAll, kList},
        {kStatic, DialogControlKind::Label, 165, 98, 60, 10, "Body Part:", kAll},
        {1314, DialogControlKind::ListBox, 165, 108, 62, 67, "", kAll, kList},
        {1541, DialogControlKind::Label, 231, 98, 60, 10, "Priority:", kAll},
        {1315, DialogControlKind::ListBox, 231, 108, 62, 67, "", kAll, kList},
        {1542, DialogControlKind::Label, 297, 98, 66, 10, "Workflow status:", kOffline | kJson},
        {200,
         DialogControlKind::ComboBox,
         297,
         108,
         66,
         70,
         "",
         kOffline | kJson,
         kDropDown,
         {"None", "ER discordance", "Urgent findings", "On Hold"}},
        {kStatic, DialogControlKind::Label, 10, 178, 110, 10, "Origin Title:", kFull},
        {1312, DialogControlKind::ListBox, 10, 188, 110, 26, "", kFull, kSortedList},
        {1543, DialogControlKind::Label, 125, 178, 110, 10, "Order Location:", kFull},
        {1305, DialogControlKind::ListBox, 125, 188, 110, 26, "", kFull, kSortedList},
        {1544, DialogControlKind::Label, 240, 178, 122, 10, "Facility:", kFull},
        {1304, DialogControlKind::ListBox, 240, 188, 122, 26, "", kFull, kSortedList},
        {1545, DialogControlKind::CheckBox, 10, 216, 105, 11, "Show only my patients", kFull},
        {1608, DialogControlKind::CheckBox, 125, 216, 150, 11, "Include unfilled orders", kJson},

        {kStatic, DialogControlKind::GroupBox, 5, 231, 362, 36, "Date and time", kAll, 0, {}, false, 181},
        {kStatic, DialogControlKind::Label, 10, 243, 45, 10, "Search Date:", kAll, 0, {}, false, 193},
        {404, DialogControlKind::ComboBox, 57, 241, 78, 60, "", kAll, kDropDown, {}, false, 191},
        {kStatic, DialogControlKind::Label, 140, 243, 20, 10, "Date:", kAll, 0, {}, false, 193},
        {1614, DialogControlKind::ComboBox, 161, 241, 76, 80, "", kAll, kDropDown, {}, false, 191},
        {205, DialogControlKind::Edit, 241, 241, 30, 12, "", kAll, style::Number, {}, true, 191},
        {206,
         DialogControlKind::ComboBox,
         274,
         241,
         50,
         40,
         "",
         kAll,
         kDropDown,
         {"     DAYS", "     HOURS"},
         true,
         191},
        {208, DialogControlKind::DatePicker, 241, 241, 56, 12, "", kAll, 0, {}, true, 191},
        {227, DialogControlKind::Label, 299, 243, 14, 10, "and", kAll, 0, {}, true, 193},
        {207, DialogControlKind::DatePicker, 313, 241, 50, 12, "", kAll, 0, {}, true, 191},
        {kStatic, DialogControlKind::Label, 10, 256, 60, 10, "Maximum results:", kAll, 0, {}, false, 206},
        {212, DialogControlKind::Edit, 72, 254, 44, 12, "", kAll, style::Number, {}, false, 204},

        {217, DialogControlKind::Button, 10, 271, 50, 14, "+ More", kAll, 0, {}, true, 221},
        {213, DialogControlKind::Button, 200, 271, 50, 14, "Clear", kAll, 0, {}, false, 221},
        {214, DialogControlKind::Button, 255, 271, 50, 14, "Close", kAll, 0, {}, false, 221},
        {215, DialogControlKind::Button, 310, 271, 57, 14, "Search", kAll, style::DefaultButton, {}, false, 221},
    };
    return table;
}

// Maps the form number to its single bit. Form 1 has no case of its own and reaches kDicom through
// the default, as does a number out of range.
unsigned SearchFormBit(int form)
{
    switch (form) {
    case 0: return kHttp;
    case 2: return kOffline;
    case 3: return kJson;
    default: return kDicom;
    }
}

}  // namespace

// Must keep the same cases as SearchFormBit; otherwise a template would carry the id of one form
// and the controls of another.
int TemplateId(int form)
{
    switch (form) {
    case 0: return 191;
    case 2: return 413;
    case 3: return 396;
    default: return 335;
    }
}

platform::DialogTemplate MakeTemplate(int form)
{
    const unsigned bit = SearchFormBit(form);
    const bool shortForm = bit == kDicom || bit == kOffline;
    platform::DialogTemplate result;
    result.id = TemplateId(form);
    result.width = 372;
    // The height has to follow the shift of the lower rows. The Search button, 14 high, ends at
    // 285 of 289 in the tall forms, at 235 of 247 in the DICOM form and at 253 of 265 in the
    // off-line form.
    result.height = bit == kDicom ? 247 : bit == kOffline ? 265 : 289;
    result.fontFace = "MS Sans Serif";
    result.pointSize = 10;
    result.caption = "Search";
    for (const SearchFormControl& row : SearchFormTable()) {
        if ((row.forms & bit) == 0)
            continue;
        // Position and height are adjusted in copies, because the table is shared by all forms.
        // The Search button's top of 271 becomes 221 in the DICOM form and 221 + 18 = 239 in the
        // off-line form. The study group shrinks from 140 to 90 and ends at 88 + 90 = 178, just
        // above the date group's top of 181.
        int y = row.y;
        int height = row.height;
        if (shortForm && row.shortY != SearchFormControl::kSame)
            y = row.shortY;
        // The short forms' study group ends above the missing row.
        if (shortForm && row.id == 225)
            height = 90;
        // The off-line form's date rows and buttons sit lower in its taller template.
        if (bit == kOffline && row.shortY != SearchFormControl::kSame)
            y += 18;
        platform::DialogControl& control =
            result.Add(row.id, row.kind, row.x, y, row.width, height, row.text, row.style);
        // Add takes neither the preset rows nor the hidden state, so both are set on the control
        // it returns.
        control.items = row.items;
        control.hidden = row.hidden;
    }
    return result;
}

}  // namespace searchform
