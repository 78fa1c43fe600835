/*
 * Lets the user compose the toolbar from two lists, the catalogue of commands on the left and the
 * chosen buttons on the right. The choice lives in items_, copied from ToolbarInfoList() when the
 * dialog opens. A handler changes items_ first, then refills the right list from it, so row n
 * there stands for items_[n]. Buttons, a double click and dragging lead to such a change; a drag
 * runs through eventFilter, BeginDrag, HoverAt and DropItem, with dragSource_ telling them where
 * it began. Nothing reaches the shared list before StoreWorkingCopy.
 */
#include "imageframe/ToolbarCustomizeDlg.h"

#include "imageframe/ImageFrame.h"
#include "platform/Window.h"
#include "platform/ui/CommandToolBar.h"
#include "platform/ui/ReportList.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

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

// The factory ignores which control it is asked for, so both Custom places of the template become
// lists of one shape. The text sits in column 1, which is why rows are filled as an empty string
// plus text and DragImage reads texts[1].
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

// An id of 0 marks a separator and its caption is ignored. A drop-down button gets a trailing
// star: caption "Zoom" with dropDown set reads "Zoom*".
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
    // Without an owner items_ stays empty; StoreWorkingCopy then declines to store, so the shared
    // list is not overwritten with nothing.
    if (owner_ != nullptr)
        items_ = ToolbarInfoList().Items();
    const QImage strip(":/imageframe/toolbar.png");
    const std::vector<QPixmap> pictures = platform::CommandToolBar::CutImageStrip(strip, 32, Qt::white);
    for (platform::ReportList* list : {CurrentList(), AvailableList()}) {
        if (list == nullptr)
            continue;
        // Both lists get the same pictures, so an image index means the same in either.
        list->Model().SetIcons(pictures);
        // The list whose selection changed last decides which buttons are enabled: Up, Down and
        // Remove work on the current set, Add on the catalogue.
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, list] {
            const bool current = list == CurrentList();
            for (int id : {IDC_UP, IDC_DOWN, IDC_REMOVE})
                if (QWidget* button = Item(id))
                    button->setEnabled(current);
            if (QWidget* add = Item(IDC_ADD))
                add->setEnabled(!current);
        });
    }
    for (platform::ReportList* list : {CurrentList(), AvailableList()})
        if (list != nullptr) {
            // An item view receives its mouse and drop events on the viewport, not on the list
            // widget itself, so both the drop flag and the filter go there.
            list->viewport()->setAcceptDrops(true);
            list->viewport()->installEventFilter(this);
        }
    dragTimer_.setInterval(200);
    QObject::connect(&dragTimer_, &QTimer::timeout, this, [this] { OnDragTimer(); });
    // The timer runs for the dialog's whole life; outside a drag OnDragTimer finds no source and
    // returns.
    dragTimer_.start();
    if (AvailableList() != nullptr)
        QObject::connect(AvailableList(), &platform::ReportList::RowDoubleClicked, this, [this] { OnAdd(); });
    FillAvailableList();
    FillCurrentList();
    // The first button is selected because OnAdd inserts before the selected one and does nothing
    // without it. The result is false here because the focus has been set by hand.
    if (CurrentList() != nullptr && CurrentList()->Model().RowCount() > 0) {
        CurrentList()->SelectRow(0);
        CurrentList()->setFocus();
        return false;
    }
    return true;
}

// Finds a chosen button's picture through its command id, not through item.image: the first
// catalogue entry with that id gives the position to ask the owner for. An id not in the
// catalogue, or no owner, gives picture 0.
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

// Makes a button from a catalogue entry. A position outside the catalogue, or no owner, gives a
// default item. item.image receives the catalogue position, not the index that
// GetToolbarImageIndex returns for it.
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
    // Each row carries its catalogue position in data. OnAdd and DropItem read it back, so a row
    // can be moved within this list and still lead to its own entry.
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
    // The data of these rows is 0: a chosen button is identified by its row number alone, so the
    // rows must stay in the order of items_.
    for (const CQuilToolbarInfoItem& item : items_)
        rows.push_back({{"", RowText(item.caption, item.id, item.dropDown)}, ImageForCommand(item.id), 0});
    list->Model().SetRows(std::move(rows));
}

// Called after a refill, which replaces the rows, to select the affected button again and scroll
// it into view.
void CToolbarCustomizeDlg::SelectCurrent(int row)
{
    if (CurrentList() != nullptr && row >= 0) {
        CurrentList()->SelectRow(row);
        CurrentList()->scrollTo(CurrentList()->model()->index(row, 0));
    }
}

// Inserts before the selected button, so both lists need a selection. With A B C and B selected,
// adding X gives A X B C, and row 1, now X, is selected.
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
    // The same row stays selected, which is now the button that followed. If the last one went,
    // the row above is taken: removing row 3 of 4 leaves 3 buttons and selects row 2.
    SelectCurrent(p < static_cast<int>(items_.size()) ? p : p - 1);
}

void CToolbarCustomizeDlg::OnUp()
{
    const int p = CurrentList() != nullptr ? CurrentList()->SelectedRow() : -1;
    // Covers both no selection (-1) and the top row, which has nothing above it to swap with.
    if (p <= 0 || p >= static_cast<int>(items_.size()))
        return;
    std::swap(items_[static_cast<std::size_t>(p)], items_[static_cast<std::size_t>(p - 1)]);
    FillCurrentList();
    SelectCurrent(p - 1);
}

void CToolbarCustomizeDlg::OnDown()
{
    const int p = CurrentList() != nullptr ? CurrentList()->SelectedRow() : -1;
    // The bottom row has no successor: with 5 buttons, row 4 gives 5 and stops here.
    if (p < 0 || p + 1 >= static_cast<int>(items_.size()))
        return;
    std::swap(items_[static_cast<std::size_t>(p)], items_[static_cast<std::size_t>(p + 1)]);
    FillCurrentList();
    SelectCurrent(p + 1);
}

// Handles four cases: a move within the current set, a move within the catalogue list, a drag out
// of the current set (removal) and a drag into it (insertion). The dragged row is the source's
// selected row, so the selection made by BeginDrag must still stand.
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
            // Removing the dragged row shifts the later rows up by one. In A B C D E, dropping B
            // (1) on D (3) turns 3 into 2; after the removal B goes in at 2, giving A C B D E,
            // just before D.
            if (at > dragged)
                --at;  // counted after the row's removal
            CQuilToolbarInfoItem item = items_[static_cast<std::size_t>(dragged)];
            items_.erase(items_.begin() + dragged);
            at = std::min(at, static_cast<int>(items_.size()));
            items_.insert(items_.begin() + at, std::move(item));
            FillCurrentList();
            SelectCurrent(at);
        } else {
            // The row is copied before it is removed from the model. Only the list's order changes
            // here; the owner's catalogue and items_ stay as they are.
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
    // The catalogue row stays where it is, so the same command can be added more than once.
    items_.insert(items_.begin() + at, ItemOfEntry(static_cast<int>(row->data)));
    FillCurrentList();
    SelectCurrent(at);
}

platform::ReportList* CToolbarCustomizeDlg::ListOfViewport(QObject* viewport) const
{
    for (platform::ReportList* list : {CurrentList(), AvailableList()})
        if (list != nullptr && list->viewport() == viewport)
            return list;
    return nullptr;
}

QPixmap CToolbarCustomizeDlg::DragImage(platform::ReportList* list, int row) const
{
    const platform::ReportRow* r = list != nullptr ? list->Model().Row(row) : nullptr;
    if (r == nullptr)
        return {};
    const QString text = QString::fromStdString(r->texts.size() > 1 ? r->texts[1] : std::string());
    const QFontMetrics metrics(list->font());
    // The text starts at 36, past a 32 wide picture drawn at 2, and has 4 pixels to its right. The
    // height fits the taller of picture and font plus a pixel above and below: a 16 pixel font
    // gives 23.
    QPixmap image(36 + metrics.horizontalAdvance(text) + 4, std::max(21, metrics.height()) + 2);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QModelIndex index = list->model()->index(row, 0);
    const QIcon icon = qvariant_cast<QIcon>(list->model()->data(index, Qt::DecorationRole));
    // The decoration may arrive as an icon or as a pixmap, so the pixmap is read when the icon
    // comes out null.
    const QPixmap picture =
        icon.isNull() ? qvariant_cast<QPixmap>(list->model()->data(index, Qt::DecorationRole)) : icon.pixmap(32, 21);
    painter.drawPixmap(2, 1, picture);
    painter.setFont(list->font());
    painter.setPen(Qt::black);
    painter.drawText(QRect(36, 0, image.width() - 36, image.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    return image;
}

// Prepares a drag and tells whether it may start. A lone button cannot be dragged out of the
// current set, the same rule OnRemove keeps.
bool CToolbarCustomizeDlg::BeginDrag(platform::ReportList* list, int row)
{
    if (list == nullptr || row < 0 || row >= list->Model().RowCount())
        return false;
    if (list == CurrentList() && items_.size() < 2)
        return false;
    // DropItem later takes the dragged row from this selection, so it has to be made before the
    // drag begins.
    list->SelectRow(row);
    dragSource_ = list;
    hoverList_ = list;
    draggedRow_ = row;
    dropRow_ = -1;
    scrollDirection_ = 0;
    return true;
}

// Notes the row under the pointer and whether the list should scroll. A point on no row gives -1,
// which DropItem takes as the end of the list, and stops the scrolling.
void CToolbarCustomizeDlg::HoverAt(platform::ReportList* list, const QPoint& point)
{
    hoverList_ = list;
    hoverPoint_ = point;
    const QModelIndex index = list->indexAt(point);
    dropRow_ = index.isValid() ? index.row() : -1;
    scrollDirection_ = 0;
    if (!index.isValid())
        return;
    // Two points just inside the viewport give the first and last rows in view. With rows 4 to 12
    // visible, hovering over 4 scrolls up and over 12 scrolls down. If the rows end above the
    // lower edge, bottom is -1 and there is no scrolling down.
    const int top = list->indexAt(QPoint(1, 1)).row();
    const int bottom = list->indexAt(QPoint(1, list->viewport()->height() - 2)).row();
    if (dropRow_ <= top)
        scrollDirection_ = -1;
    else if (bottom >= 0 && dropRow_ >= bottom)
        scrollDirection_ = 1;
}

void CToolbarCustomizeDlg::OnDragTimer()
{
    if (dragSource_ == nullptr || hoverList_ == nullptr || scrollDirection_ == 0)
        return;
    QScrollBar* bar = hoverList_->verticalScrollBar();
    bar->setValue(bar->value() + scrollDirection_ * bar->singleStep());
    // Another row now lies under the unmoved pointer, so the drop row and direction are worked out
    // again.
    HoverAt(hoverList_, hoverPoint_);
}

// Runs the drag from press to drop for both viewports; events of other objects go to the base
// class. Presses are only noted and passed on, so normal selection still works.
bool CToolbarCustomizeDlg::eventFilter(QObject* watched, QEvent* event)
{
    platform::ReportList* list = ListOfViewport(watched);
    if (list == nullptr)
        return platform::ui::Dialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            pressList_ = list;
            pressPoint_ = mouse->position().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move becomes a drag only if the press was in this same list, the left button is still
        // down and the pointer has gone the system's drag distance.
        if (pressList_ != list || !(mouse->buttons() & Qt::LeftButton) ||
            (mouse->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance())
            break;
        // The row is the one under the press, not under the pointer, which may already be over a
        // neighbour. Clearing pressList_ keeps further moves of this press from starting another
        // drag.
        const QModelIndex index = list->indexAt(pressPoint_);
        pressList_ = nullptr;
        if (!index.isValid() || !BeginDrag(list, index.row()))
            break;
        auto* drag = new QDrag(list);
        auto* mime = new QMimeData;
        mime->setData(kDragFormat, QByteArray::number(index.row()));
        drag->setMimeData(mime);
        drag->setPixmap(DragImage(list, index.row()));
        drag->setHotSpot(QPoint(10, 10));
        // exec returns only when the drag has ended; the enter, move and drop events below arrive
        // through this filter meanwhile. The fields are reset afterwards because a cancelled drag
        // brings no drop.
        drag->exec(Qt::MoveAction | Qt::CopyAction);
        dragSource_ = nullptr;
        scrollDirection_ = 0;
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Only drags begun in this dialog are taken: dragSource_ must be set as well as the format
        // present.
        if (dragSource_ == nullptr || !drag->mimeData()->hasFormat(kDragFormat)) {
            drag->ignore();
            return true;
        }
        HoverAt(list, drag->position().toPoint());
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (dragSource_ == nullptr || !drop->mimeData()->hasFormat(kDragFormat))
            return true;
        HoverAt(list, drop->position().toPoint());
        platform::ReportList* source = dragSource_;
        // The source is kept in a local and the drag state ended before the lists change, so a
        // timer tick finds no drag to scroll for.
        dragSource_ = nullptr;
        scrollDirection_ = 0;
        DropItem(source, list, dropRow_);
        drop->acceptProposedAction();
        return true;
    }
    default: break;
    }
    return platform::ui::Dialog::eventFilter(watched, event);
}

void CToolbarCustomizeDlg::StoreWorkingCopy()
{
    if (owner_ == nullptr)
        return;
    ToolbarInfoList().Items() = items_;
    ToolbarInfoList().Save();
}

// Stores first, then sends the message, so that whoever rebuilds the toolbars can read the new
// set. The dialog stays open.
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
