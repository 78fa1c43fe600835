#pragma once
// The per-monitor tables of the user's profile for any monitor limit: the monitor selection
// matrix (one row and one column per frame, "1" or "0" per cell, rows separated by "/" in
// [GUI] MonitorSelection) and each frame's study-list sort column and column layouts
// ([ColumnSettings] Monitor_i_study_list_sort, Monitor_i, Monitor_i_cd). The settings object
// holds them for its monitor limit; the profile reader and writer use these functions.

#include "foundation/Log.h"
#include "foundation/StringUtils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

template <int Limit>
using MonitorSelectionTable = std::array<std::atomic<bool>, static_cast<std::size_t>(Limit) * Limit>;
template <int Limit>
using StudyListSortTable = std::array<std::atomic<int>, static_cast<std::size_t>(Limit)>;

// One key of a profile section: read (true and the value when present) and write.
using ProfileKeyRead = std::function<bool(const std::string& key, std::string& value)>;
using ProfileKeyWrite = std::function<void(const std::string& key, const std::string& value)>;

// Every cell false, then the text's rows: "0" or "1" sets a cell, "/" ends a row (also right
// after a full row), any other character ends the reading.
template <int Limit>
void ReadMonitorSelection(MonitorSelectionTable<Limit>& matrix, std::string_view text)
{
    for (std::atomic<bool>& cell : matrix)
        cell = false;
    std::size_t at = 0;
    for (int r = 0; r < Limit && at < text.size(); ++r) {
        int c = 0;
        for (; c < Limit && at < text.size(); ++c) {
            const char ch = text[at++];
            if (ch == '/')
                break;
            if (ch != '0' && ch != '1')
                return;
            matrix[static_cast<std::size_t>(r * Limit + c)] = ch == '1';
        }
        if (c == Limit && at < text.size() && text[at] == '/')
            ++at;
    }
}

// The rows and columns of the first `frames` frames (at most the limit).
template <int Limit>
std::string MonitorSelectionText(const MonitorSelectionTable<Limit>& matrix, int frames)
{
    const int n = std::clamp(frames, 0, Limit);
    std::string text;
    for (int r = 0; r < n; ++r) {
        if (r > 0)
            text += '/';
        for (int c = 0; c < n; ++c)
            text += matrix[static_cast<std::size_t>(r * Limit + c)] ? '1' : '0';
    }
    return text;
}

// Frame by frame from 0: the sort column (2 when missing), then the layout; the first frame
// without a layout ends the lists.
template <int Limit>
void ReadColumnSettings(const ProfileKeyRead& read, StudyListSortTable<Limit>& sort, std::vector<std::string>& layouts,
                        std::vector<std::string>& discLayouts)
{
    layouts.clear();
    discLayouts.clear();
    std::string value;
    for (int i = 0; i < Limit; ++i) {
        sort[static_cast<std::size_t>(i)] =
            read(StrFormat("Monitor_%d_study_list_sort", i), value) ? ParseInt(value) : 2;
        std::string layout;
        if (!read(StrFormat("Monitor_%d", i), layout))
            break;
        std::string discLayout;
        read(StrFormat("Monitor_%d_cd", i), discLayout);
        layouts.push_back(layout);
        discLayouts.push_back(discLayout);
    }
}

// The keys of every frame that has a layout, at most the limit; a missing disc layout is
// written empty.
template <int Limit>
void WriteColumnSettings(const ProfileKeyWrite& write, const StudyListSortTable<Limit>& sort,
                         const std::vector<std::string>& layouts, const std::vector<std::string>& discLayouts)
{
    const std::size_t frames = std::min<std::size_t>(layouts.size(), static_cast<std::size_t>(Limit));
    for (std::size_t i = 0; i < frames; ++i) {
        write(StrFormat("Monitor_%zu_study_list_sort", i), StrFormat("%d", sort[i].load()));
        write(StrFormat("Monitor_%zu", i), layouts[i]);
        write(StrFormat("Monitor_%zu_cd", i), i < discLayouts.size() ? discLayouts[i] : std::string());
    }
}

// Frames beyond the limit (an index the tables do not hold) read a table's default and leave it
// unchanged; each ignored write says so in the log.
inline constexpr int kDefaultStudyListSort = 2;

template <int Limit>
int StudyListSortAt(const StudyListSortTable<Limit>& sort, int index)
{
    return index >= 0 && index < Limit ? sort[static_cast<std::size_t>(index)].load() : kDefaultStudyListSort;
}

template <int Limit>
bool SetStudyListSortAt(StudyListSortTable<Limit>& sort, int index, int value)
{
    if (index < 0 || index >= Limit) {
        VQ_LOG(LOG_WARNING, "Study list sort of monitor %d ignored: %d monitors are kept.", index, Limit);
        return false;
    }
    sort[static_cast<std::size_t>(index)] = value;
    return true;
}

template <int Limit>
bool MonitorSelectedAt(const MonitorSelectionTable<Limit>& matrix, int row, int column)
{
    if (row < 0 || row >= Limit || column < 0 || column >= Limit)
        return false;
    return matrix[static_cast<std::size_t>(row * Limit + column)].load();
}

template <int Limit>
bool SetMonitorSelectedAt(MonitorSelectionTable<Limit>& matrix, int row, int column, bool selected)
{
    if (row < 0 || row >= Limit || column < 0 || column >= Limit) {
        VQ_LOG(LOG_WARNING, "Monitor selection %d/%d ignored: %d monitors are kept.", row, column, Limit);
        return false;
    }
    matrix[static_cast<std::size_t>(row * Limit + column)] = selected;
    return true;
}
