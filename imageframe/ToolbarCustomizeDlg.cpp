#include "imageframe/ToolbarCustomizeDlg.h"

#include "imageframe/ImageFrame.h"
#include "platform/Window.h"
#include "platform/ui/CommandToolBar.h"
#include "platform/ui/ReportList.h"

#include <QImage>
#include <QPushButton>

namespace {

platform::DialogTemplate CustomizeTemplate()
{
    using platform::DialogControlKind;
    platform::DialogTemplate t;
    t.id = CToolbarCustomizeDlg::kTemplateId;
    t.caption = "Customize Toolbar";
    t.width = 330;
    t.height = 220;
    t.controls = {
        {platform::IDC_STATIC, DialogControlKind::Label, 7, 7, 120, 10, "Available buttons:"},
        {CToolbarCustomizeDlg::IDC_AVAILABLE, DialogControlKind::Custom, 7, 19, 120, 175, ""},
        {platform::IDC_STATIC, DialogControlKind::Label, 200, 7, 120, 10, "Current buttons set:"},
        {CToolbarCustomizeDlg::IDC_CURRENT, DialogControlKind::Custom, 200, 19, 120, 175, ""},
        {CToolbarCustomizeDlg::IDC_ADD, DialogControlKind::Button, 136, 40, 56, 14, "Add ->"},
        {CToolbarCustomizeDlg::IDC_REMOVE, DialogControlKind::Button, 136, 60, 56, 14, "<- Remove"},
        {CToolbarCustomizeDlg::IDC_UP, DialogControlKind::Button, 136, 90, 56, 14, "Up"},
        {CToolbarCustomizeDlg::IDC_DOWN, DialogControlKind::Button, 136, 110, 56, 14, "Down"},
        {CToolbarCustomizeDlg::IDC_APPLY, DialogControlKind::Button, 136, 200, 56, 14, "Apply"},
        {1, DialogControlKind::Button, 200, 200, 56, 14, "OK", false, false, platform::ControlStyle::DefaultButton},
        {2, DialogControlKind::Button, 264, 200, 56, 14, "Close"},
    };
    return t;
}

platform::DialogBuildOptions CustomizeOptions()
{
    platform::DialogBuildOptions options;
    options.factory = [](QWidget& dialog, const platform::DialogControl&) -> QWidget* {
        auto* list = new platform::ReportList(&dialog);
        list->SetColumns({{0, "Icon", 36, Qt::AlignLeft}, {1, "Name", 130, Qt::AlignLeft}});
        list->setIconSize(QSize(32, 21));
        return list;
    };
    return options;
}

std::string RowText(const std::string& caption, int id, bool dropDown)
{
    std::string text = id == 0 ? "-- Separator --" : caption;
    if (dropDown)
        text += "*";
    return text;
}

}  // namespace

CToolbarCustomizeDlg::CToolbarCustomizeDlg(CImageFrame* owner, QWidget* parent)
    : platform::ui::Dialog(CustomizeTemplate(), parent, CustomizeOptions()), owner_(owner)
{}

platform::ReportList* CToolbarCustomizeDlg::CurrentList() const
{
    return dynamic_cast<platform::ReportList*>(Item(IDC_CURRENT));
}

platform::ReportList* CToolbarCustomizeDlg::AvailableList() const
{
    return dynamic_cast<platform::ReportList*>(Item(IDC_AVAILABLE));
}

bool CToolbarCustomizeDlg::OnInitDialog()
{
    if (owner_ != nullptr)
        items_ = ToolbarInfoList().Items();
    const QImage strip(":/imageframe/toolbar.png");
    const std::vector<QPixmap> pictures = platform::CommandToolBar::CutImageStrip(strip, 32, Qt::white);
    for (platform::ReportList* list : {CurrentList(), AvailableList()}) {
        if (list == nullptr)
            continue;
        list->Model().SetIcons(pictures);
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, list] {
            const bool current = list == CurrentList();
            for (int id : {IDC_UP, IDC_DOWN, IDC_REMOVE})
                if (QWidget* button = Item(id))
                    button->setEnabled(current);
            if (QWidget* add = Item(IDC_ADD))
                add->setEnabled(!current);
        });
    }
    if (AvailableList() != nullptr)
        QObject::connect(AvailableList(), &platform::ReportList::RowDoubleClicked, this, [this] { OnAdd(); });
    FillAvailableList();
    FillCurrentList();
    if (CurrentList() != nullptr && CurrentList()->Model().RowCount() > 0) {
        CurrentList()->SelectRow(0);
        CurrentList()->setFocus();
        return false;
    }
    return true;
}

int CToolbarCustomizeDlg::ImageForCommand(int id) const
{
    if (owner_ == nullptr)
        return 0;
    const auto& entries = owner_->GetCatalogue().entries;
    for (std::size_t n = 0; n < entries.size(); ++n)
        if (entries[n].id == id)
            return owner_->GetToolbarImageIndex(static_cast<int>(n));
    return 0;
}

CQuilToolbarInfoItem CToolbarCustomizeDlg::ItemOfEntry(int position) const
{
    CQuilToolbarInfoItem item;
    if (owner_ == nullptr)
        return item;
    const auto& entries = owner_->GetCatalogue().entries;
    if (position < 0 || position >= static_cast<int>(entries.size()))
        return item;
    const CQuilToolbarInfoIDsMap& entry = entries[static_cast<std::size_t>(position)];
    item.key = entry.key;
    item.caption = entry.caption;
    item.id = entry.id;
    item.dropDown = entry.dropDown;
    item.image = position;
    return item;
}

void CToolbarCustomizeDlg::FillAvailableList()
{
    platform::ReportList* list = AvailableList();
    if (list == nullptr || owner_ == nullptr)
        return;
    std::vector<platform::ReportRow> rows;
    const auto& entries = owner_->GetCatalogue().entries;
    for (std::size_t n = 0; n < entries.size(); ++n)
        rows.push_back({{"", RowText(entries[n].caption, entries[n].id, entries[n].dropDown)},
                        owner_->GetToolbarImageIndex(static_cast<int>(n)),
                        static_cast<std::intptr_t>(n)});
    list->Model().SetRows(std::move(rows));
}

void CToolbarCustomizeDlg::FillCurrentList()
{
    platform::ReportList* list = CurrentList();
    if (list == nullptr)
        return;
    std::vector<platform::ReportRow> rows;
    for (const CQuilToolbarInfoItem& item : items_)
        rows.push_back({{"", RowText(item.caption, item.id, item.dropDown)}, ImageForCommand(item.id), 0});
    list->Model().SetRows(std::move(rows));
}

void CToolbarCustomizeDlg::SelectCurrent(int row)
{
    if (CurrentList() != nullptr && row >= 0) {
        CurrentList()->SelectRow(row);
        CurrentList()->scrollTo(CurrentList()->model()->index(row, 0));
    }
}

void CToolbarCustomizeDlg::OnAdd()
{
    const int p = CurrentList() != nullptr ? CurrentList()->SelectedRow() : -1;
    const int a = AvailableList() != nullptr ? AvailableList()->SelectedRow() : -1;
    if (p < 0 || a < 0)
        return;
    const platform::ReportRow* row = AvailableList()->Model().Row(a);
    items_.insert(items_.begin() + p, ItemOfEntry(static_cast<int>(row->data)));
    FillCurrentList();
    SelectCurrent(p);
}

void CToolbarCustomizeDlg::OnRemove()
{
    const int p = CurrentList() != nullptr ? CurrentList()->SelectedRow() : -1;
    // The toolbar keeps at least one button.
    if (p < 0 || items_.size() < 2 || p >= static_cast<int>(items_.size()))
        return;
    items_.erase(items_.begin() + p);
    FillCurrentList();
    SelectCurrent(p < static_cast<int>(items_.size()) ? p : p - 1);
}

void CToolbarCustomizeDlg::OnUp()
{
    const int p = CurrentList() != nullptr ? CurrentList()->SelectedRow() : -1;
    if (p <= 0 || p >= static_cast<int>(items_.size()))
        return;
    std::swap(items_[static_cast<std::size_t>(p)], items_[static_cast<std::size_t>(p - 1)]);
    FillCurrentList();
    SelectCurrent(p - 1);
}

void CToolbarCustomizeDlg::OnDown()
{
    const int p = CurrentList() != nullptr ? CurrentList()->SelectedRow() : -1;
    if (p < 0 || p + 1 >= static_cast<int>(items_.size()))
        return;
    std::swap(items_[static_cast<std::size_t>(p)], items_[static_cast<std::size_t>(p + 1)]);
    FillCurrentList();
    SelectCurrent(p + 1);
}

void CToolbarCustomizeDlg::DropItem(platform::ReportList* source, platform::ReportList* target, int dropRow)
{
    if (source == nullptr || target == nullptr)
        return;
    const int dragged = source->SelectedRow();
    if (dragged < 0)
        return;
    const int targetRows = target->Model().RowCount();
    int at = dropRow < 0 || dropRow > targetRows ? targetRows : dropRow;
    if (source == target) {
        if (source == CurrentList()) {
            if (at > dragged)
                --at;  // counted after the row's removal
            CQuilToolbarInfoItem item = items_[static_cast<std::size_t>(dragged)];
            items_.erase(items_.begin() + dragged);
            at = std::min(at, static_cast<int>(items_.size()));
            items_.insert(items_.begin() + at, std::move(item));
            FillCurrentList();
            SelectCurrent(at);
        } else {
            platform::ReportRow row = *source->Model().Row(dragged);
            source->Model().RemoveRow(dragged);
            if (at > dragged)
                --at;
            source->Model().InsertRow(at, std::move(row));
            source->SelectRow(at);
        }
        return;
    }
    if (source == CurrentList()) {
        // Dragged out of the current list: the button goes, the catalogue's rows stay.
        if (items_.size() < 2)
            return;
        items_.erase(items_.begin() + dragged);
        FillCurrentList();
        return;
    }
    const platform::ReportRow* row = source->Model().Row(dragged);
    at = std::min(at, static_cast<int>(items_.size()));
    items_.insert(items_.begin() + at, ItemOfEntry(static_cast<int>(row->data)));
    FillCurrentList();
    SelectCurrent(at);
}

void CToolbarCustomizeDlg::StoreWorkingCopy()
{
    if (owner_ == nullptr)
        return;
    ToolbarInfoList().Items() = items_;
    ToolbarInfoList().Save();
}

void CToolbarCustomizeDlg::OnApply()
{
    if (owner_ == nullptr)
        return;
    StoreWorkingCopy();
    platform::SendMessage(owner_->GetParentFrameHandle(), platform::RegisterMessage("RWM_RECREATE_TOOLBARS"), 0, 0);
}

void CToolbarCustomizeDlg::OnOK()
{
    StoreWorkingCopy();
    EndDialog(1);
}

void CToolbarCustomizeDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_ADD: OnAdd(); break;
    case IDC_REMOVE: OnRemove(); break;
    case IDC_UP: OnUp(); break;
    case IDC_DOWN: OnDown(); break;
    case IDC_APPLY: OnApply(); break;
    default: platform::ui::Dialog::OnCommand(id); break;
    }
}
