// The frame's layout dialogs: the grid picker and the image-format dialog the view tree opens.

#include "imageframe/FormatImageDlg.h"
#include "imageframe/GridFormatWnd.h"
#include "imageframe/ImageFrame.h"

#include <QMainWindow>

void CImageFrame::ShowGridFormatWnd(int mode)
{
    ::ShowGridFormatWnd(GetMainWindow(), GetTree(), mode);
}

bool CImageFrame::RunFormatImageDlg(int& columns, int& rows)
{
    CFormatImageDlg dialog(GetMainWindow());
    dialog.m_nColumns = columns;
    dialog.m_nRows = rows;
    if (dialog.DoModal() != platform::IDOK)
        return false;
    columns = dialog.m_nColumns;
    rows = dialog.m_nRows;
    return true;
}
