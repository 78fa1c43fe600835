#pragma once
// CToolbarCustomizeDlg: the user chooses the image toolbar's buttons. The dialog works on a copy
// of the program's button list; Apply and OK store it in the user's profile and have every
// monitor's image toolbar rebuilt, Close drops the copy (what Apply stored stays).

#include "imageframe/QuilToolbarInfoList.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ReportList.h"  // QPointer needs the whole class

#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <vector>

class CImageFrame;

class CToolbarCustomizeDlg : public platform::ui::Dialog {
public:
    static constexpr int kTemplateId = 327;
    static constexpr int IDC_CURRENT = 1281;
    static constexpr int IDC_AVAILABLE = 1282;
    static constexpr int IDC_ADD = 1275;
    static constexpr int IDC_REMOVE = 1276;
    static constexpr int IDC_UP = 1277;
    static constexpr int IDC_DOWN = 1278;
    static constexpr int IDC_APPLY = 1279;

    CToolbarCustomizeDlg(CImageFrame* owner, QWidget* parent = nullptr);

    platform::ReportList* CurrentList() const;
    platform::ReportList* AvailableList() const;
    const std::vector<CQuilToolbarInfoItem>& WorkingCopy() const { return items_; }

    void FillAvailableList();
    void FillCurrentList();
    void OnAdd();
    void OnRemove();
    void OnUp();
    void OnDown();
    void OnApply();
    // A row of `source` dropped on `target` at `dropRow` (-1: the end of the target).
    void DropItem(platform::ReportList* source, platform::ReportList* target, int dropRow);

    // Drag and drop of rows: a drag starts from the available list always, from the current list
    // while it holds more than one button; its picture is the row's picture and text. While a drag
    // hovers near a list's top or bottom row, the list scrolls one row every 200 ms.
    static constexpr const char* kDragFormat = "application/x-vostquil-toolbar-row";
    bool BeginDrag(platform::ReportList* list, int row);
    QPixmap DragImage(platform::ReportList* list, int row) const;
    platform::ReportList* DragSource() const { return dragSource_; }
    int ScrollDirection() const { return scrollDirection_; }
    // One tick of the drag's scroll timer.
    void OnDragTimer();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CQuilToolbarInfoItem ItemOfEntry(int position) const;
    int ImageForCommand(int id) const;
    void SelectCurrent(int row);
    void StoreWorkingCopy();

    platform::ReportList* ListOfViewport(QObject* viewport) const;
    void HoverAt(platform::ReportList* list, const QPoint& point);

    CImageFrame* owner_;
    std::vector<CQuilToolbarInfoItem> items_;
    QPointer<platform::ReportList> dragSource_;
    QPointer<platform::ReportList> hoverList_;
    QPointer<platform::ReportList> pressList_;
    QPoint pressPoint_;
    QPoint hoverPoint_;
    int draggedRow_ = -1;
    int dropRow_ = -1;
    int scrollDirection_ = 0;
    QTimer dragTimer_;
};
