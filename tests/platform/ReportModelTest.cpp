/*
 * Checks the report list's model without a view: sorting, cell contents, and inserting or removing
 * rows. The tests start from seven rows whose data is their starting position, and read that
 * number back to see where a row went. Row gives the stored record, while data with a role gives
 * what a view would display. Sorting must move texts, data, selection and persistent indices
 * together.
 */
#include "platform/ui/ReportModel.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QPersistentModelIndex>

#include <string>
#include <vector>

using namespace platform;

namespace {

// Rows "name, modality" with their original position as the row's data; names repeat so that
// a stable sort shows.
ReportModel& FillPatients(ReportModel& model)
{
    model.SetColumns({{4, "Name", 120, Qt::AlignLeft}, {8, "Mod", 40, Qt::AlignRight}});
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"DOE^JANE", "CT"},    {"ROE^RICHARD", "MR"}, {"DOE^JANE", "MR"}, {"ALPHA^A", "CT"},
        {"ROE^RICHARD", "CR"}, {"DOE^JANE", "US"},    {"ALPHA^A", "MR"}};
    std::vector<ReportRow> filled;
    for (std::size_t i = 0; i < rows.size(); ++i)
        filled.push_back({{rows[i].first, rows[i].second}, -1, static_cast<std::intptr_t>(i)});
    model.SetRows(std::move(filled));
    // Returned so that a caller can chain Sort to the filling.
    return model;
}

// Negative, zero or positive, as Sort expects; zero marks a tie, which leaves the two rows in
// their former order.
int CompareColumn(const ReportRow& a, const ReportRow& b, std::size_t column)
{
    return a.texts[column].compare(b.texts[column]);
}

std::vector<std::intptr_t> DataInOrder(const ReportModel& model)
{
    std::vector<std::intptr_t> data;
    for (int i = 0; i < model.RowCount(); ++i)
        data.push_back(model.Row(i)->data);
    return data;
}

TEST(ReportModelTest, RowsSortStablyByTheComparatorAndKeepTheirData)
{
    // The order lists the starting positions expected from top to bottom after the sort.
    struct SortCase {
        const char* name;
        ReportModel::Comparator compare;
        std::vector<std::intptr_t> order;
    };
    // By name, ALPHA^A is at 3 and 6, DOE^JANE at 0, 2 and 5, ROE^RICHARD at 1 and 4. Descending
    // negates the comparator instead of reversing the result, so ties still run forwards: 1, 4 and
    // not 4, 1.
    const std::vector<SortCase> cases = {
        {"name ascending", [](auto& a, auto& b) { return CompareColumn(a, b, 0); }, {3, 6, 0, 2, 5, 1, 4}},
        {"name descending", [](auto& a, auto& b) { return -CompareColumn(a, b, 0); }, {1, 4, 0, 2, 5, 3, 6}},
        {"modality", [](auto& a, auto& b) { return CompareColumn(a, b, 1); }, {4, 0, 3, 1, 2, 6, 5}},
        {"name, then modality descending",
         [](auto& a, auto& b) {
             // Modality decides only between equal names, and backwards: the DOE^JANE rows come
             // out as US, MR, CT, which is 5, 2, 0.
             const int byName = CompareColumn(a, b, 0);
             return byName != 0 ? byName : -CompareColumn(a, b, 1);
         },
         {6, 3, 5, 2, 0, 1, 4}},
        {"all equal", [](auto&, auto&) { return 0; }, {0, 1, 2, 3, 4, 5, 6}},
    };
    // Must match the table in FillPatients entry for entry, since each row's data is used as an
    // index into it.
    const std::vector<std::pair<std::string, std::string>> original = {
        {"DOE^JANE", "CT"},    {"ROE^RICHARD", "MR"}, {"DOE^JANE", "MR"}, {"ALPHA^A", "CT"},
        {"ROE^RICHARD", "CR"}, {"DOE^JANE", "US"},    {"ALPHA^A", "MR"}};
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, because ties depend on the order before the sort and an
        // earlier case would have changed it.
        ReportModel model;
        FillPatients(model).Sort(c.compare);
        EXPECT_EQ(DataInOrder(model), c.order);
        // each row keeps its own texts with its data
        for (int i = 0; i < model.RowCount(); ++i) {
            const ReportRow& row = *model.Row(i);
            EXPECT_EQ(row.texts[0], original[static_cast<std::size_t>(row.data)].first);
            EXPECT_EQ(model.data(model.index(i, 1), Qt::DisplayRole).toString().toStdString(),
                      original[static_cast<std::size_t>(row.data)].second);
        }
    }
}

TEST(ReportModelTest, SelectionAndHeldIndicesFollowTheirRowsThroughASort)
{
    ReportModel model;
    FillPatients(model);
    QItemSelectionModel selection(&model);
    selection.select(model.index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);  // ROE^RICHARD CR
    // Qt updates a persistent index only when the model reports its moves, so this fails if Sort
    // rearranges rows silently.
    const QPersistentModelIndex held(model.index(3, 1));                                           // ALPHA^A CT
    // The new order is 4, 0, 3, 1, 2, 6, 5, so the selected row moves from 4 to 0 and the held one
    // from 3 to 2.
    model.Sort([](auto& a, auto& b) { return CompareColumn(a, b, 1); });
    // Lists only rows selected in all their columns, so a selection that was split by the sort
    // would not count.
    const QModelIndexList selected = selection.selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(model.Row(selected[0].row())->data, 4);
    EXPECT_EQ(model.Row(held.row())->data, 3);
    EXPECT_EQ(held.column(), 1);
}

TEST(ReportModelTest, CellsShowTheirTextsAlignmentIconAndStyle)
{
    ReportModel model;
    FillPatients(model);
    QPixmap key(8, 8);
    key.fill(Qt::red);
    model.SetIcons({key});
    ASSERT_TRUE(model.SetRowIcon(2, 0));
    // Seven rows end at index 6 and two columns at index 1, so row 7 here and column 2 below are
    // refused.
    EXPECT_FALSE(model.SetRowIcon(7, 0));
    ASSERT_TRUE(model.SetCellText(1, 1, "\xC9tude"));  // Windows-1252 text from a DICOM value
    EXPECT_FALSE(model.SetCellText(1, 2, "no such column"));

    model.SetStyleCallback([](const ReportRow& row, int, int column) {
        CellStyle style;
        if (row.data == 2 && column == 1) {
            style.text = QColor(0, 0, 0);
            style.background = QColor(255, 160, 122);
        }
        return style;
    });
    // Byte C9 is U+00C9 in Windows-1252, which UTF-8 writes as C3 89; reading the cell as UTF-8
    // would not give this letter.
    EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QString::fromUtf8("\xC3\x89tude"));
    EXPECT_EQ(model.data(model.index(2, 1), Qt::BackgroundRole).value<QColor>(), QColor(255, 160, 122));
    EXPECT_EQ(model.data(model.index(2, 1), Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
    // What the style leaves unset comes back as an invalid value, so a view keeps its own default.
    EXPECT_FALSE(model.data(model.index(2, 0), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model.data(model.index(2, 1), Qt::FontRole).isValid());
    EXPECT_EQ(model.data(model.index(2, 0), Qt::DecorationRole).value<QPixmap>().toImage(), key.toImage());
    EXPECT_FALSE(model.data(model.index(3, 0), Qt::DecorationRole).isValid());
    // The column asked only for AlignRight; the model adds the vertical centring.
    EXPECT_EQ(model.data(model.index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Mod");
    // Ids are looked up, not positions: 8 was given to the second column, and 5 to none.
    EXPECT_EQ(model.ColumnOfId(8), 1);
    EXPECT_EQ(model.ColumnOfId(5), -1);
}

TEST(ReportModelTest, RowsInsertAndRemoveAtTheirPlaces)
{
    ReportModel model;
    FillPatients(model);
    // The result is the index where the row landed. A position past the end appends: after the
    // first insert there are eight rows, so 999 becomes 8.
    EXPECT_EQ(model.InsertRow(1, {{"NEW^ONE"}, -1, 100}), 1);
    EXPECT_EQ(model.InsertRow(999, {{"LAST^ONE"}, -1, 101}), 8);
    EXPECT_EQ(model.Row(1)->data, 100);
    EXPECT_EQ(model.Row(8)->data, 101);
    // a row with fewer texts than columns shows empty cells
    EXPECT_EQ(model.data(model.index(8, 1), Qt::DisplayRole).toString(), "");
    // Removing the first row shifts the others up, so index 8 no longer exists and the row with
    // data 100 moves from 1 to 0.
    EXPECT_TRUE(model.RemoveRow(0));
    EXPECT_FALSE(model.RemoveRow(8));
    EXPECT_EQ(model.Row(0)->data, 100);
    // Out of range on either side gives null, so a caller must check before using the row.
    EXPECT_EQ(model.Row(8), nullptr);
    EXPECT_EQ(model.Row(-1), nullptr);
    model.RemoveAllRows();
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
