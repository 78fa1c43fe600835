/*
 * Turns a patient list's columns, widths and sort keys into one text and back. The text is a
 * comma-separated list: optional filter flags in hex, then items of the form key:width:sort
 * index:A or D, without the last two for a column that is not sorted by. A sort key whose column
 * is not shown travels with the width -1, which the reader takes as a sort key alone. Numbers are
 * formatted and scanned under the C locale in both directions. DefaultColumnSet supplies the
 * built-in choice.
 */
#include "browser/PatientColumnSet.h"

#include "browser/PatientListColumns.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <string_view>
#include <vector>

namespace {

// The C locale for this thread while it lives: Qt sets the C library's locale from the
// environment, and a decimal comma would corrupt the ","-separated list.
class ColumnSetCLocale {
public:
    // previous_ is initialised from locale_, so the order of the members matters. If newlocale
    // fails, the thread's locale stays as it was and the destructor has nothing to undo.
    ColumnSetCLocale()
        : locale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))),
          previous_(locale_ != static_cast<locale_t>(nullptr) ? uselocale(locale_) : static_cast<locale_t>(nullptr))
    {}
    ~ColumnSetCLocale()
    {
        if (locale_ != static_cast<locale_t>(nullptr)) {
            // Switching back comes first, as a locale must not be freed while a thread still uses
            // it.
            uselocale(previous_);
            freelocale(locale_);
        }
    }
    // A copy would free the same locale twice.
    ColumnSetCLocale(const ColumnSetCLocale&) = delete;
    ColumnSetCLocale& operator=(const ColumnSetCLocale&) = delete;

private:
    locale_t locale_;
    locale_t previous_;
};

// Empty parts are kept and there is at least one part: "a,,b" gives three and an empty text gives
// one empty part. Callers may therefore read parts[0] without a check.
std::vector<std::string> ColumnSetSplit(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

int ColumnSetSortIndexOf(const ColumnSet& set, int id)
{
    for (int i = 0; i < ColumnSet::kMax && set.sortIds[static_cast<std::size_t>(i)] != 0; ++i)
        if (set.sortIds[static_cast<std::size_t>(i)] == id)
            return i;
    return -1;
}

}  // namespace

// The sort keys end at the first 0: {4, 10, 0} counts 2, while in {4, 0, 10} the key behind the
// gap is not reached and the count is 1.
int ColumnSet::SortCount() const
{
    int n = 0;
    while (n < kMax && sortIds[static_cast<std::size_t>(n)] != 0)
        ++n;
    return n;
}

ColumnSet DefaultColumnSet(bool dicomDir)
{
    static const int kNormal[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 12, 14, 15};
    static const int kDicomDir[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};
    ColumnSet set;
    const int* ids = dicomDir ? kDicomDir : kNormal;
    // These counts must equal the lengths of the two arrays, and their ids must be in the column
    // table, since the look-ups below are used directly.
    set.count = dicomDir ? 11 : 14;
    double sum = 0;
    for (int i = 0; i < set.count; ++i) {
        set.ids[static_cast<std::size_t>(i)] = ids[i];
        sum += FindPatientListColumn(ids[i])->widthShare;
    }
    // Scales the shares so that they add up to 1: with a sum of 0.8, a share of 0.2 becomes 0.25.
    for (int i = 0; i < set.count; ++i)
        set.widths[static_cast<std::size_t>(i)] = FindPatientListColumn(ids[i])->widthShare / sum;
    set.sortIds[0] = 4;
    set.ascending[0] = 1;
    set.sortIds[1] = 10;
    set.ascending[1] = 0;
    return set;
}

std::string FormatColumnSetting(int id, double width, int index, bool ascending)
{
    const PatientListColumn* column = FindPatientListColumn(id);
    if (column == nullptr)
        return {};
    const ColumnSetCLocale cLocale;
    std::string item = StrFormat("%s:%0.4lf", column->key, width);
    // Width 0.25 at sort index 1, descending, gives "key:0.2500:1:D"; a negative index ends the
    // item after the width.
    if (index >= 0)
        item += StrFormat(":%d:%c", index, ascending ? 'A' : 'D');
    return item;
}

std::string SerializeColumnSet(const ColumnSet& set, int filterFlags, bool withFlags)
{
    std::vector<std::string> items;
    if (withFlags)
        items.push_back(StrFormat("0x%x", static_cast<unsigned>(filterFlags)));
    for (int i = 0; i < set.count && i < ColumnSet::kMax; ++i) {
        const int id = set.ids[static_cast<std::size_t>(i)];
        if (FindPatientListColumn(id) == nullptr)
            continue;
        const int index = ColumnSetSortIndexOf(set, id);
        // The index is -1 for a column that is not sorted by, so it has to be tested before it is
        // used on `ascending`.
        items.push_back(FormatColumnSetting(id, set.widths[static_cast<std::size_t>(i)], index,
                                            index >= 0 && set.ascending[static_cast<std::size_t>(index)] != 0));
    }
    // Second pass for sort keys whose column is not shown; without it the sort order would lose
    // them when saved.
    for (int k = 0; k < set.SortCount(); ++k) {
        const int id = set.sortIds[static_cast<std::size_t>(k)];
        bool shown = false;
        for (int i = 0; i < set.count && i < ColumnSet::kMax; ++i)
            shown = shown || set.ids[static_cast<std::size_t>(i)] == id;
        if (!shown && FindPatientListColumn(id) != nullptr)
            items.push_back(FormatColumnSetting(id, -1.0, k, set.ascending[static_cast<std::size_t>(k)] != 0));
    }
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty())
            text += ',';
        text += item;
    }
    return text;
}

// Both outputs are reset first, so an empty text gives the default flags and a new set. Unusable
// items are left out one by one, and an exception keeps what was read before it.
void DeserializeColumnSettings(const std::string& text, int& filterFlags, ColumnSet& set, bool skipServerColumns)
{
    filterFlags = kDefaultListFilterFlags;
    set = ColumnSet();
    try {
        const ColumnSetCLocale cLocale;
        const std::vector<std::string> items = ColumnSetSplit(text, ',');
        bool first = true;
        for (const std::string& item : items) {
            const bool isFirst = first;
            first = false;
            if (item.empty())
                continue;
            const std::vector<std::string> parts = ColumnSetSplit(item, ':');
            const PatientListColumn* column = FindColumnByKey(parts[0]);
            if (column == nullptr) {
                // Flags count only in the first item, and only once it has failed as a column key:
                // "0x1f" gives 31. A text without flags may start directly with a column.
                if (isFirst && item.size() >= 2 && EqualsNoCase(std::string_view(item).substr(0, 2), "0x")) {
                    unsigned flags = 0;
                    if (std::sscanf(item.c_str() + 2, "%x", &flags) == 1)
                        filterFlags = static_cast<int>(flags);
                    else
                        VQ_LOG(3, "Column settings: unreadable filter flags \"%s\"\n", item.c_str());
                } else {
                    VQ_LOG(3, "Column settings: unknown column \"%s\" left out\n", item.c_str());
                }
                continue;
            }
            // Tested for sort-only items too, because the slot at set.count is written below
            // before the width decides whether it is kept.
            if (set.count >= ColumnSet::kMax) {
                VQ_LOG(3, "Column settings: more than %d columns, \"%s\" left out\n", ColumnSet::kMax, item.c_str());
                continue;
            }
            // Leaving here also drops the column's sort key, which is read further down.
            if (column->id == 19 || (skipServerColumns && IsServerColumn(column->id)))
                continue;
            const auto slot = static_cast<std::size_t>(set.count);
            double width = column->widthShare;
            if (parts.size() > 1 && std::sscanf(parts[1].c_str(), "%lf", &width) != 1) {
                VQ_LOG(3, "Column settings: unreadable width in \"%s\", default width used\n", item.c_str());
                width = column->widthShare;
            }
            if (parts.size() > 2) {
                int index = -1;
                if (std::sscanf(parts[2].c_str(), "%d", &index) == 1 && index >= 0 && index < ColumnSet::kMax) {
                    const auto key = static_cast<std::size_t>(index);
                    set.sortIds[key] = column->id;
                    // A missing direction means descending. When two items name the same index,
                    // the later one replaces the earlier.
                    set.ascending[key] = parts.size() > 3 && EqualsNoCase(parts[3], "A") ? 1 : 0;
                } else {
                    VQ_LOG(3, "Column settings: sort index of \"%s\" ignored\n", item.c_str());
                }
            }
            set.ids[slot] = column->id;
            set.widths[slot] = width;
            // A negative width, as in "key:-1.0000:0:A", has set sort key 0 above but adds no
            // column: the count stays and the slot is cleared for the next item.
            if (width >= 0)
                ++set.count;
            else
                set.ids[slot] = 0;
        }
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CPatientFormView::DeserializeColumnSettings\n%s\n", e.what());
    }
}
