/*
 * Builds the catalogue of toolbar buttons and turns the user's saved button names into list items
 * and back. MakeToolbarCatalogue appends the custom actions to the built-in entries, and Load
 * looks up each saved key in that catalogue. An item's image is a catalogue position, which
 * GetToolbarImageIndex maps to a picture of the strip. Save writes the keys alone, so captions,
 * ids and positions are derived afresh at the next Load.
 */
#include "imageframe/QuilToolbarInfoList.h"

#include "config/DataFromINI.h"
#include "config/VostViewIni.h"

#include <algorithm>

// The order matters: GetToolbarImageIndex finds pictures by position, so inserting, removing or
// moving an entry means changing its table as well. The keys are what the profile stores, so
// renaming one makes Load skip it in existing profiles.
const std::vector<CQuilToolbarInfoIDsMap>& DefaultToolbarEntries()
{
    static const std::vector<CQuilToolbarInfoIDsMap> entries = {
        {"Separator", "", 0, false},
        {"NextStudy", "Study", 36000, false},
        {"PrevSeries", "Series", 36114, false},
        {"NextSeries", "Series", 36001, false},
        {"NextImage", "PgFwd", 36002, false},
        {"PrevImage", "PgRev", 36003, false},
        {"Flip/Rotate", "Rotate", 36109, true},
        {"Magnification", "Mag", 36108, true},
        {"Format", "Format", 36111, true},
        {"WindowLevel", "WL", 36033, true},
        {"EditAnnotations", "Markup", 36100, false},
        {"ResetAll", "Reset", 36049, false},
        {"FlipUp", "Flip", 36004, false},
        {"FlipRt", "Flip", 36005, false},
        {"RotateCCW", "Rotate", 36006, false},
        {"Mag1x", "Mag", 36009, false},
        {"Mag2x", "Mag", 36010, false},
        {"Mag3x", "Mag", 36101, false},
        {"Mag4x", "Mag", 36011, false},
        {"MagHalf", "Mag", 36012, false},
        {"MagGlass", "Mag", 36102, false},
        {"Format2Page", "2/pg", 36014, false},
        {"Format4Page", "4/pg", 36015, false},
        {"Format9Page", "9/pg", 36017, false},
        {"Format6Page", "6/pg", 36016, false},
        {"Format12Page", "12/pg", 36018, false},
        {"Format16Page", "16/pg", 36019, false},
        {"Format20Page", "20/pg", 36020, false},
        {"Format2by1", "2by1", 36024, false},
        {"Format1by2", "1by2", 36025, false},
        {"FormatAll", "All", 36021, false},
        {"FormatGrid", "Grid", 36022, false},
        {"FormatXY", "XY", 36023, false},
        {"LevelsRecommended", "Recom", 36107, false},
        {"LevelsAuto", "Auto", 36103, false},
        {"LevelsInvert", "Inv", 36104, false},
        {"LevelsSigmoid", "Sigm", 36105, false},
        {"MagFit", "Mag", 36008, false},
        {"RotateCW", "Rotate", 36007, false},
        {"FormatStack", "Stack", 36013, false},
        {"StudyFormat", "S.Grid", 36113, false},
        {"PlayCine", "Cine", 36115, false},
        {"SharpenEdge", "Edge", 36122, true},
        {"SharpenSmall", "Small", 36118, false},
        {"SharpenBig", "Big\t", 36121, false},
        {"CADMarking", "Markings", 36123, true},
        {"Report", "Report", 36124, false},
    };
    return entries;
}

ToolbarCatalogue MakeToolbarCatalogue(const std::vector<std::string>& customActionNames)
{
    ToolbarCatalogue catalogue;
    catalogue.entries = DefaultToolbarEntries();
    // The id range holds 35062 - 34998 + 1 = 65 actions; names beyond that are left out.
    const int count =
        std::min<int>(static_cast<int>(customActionNames.size()), kLastCustomActionId - kFirstCustomActionId + 1);
    for (int i = 0; i < count; ++i) {
        if (i == 0)
            catalogue.firstCustom = static_cast<int>(catalogue.entries.size());
        // Moves on with each entry. After 47 built-in entries, three names give first 47, last 49
        // and ids 34998 to 35000.
        catalogue.lastCustom = static_cast<int>(catalogue.entries.size());
        const std::string& name = customActionNames[static_cast<std::size_t>(i)];
        catalogue.entries.push_back({name, name, kFirstCustomActionId + i, false});
    }
    return catalogue;
}

int GetToolbarImageIndex(const ToolbarCatalogue& catalogue, int n)
{
    // Entry n - 1 serves position n, for positions 1 to 46. Position 2, "PrevSeries", gives
    // picture 44; the three sharpening entries at 42 to 44 share picture 47.
    static const int table[46] = {1,  44, 2,  3,  4,  5,  6,  7,  9,  10, 12, 14, 15, 16, 17, 18,
                                  19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
                                  36, 37, 38, 39, 40, 41, 43, 45, 46, 47, 47, 47, 48, 49};
    // Must come before the test for positions above 46, since custom actions start at 47 and would
    // otherwise be returned as their own position.
    if (catalogue.firstCustom >= 0 && n >= catalogue.firstCustom && n <= catalogue.lastCustom)
        return kCustomActionPicture;
    if (n > 46)
        return n;
    if (n >= 1)
        return table[n - 1];
    return 0;
}

bool CQuilToolbarInfoList::Load(const ToolbarCatalogue* catalogue)
{
    // Cleared before the checks, so a failed load leaves an empty list rather than the previous
    // one.
    RemoveAll();
    if (catalogue == nullptr || gDataFromINI == nullptr)
        return false;
    for (const std::string& key : gDataFromINI->ToolbarLayout) {
        const auto& entries = catalogue->entries;
        // Takes the first match, so a built-in entry wins over a custom action with the same name.
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&](const CQuilToolbarInfoIDsMap& e) { return e.key == key; });
        // A key skipped here is also lost from the settings at the next Save, which rewrites them
        // from the list.
        if (entry == entries.end())
            continue;
        CQuilToolbarInfoItem item;
        item.key = entry->key;
        item.caption = entry->caption;
        item.id = entry->id;
        item.dropDown = entry->dropDown;
        const bool custom = entry->id >= kFirstCustomActionId && entry->id <= kLastCustomActionId;
        // All custom actions share one position: with 47 built-in entries the second action sits
        // at 48 but stores 47. Both map to the same picture.
        item.image =
            custom && catalogue->firstCustom >= 0 ? catalogue->firstCustom : static_cast<int>(entry - entries.begin());
        items_.push_back(std::move(item));
    }
    return true;
}

bool CQuilToolbarInfoList::Save()
{
    if (gDataFromINI == nullptr)
        return false;
    // Replaces the stored names in list order, which is the order Load will restore.
    gDataFromINI->ToolbarLayout.clear();
    for (const CQuilToolbarInfoItem& item : items_)
        gDataFromINI->ToolbarLayout.push_back(item.key);
    gDataFromINI->ProfileChanged = true;
    CVostViewIni ini;
    ini.setINIUserProfileValues();
    return true;
}

// Returns null outside the list. The pointer refers to the list's own storage, so do not keep it
// across Load, RemoveAll or a change through Items.
const CQuilToolbarInfoItem* CQuilToolbarInfoList::GetItem(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return &items_[static_cast<std::size_t>(index)];
}

// Created at the first call and shared by all callers, so a Load for one frame replaces what
// another frame loaded.
CQuilToolbarInfoList& ToolbarInfoList()
{
    static CQuilToolbarInfoList list;
    return list;
}
