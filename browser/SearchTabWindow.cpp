/*
 * Runs the advanced search window as a view on a CSearchTab, which owns the field values, the list
 * rows and the remembered choices. OnInitDialog fills the lists, then restores or resets the
 * fields; after that UpdateData(false) writes the tab's values to the controls and
 * UpdateData(true) reads them back, both through DoDataExchange. Visibility follows the combos, so
 * it is updated after they are written and before the form is read. Button clicks arrive in
 * OnCommand, combo choices through Qt signals. Closing detaches the window from the tab first and
 * deletes the window later.
 */
#include "browser/SearchTabWindow.h"

#include "browser/SearchTabForms.h"
#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "platform/Notice.h"
#include "platform/ui/DataExchange.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <utility>

namespace {

// The number edits in the order they are checked: id, minimum, maximum, default.
struct SearchWinNumber {
    int id;
    int minimum;
    int maximum;
    // Replaces a text that is no number, and in ValidateNumberFields also a number out of range.
    int fallback;
};
// The limits fit an int, so a checked value can be stored in the tab's fields; the largest is the
// maximum of a 32-bit int.
constexpr SearchWinNumber kSearchWinNumbers[] = {
    {196, 0, 150, 0},
    {201, 0, 150, 0},
    {205, 0, 99999999, 1},
    {212, 0, 2147483647, 100},
};

// An id outside the table yields the first entry, so callers must pass a listed id.
const SearchWinNumber& SearchWinNumberOf(int id)
{
    for (const SearchWinNumber& number : kSearchWinNumbers)
        if (number.id == id)
            return number;
    return kSearchWinNumbers[0];
}

// The position is the option's number: FillLists stores it as item data, which is later compared
// with the tab's date constants. Reordering the texts would change what each option does.
constexpr const char* kSearchWinDateOptions[] = {"Any date and time", "Within the last", "Between",
                                                 "Yesterday",         "Today",           "Tomorrow"};

// Roles that may narrow the JSON form to the user's own patients.
constexpr int kSearchWinJsonRoles[] = {4, 3, 7, 10, 8, 11};

// Drops the old selection before restoring, since SelectListItems only adds. An empty list is left
// alone, as the priorities are on the DICOM form.
void SearchWinSelectFirstUnless(std::vector<SearchListItem>& list, const std::vector<std::string>& remembered)
{
    for (SearchListItem& item : list)
        item.selected = false;
    if (!CSearchTab::SelectListItems(list, remembered) && !list.empty())
        list.front().selected = true;
}

// Keeps the order of the texts and gives the rows no server values.
std::vector<SearchListItem> SearchWinItems(const TextList& texts)
{
    std::vector<SearchListItem> items;
    for (const std::string& text : texts)
        items.push_back({text, {}, false});
    return items;
}

// Today by the local clock of the machine.
SearchDate SearchWinToday()
{
    const QDate today = QDate::currentDate();
    return {today.year(), today.month(), today.day()};
}

}  // namespace

// The tab's formMode must be set beforehand, because it picks the template here and cannot change
// the controls afterwards. The window keeps its own server list for rebuilding the status rows
// later. The callback captures this window, so ReleaseTab must clear it before the window is gone.
CSearchTabWindow::CSearchTabWindow(CSearchTab& tab, ServerInfoList servers, QWidget* parent)
    : platform::ui::Dialog(searchform::MakeTemplate(tab.formMode), parent), tab_(tab), servers_(std::move(servers))
{
    tab_.closeWindow = [this] { OnSearchclose(); };
    tab_.dialogParent = this;
}

// Covers a window destroyed without OnSearchclose, for example by its parent or after a failed
// Create.
CSearchTabWindow::~CSearchTabWindow()
{
    // After a close the tab may already be gone; the close let go of it.
    if (!closing_)
        ReleaseTab();
}

// Takes back what the constructor and Open set on the tab. The parent pointer is cleared only if
// it still names this window, so that another dialog's entry survives.
void CSearchTabWindow::ReleaseTab()
{
    tab_.closeWindow = nullptr;
    if (tab_.dialogParent == this)
        tab_.dialogParent = nullptr;
    tab_.SetWindowOpen(false);
}

// Returns null when creation fails; deleting the window then runs ReleaseTab, which also undoes
// SetWindowOpen(true). On success the window deletes itself after closing, so the caller must not
// keep the pointer beyond that.
CSearchTabWindow* CSearchTabWindow::Open(CSearchTab& tab, const ServerInfoList& servers, QWidget* parent)
{
    auto* window = new CSearchTabWindow(tab, servers, parent);
    tab.SetWindowOpen(true);
    if (!window->Create()) {
        delete window;
        return nullptr;
    }
    return window;
}

// A control the form lacks counts as unchecked, so callers need not test the form first.
bool CSearchTabWindow::IsChecked(int id) const
{
    auto* box = platform::GetDlgItemAs<QAbstractButton>(*this, id);
    return box != nullptr && box->isChecked();
}

void CSearchTabWindow::SetChecked(int id, bool checked)
{
    if (auto* box = platform::GetDlgItemAs<QAbstractButton>(*this, id))
        box->setChecked(checked);
}

std::string CSearchTabWindow::ItemText(int id) const
{
    auto* edit = platform::GetDlgItemAs<QLineEdit>(*this, id);
    return edit != nullptr ? edit->text().toStdString() : std::string();
}

void CSearchTabWindow::SetItemText(int id, const std::string& text)
{
    if (auto* edit = platform::GetDlgItemAs<QLineEdit>(*this, id))
        edit->setText(QString::fromStdString(text));
}

void CSearchTabWindow::ShowControl(int id, bool shown, bool enabled)
{
    if (QWidget* control = Item(id)) {
        control->setVisible(shown);
        control->setEnabled(enabled);
    }
}

// Moves a number out of range to the nearer limit, while text without a number, or too large for a
// long long, gives the fallback. With limits 0 to 150, "200" becomes "150", and "" becomes the
// fallback.
std::string CSearchTabWindow::ClampNumberText(const std::string& text, int minimum, int maximum, int fallback)
{
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str() || errno == ERANGE)
        return std::to_string(fallback);
    if (value < minimum)
        return std::to_string(minimum);
    if (value > maximum)
        return std::to_string(maximum);
    return std::to_string(value);
}

// Unlike ClampNumberText, it puts the default in place of a number out of range: "200" in edit 196
// becomes "0", not "150". Edits the form does not hold are skipped.
void CSearchTabWindow::ValidateNumberFields()
{
    for (const SearchWinNumber& number : kSearchWinNumbers) {
        auto* edit = platform::GetDlgItemAs<QLineEdit>(*this, number.id);
        if (edit == nullptr)
            continue;
        const std::string text = edit->text().toStdString();
        errno = 0;
        char* end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str() || errno == ERANGE || value < number.minimum || value > number.maximum)
            edit->setText(QString::number(number.fallback));
    }
}

// Links box and list by row number alone, so both must have the same order and the list must not
// be rebuilt without filling the box again. A form without the box leaves the list as it is.
void CSearchTabWindow::ExchangeList(int id, std::vector<SearchListItem>& list, bool save)
{
    auto* box = platform::GetDlgItemAs<QListWidget>(*this, id);
    if (box == nullptr)
        return;
    if (save) {
        // Stops at the shorter of the two, which keeps the index valid if their lengths differ.
        for (int row = 0; row < box->count() && static_cast<std::size_t>(row) < list.size(); ++row)
            list[static_cast<std::size_t>(row)].selected = box->item(row)->isSelected();
        return;
    }
    box->clear();
    int first = -1;
    for (const SearchListItem& item : list) {
        // The tab keeps the sorted lists in order; the box must not reorder its rows.
        box->setSortingEnabled(false);
        box->addItem(QString::fromStdString(item.text));
        // The row just added is the last one only because sorting is off. It is selected after the
        // insert, since an item takes its selection from the box that holds it.
        box->item(box->count() - 1)->setSelected(item.selected);
        if (item.selected && first < 0)
            first = box->count() - 1;
    }
    // The first selected row at the top, or the top when nothing is selected.
    if (first >= 0)
        box->scrollToItem(box->item(first), QAbstractItemView::PositionAtTop);
    else
        box->scrollToTop();
}

// Moves the whole form in one direction, from controls to tab when saving and from tab to controls
// otherwise. Controls that only some forms hold are guarded by HasForm or by a null test.
void CSearchTabWindow::DoDataExchange(platform::ui::DataExchange& exchange)
{
    const bool save = exchange.SaveAndValidate();
    for (const SearchWinNumber& number : kSearchWinNumbers) {
        // The last branch takes any id not named before it, so a new entry in kSearchWinNumbers
        // needs a branch here or it would share maximumResults.
        int* field = number.id == 196   ? &tab_.firstAge
                     : number.id == 201 ? &tab_.secondAge
                     : number.id == 205 ? &tab_.dayHourCount
                                        : &tab_.maximumResults;
        exchange.Int(number.id, *field, number.minimum, number.maximum);
    }
    exchange.Text(193, tab_.patientName);
    exchange.Text(192, tab_.patientID);
    exchange.Text(198, tab_.accessionNumber);
    exchange.Text(194, tab_.initialLastFour);
    // After a field that cannot be read, the combos, checks, lists and dates keep their old values
    // in the tab.
    if (exchange.Failed())
        return;
    exchange.ComboIndex(195, tab_.ageMode);
    exchange.ComboIndex(197, tab_.sexSelection);
    exchange.ComboIndex(206, tab_.dayHourUnit);
    exchange.ComboIndex(404, tab_.searchDateSelection);
    exchange.ComboIndex(209, tab_.favoriteIndex);
    if (HasForm(200))
        exchange.ComboIndex(200, tab_.workflowSelection);
    // Carried by item data rather than by row, so dateOption holds the option's number itself.
    if (auto* option = platform::GetDlgItemAs<QComboBox>(*this, 1614)) {
        if (save)
            tab_.dateOption = option->currentData().toInt();
        else
            option->setCurrentIndex(option->findData(tab_.dateOption));
    }
    exchange.Check(1470, tab_.unreadOnly);
    exchange.Check(1621, tab_.defaultChecked);
    if (HasForm(1545))
        exchange.Check(1545, tab_.onlyMyPatients);
    if (HasForm(1608))
        exchange.Check(1608, tab_.includeUnfilledOrders);

    ExchangeList(199, tab_.statuses, save);
    ExchangeList(1303, tab_.modalities, save);
    ExchangeList(1314, tab_.bodyParts, save);
    // The DICOM form has the box too, but its priority list stays empty.
    if (tab_.formMode != CSearchTab::kFormDicom)
        ExchangeList(1315, tab_.priorities, save);
    // The short forms lack these three boxes, and ExchangeList returns at once for them.
    ExchangeList(1304, tab_.facilities, save);
    ExchangeList(1305, tab_.locations, save);
    ExchangeList(1312, tab_.origins, save);

    const std::pair<int, SearchDate*> pickers[] = {
        {231, &tab_.birthDates[0]}, {233, &tab_.birthDates[1]}, {208, &tab_.studyDates[0]}, {207, &tab_.studyDates[1]}};
    for (const auto& [id, date] : pickers) {
        auto* picker = platform::GetDlgItemAs<QDateEdit>(*this, id);
        if (picker == nullptr)
            continue;
        if (save) {
            const QDate shown = picker->date();
            *date = {shown.year(), shown.month(), shown.day()};
        } else if (date->year != 0) {
            // Year 0 marks a date not yet set; the picker then keeps what it shows.
            picker->setDate(QDate(date->year, date->month, date->day));
        }
    }
}

// Builds the rows in the tab and fills the two date combos directly. The list boxes get their rows
// only with the next UpdateData(false).
void CSearchTabWindow::FillLists()
{
    tab_.FillStudyStatusList(servers_);
    const CDataFromINI& data = *gDataFromINI;
    tab_.modalities = SearchWinItems(data.Modalities);
    tab_.bodyParts = SearchWinItems(data.BodyParts);
    tab_.FillServerLists(servers_);
    // FillServerLists does nothing for these forms, so rows left from an earlier form are removed
    // here.
    if (tab_.formMode != CSearchTab::kFormHttp && tab_.formMode != CSearchTab::kFormJson) {
        tab_.facilities.clear();
        tab_.locations.clear();
        tab_.origins.clear();
    }
    tab_.priorities.clear();
    if (tab_.formMode != CSearchTab::kFormDicom)
        tab_.priorities = SearchWinItems({"ALL", "STAT", "ASAP", "ROUTINE"});
    // Slots of rememberedLists used below: priorities 4, modalities 0, body parts 1. Without a
    // restore, an empty list makes the first row the selection.
    const bool restore = tab_.remembered;
    SearchWinSelectFirstUnless(tab_.priorities, restore ? tab_.rememberedLists[4] : std::vector<std::string>{});
    SearchWinSelectFirstUnless(tab_.modalities, restore ? tab_.rememberedLists[0] : std::vector<std::string>{});
    SearchWinSelectFirstUnless(tab_.bodyParts, restore ? tab_.rememberedLists[1] : std::vector<std::string>{});

    auto* kinds = platform::GetDlgItemAs<QComboBox>(*this, 404);
    kinds->clear();
    kinds->addItem("Performed Date", 0);
    // Runs parallel to the combo's rows and translates a row into its kind. On the JSON form it
    // ends as {0, 2, 3}, so row 1 means kind 2; the two must grow together.
    tab_.searchDateKinds = {0};
    if (tab_.formMode == CSearchTab::kFormHttp || tab_.formMode == CSearchTab::kFormJson) {
        kinds->addItem("Arrival Date", 2);
        tab_.searchDateKinds.push_back(2);
    }
    if (tab_.formMode == CSearchTab::kFormJson) {
        kinds->addItem("Last Updated Date", 3);
        tab_.searchDateKinds.push_back(3);
    }
    auto* options = platform::GetDlgItemAs<QComboBox>(*this, 1614);
    options->clear();
    for (int i = 0; i < 6; ++i)
        options->addItem(kSearchWinDateOptions[i], i);
}

void CSearchTabWindow::FillFavorites()
{
    auto* favorites = platform::GetDlgItemAs<QComboBox>(*this, 209);
    favorites->clear();
    for (const std::string& item : tab_.FavoriteItems())
        favorites->addItem(QString::fromStdString(item));
    // After a favorite is removed the old index may lie past the end: with 3 rows left, index 3
    // falls back to 0.
    if (tab_.favoriteIndex >= favorites->count())
        tab_.favoriteIndex = 0;
    favorites->setCurrentIndex(tab_.favoriteIndex);
}

// Prepares the tab's values first, then the lists, then the state of the controls, and connects
// the combos last. An exception is logged and the method still returns true.
bool CSearchTabWindow::OnInitDialog()
{
    try {
        setWindowTitle("VOST Quil Advanced Search");
        json_ = gIsOnline && tab_.server.type == SERVER_TYPE_JSON;
        const int form = tab_.formMode;
        const bool restore = tab_.remembered;

        tab_.ageMode = restore ? tab_.rememberedAgeMode : 0;
        tab_.sexSelection = restore ? tab_.rememberedSex : 0;
        tab_.dayHourUnit = restore ? tab_.rememberedDayHour : 0;
        tab_.workflowSelection = restore ? tab_.rememberedWorkflow : 0;
        tab_.searchDateSelection = restore ? tab_.rememberedSearchDate : 0;
        tab_.dateOption = restore ? tab_.rememberedDateOption : CSearchTab::kAnyDate;
        // On a restore these two numbers are not reset and keep the values the tab holds.
        if (!restore) {
            tab_.dayHourCount = 1;
            tab_.maximumResults = 100;
        }
        FillLists();
        // The remembered row may come from a form with more date kinds. Row 2 of the JSON form is
        // out of range on the HTTP form, which has two rows, so it becomes 0.
        if (tab_.searchDateSelection < 0 ||
            static_cast<std::size_t>(tab_.searchDateSelection) >= tab_.searchDateKinds.size())
            tab_.searchDateSelection = 0;
        // Eight digits match this edit's maximum of 99999999.
        platform::GetDlgItemAs<QLineEdit>(*this, 205)->setMaxLength(8);
        for (int id : {231, 233, 208, 207})
            platform::GetDlgItemAs<QDateEdit>(*this, id)->setDisplayFormat("MM/dd/yyyy");

        Item(1470)->setEnabled(tab_.server.features.ServerStudyStatusList || form == CSearchTab::kFormJson);
        // Check box 1608 exists only on the JSON form, so the form is tested before the pointer is
        // used.
        if (form == CSearchTab::kFormJson)
            Item(1608)->setEnabled(!tab_.unreadOnly && json_);
        Item(212)->setEnabled(gIsOnline);
        if (QWidget* mine = Item(1545)) {
            // Either of these two roles is enough on any form that has the box; the JSON form
            // accepts further ones.
            bool allowed = tab_.server.roles.Get(4) || tab_.server.roles.Get(3);
            if (form == CSearchTab::kFormJson)
                for (int role : kSearchWinJsonRoles)
                    allowed = allowed || tab_.server.roles.Get(role);
            mine->setEnabled(allowed);
        }
        if (form == CSearchTab::kFormOffline) {
            if (tab_.server.type == SERVER_TYPE_DICOM) {
                ShowControl(1541, false);
                ShowControl(1315, false);
            }
            if (tab_.server.type == SERVER_TYPE_HTTP || tab_.server.type == SERVER_TYPE_DICOM) {
                ShowControl(1542, false);
                ShowControl(200, false);
                // The combo is hidden here, so a remembered choice must not stay behind where the
                // user cannot see it.
                tab_.workflowSelection = 0;
            }
        }

        // A first opening ends in the same state as the Clear button, because OnSearchreset also
        // writes the controls.
        if (!restore) {
            tab_.favoriteIndex = 0;
            FillFavorites();
            tab_.OnSelChangeFavorite(0);
            OnSearchreset();
        } else {
            tab_.favoriteIndex = tab_.rememberedFavorite;
            FillFavorites();
            // Set by hand, because the restored favorite does not go through OnSelChangeFavorite.
            tab_.lastFavoriteSelection = tab_.favoriteIndex;
            UpdateData(false);
        }
        EnableDisable();
        UpdateAgeFields();
        tab_.remembered = true;
        OnSelEndOkDateOption();

        // The activated signal comes from the user's choice and not from setCurrentIndex, so
        // filling and refreshing do not run these handlers.
        connect(platform::GetDlgItemAs<QComboBox>(*this, 195), &QComboBox::activated, this, [this] {
            tab_.ageMode = platform::GetDlgItemAs<QComboBox>(*this, 195)->currentIndex();
            UpdateAgeFields();
        });
        connect(platform::GetDlgItemAs<QComboBox>(*this, 1614), &QComboBox::activated, this,
                [this] { OnSelEndOkDateOption(); });
        connect(platform::GetDlgItemAs<QComboBox>(*this, 209), &QComboBox::activated, this, [this](int index) {
            // Numbers are repaired first so that the reading does not stop on them. The current
            // fields reach the tab before the favorite changes, and Refresh then shows what the
            // tab made of them.
            ValidateNumberFields();
            UpdateData(true);
            tab_.OnSelChangeFavorite(index);
            Refresh();
        });
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CSearchTabWindow::OnInitDialog: %s", error.what());
    }
    return true;
}

// The favorites come first, since filling them may correct favoriteIndex before it is written. The
// last three calls read the combos and so must follow UpdateData(false).
void CSearchTabWindow::Refresh()
{
    FillFavorites();
    UpdateData(false);
    EnableDisable();
    UpdateAgeFields();
    OnSelEndOkDateOption();
}

// Reads the combo, not the tab. With row 0 chosen, neither Remove nor "Default search" can be
// used.
void CSearchTabWindow::EnableDisable()
{
    const int selection = platform::GetDlgItemAs<QComboBox>(*this, 209)->currentIndex();
    Item(228)->setEnabled(selection > 0);
    Item(1621)->setEnabled(selection != 0);
}

// Picks edits or date pickers for the chosen mode. "Age between" shows both edits and the "and"
// label, "Birth Date between" both pickers and the label; with no age mode set, the first picker
// stays visible but disabled.
void CSearchTabWindow::UpdateAgeFields()
{
    const int mode = platform::GetDlgItemAs<QComboBox>(*this, 195)->currentIndex();
    const bool age = mode >= CSearchTab::kAgeEqual && mode <= CSearchTab::kAgeBetween;
    const bool firstAge = age;
    const bool secondAge = mode == CSearchTab::kAgeBetween;
    // A hidden age edit must hold a valid number, or reading the form would stop on it.
    for (const auto& [id, shown] : {std::pair{196, firstAge}, std::pair{201, secondAge}}) {
        QWidget* edit = Item(id);
        // isVisibleTo tells whether the edit would show with the window, so the test also works
        // before the window itself is on screen. An edit that is already hidden is not touched
        // again.
        if (edit->isVisibleTo(this) && !shown) {
            const SearchWinNumber& number = SearchWinNumberOf(id);
            SetItemText(id, ClampNumberText(ItemText(id), number.minimum, number.maximum, number.fallback));
        }
        ShowControl(id, shown);
    }
    ShowControl(231, !age, mode != CSearchTab::kAgeAny);
    ShowControl(233, mode == CSearchTab::kBirthDateBetween);
    ShowControl(234, mode == CSearchTab::kBirthDateBetween || mode == CSearchTab::kAgeBetween);
}

void CSearchTabWindow::OnSelEndOkDateOption()
{
    const int option = platform::GetDlgItemAs<QComboBox>(*this, 1614)->currentData().toInt();
    const bool between = option == CSearchTab::kBetween;
    const bool within = option == CSearchTab::kWithinLast;
    ShowControl(208, between);
    ShowControl(227, between);
    ShowControl(207, between);
    ShowControl(205, within);
    ShowControl(206, within);
    // The hidden count must still be readable as a number, so an empty one gets its default.
    if (!within && ItemText(205).empty())
        SetItemText(205, "1");
}

// Serves both check boxes, 1470 and 1608, and reads them from the controls, so callers must set
// the boxes first. Unread only and unfilled orders exclude each other: ticking the first clears
// and disables the second.
void CSearchTabWindow::OnUnreadOnly()
{
    ValidateNumberFields();
    tab_.unreadOnly = IsChecked(1470);
    if (tab_.formMode == CSearchTab::kFormJson && json_) {
        tab_.includeUnfilledOrders = IsChecked(1608);
        if (tab_.unreadOnly) {
            SetChecked(1608, false);
            tab_.includeUnfilledOrders = false;
        }
        Item(1608)->setEnabled(!tab_.unreadOnly);
    }
    // The new filter changes the rows, so the remembered names are dropped and FillStudyStatusList
    // applies its default: "ALL" if it is offered, else each row.
    tab_.rememberedLists[3].clear();
    tab_.FillStudyStatusList(servers_);
    ExchangeList(199, tab_.statuses, false);
}

void CSearchTabWindow::OnShowOnlyMyPatients()
{
    ValidateNumberFields();
    tab_.onlyMyPatients = IsChecked(1545);
}

// Puts the fields, the remembered choices and the controls back to their defaults. It also runs on
// a first opening, after FillLists, because it selects among rows that must already exist.
void CSearchTabWindow::OnSearchreset()
{
    try {
        const int form = tab_.formMode;
        tab_.patientName.clear();
        tab_.patientID.clear();
        tab_.accessionNumber.clear();
        tab_.initialLastFour.clear();
        tab_.ageMode = CSearchTab::kAgeAny;
        tab_.sexSelection = 0;
        tab_.dayHourUnit = CSearchTab::kDays;
        tab_.dayHourCount = 1;
        const SearchDate today = SearchWinToday();
        tab_.birthDates = {today, today};
        tab_.studyDates = {today, today};
        tab_.firstAge = 0;
        tab_.secondAge = 0;
        tab_.favoriteIndex = 0;
        // What a reopened window shows is what "Clear" left.
        tab_.rememberedAgeMode = 0;
        tab_.rememberedSex = 0;
        tab_.rememberedDayHour = 0;
        tab_.rememberedWorkflow = 0;
        tab_.rememberedSearchDate = 0;
        tab_.rememberedDateOption = 0;
        tab_.rememberedFavorite = 0;
        for (auto& list : tab_.rememberedLists)
            list.clear();
        const std::vector<std::string> none;
        SearchWinSelectFirstUnless(tab_.modalities, none);
        SearchWinSelectFirstUnless(tab_.bodyParts, none);
        if (form == CSearchTab::kFormHttp || form == CSearchTab::kFormJson) {
            SearchWinSelectFirstUnless(tab_.origins, none);
            SearchWinSelectFirstUnless(tab_.facilities, none);
            SearchWinSelectFirstUnless(tab_.locations, none);
            // The other forms offer a single date kind, so their selection is already 0.
            tab_.searchDateSelection = 0;
        }
        if (form == CSearchTab::kFormOffline || form == CSearchTab::kFormJson)
            tab_.workflowSelection = 0;
        if (form != CSearchTab::kFormDicom)
            SearchWinSelectFirstUnless(tab_.priorities, none);
        tab_.maximumResults = 100;
        tab_.dateOption = CSearchTab::kAnyDate;
        tab_.defaultChecked = false;
        tab_.onlyMyPatients = false;
        tab_.unreadOnly = false;
        // OnUnreadOnly below takes its values from the check boxes, so the cleared state must be
        // in the controls before it runs.
        UpdateData(false);
        SetChecked(1470, false);
        if (form == CSearchTab::kFormJson)
            SetChecked(1608, true);
        OnUnreadOnly();
        if (form == CSearchTab::kFormJson) {
            // Repeated after OnUnreadOnly, which leaves this value alone when the JSON form is
            // used without a JSON server online.
            tab_.includeUnfilledOrders = true;
            SetChecked(1608, true);
        }
        SetChecked(1545, false);
        tab_.onlyMyPatients = false;
        // Writes the form once more, now with the status rows rebuilt and the flags final.
        UpdateData(false);
        EnableDisable();
        UpdateAgeFields();
        OnSelEndOkDateOption();
        tab_.remembered = true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CSearchTabWindow::OnSearchreset: %s", error.what());
    }
}

// Can be reached from the Close button, from OnCancel and through the tab's closeWindow; closing_
// makes a second call harmless.
void CSearchTabWindow::OnSearchclose()
{
    if (closing_)
        return;
    // Set before anything else, so that a call coming back during the close returns at once and
    // the destructor leaves the tab alone.
    closing_ = true;
    ReleaseTab();
    EndDialog(platform::IDCANCEL);
    // The call may come from one of the window's own handlers, so the object must live until
    // control is back in the event loop.
    deleteLater();
}

void CSearchTabWindow::OnSearch()
{
    // Hidden fields first, so that only a visible field can stop the reading.
    UpdateAgeFields();
    OnSelEndOkDateOption();
    // A visible field that cannot be read stops the search and leaves the window open.
    if (!UpdateData(true))
        return;
    tab_.OnSearchBn();
}

// Does the same as the Search button; nothing here ends the dialog.
void CSearchTabWindow::OnOK()
{
    OnSearch();
}

// Takes the full closing path, so the tab is released however the window is dismissed.
void CSearchTabWindow::OnCancel()
{
    OnSearchclose();
}

// Routes clicks by control id; ids without a case are ignored. Exceptions end here in the log,
// since Qt's event loop is no place for them to pass through.
void CSearchTabWindow::OnCommand(int id)
{
    try {
        switch (id) {
        case 213: OnSearchreset(); break;
        case 214: OnSearchclose(); break;
        case 215: OnSearch(); break;
        case 1470:
        case 1608: OnUnreadOnly(); break;
        case 1545: OnShowOnlyMyPatients(); break;
        case 1617:
            UpdateAgeFields();
            OnSelEndOkDateOption();
            // Saving needs a form that could be read, and the refresh follows only if the tab
            // reports success.
            if (UpdateData(true) && tab_.OnSavesearchbn())
                Refresh();
            break;
        case 228:
            if (tab_.OnRemovefavorite())
                Refresh();
            break;
        case 1621:
            // The result is not tested. If a bad number stops the reading, defaultChecked is not
            // updated, which is why the next line asks the check box itself.
            UpdateData(true);
            tab_.OnDefaultSearch(IsChecked(1621));
            Refresh();
            break;
        default: break;
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CSearchTabWindow::OnCommand: %s", error.what());
    }
}
