#pragma once
// CSearchToolBar: the quick-search bar at the top of a monitor frame: four search fields with
// their labels, "Search", "Last Search", the "Local Search Only" box and the local-search
// indicator. The bar never searches itself: Enter in a field posts RWM_SEARCH_MSG to the frame,
// the buttons send their commands to it, and the frame turns the four texts into a search with
// QueryFromFields. The controls sit directly on the bar, on one row or on two, at widths scaled
// by the program's dpi. GUI thread only.

#include "config/GlobaQueryParameters.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <array>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
namespace platform {
class EnterKeyEdit;
}

// The search the four fields ask for, and whether its accession number is to be selected in
// the lists afterwards.
struct QuickSearchQuery {
    GlobaQueryParameters query;
    bool accessionSearch = false;
    std::string accession;
};

class CSearchToolBar : public QWidget {
public:
    static constexpr int IDC_PATIENT_ID = 1001;
    static constexpr int IDC_PATIENT_ID_LABEL = 1002;
    static constexpr int IDC_PATIENT_NAME = 1003;
    static constexpr int IDC_PATIENT_NAME_LABEL = 1004;
    static constexpr int IDC_INT_ID = 1005;
    static constexpr int IDC_INT_ID_LABEL = 1006;
    static constexpr int IDC_ACCESSION = 1007;
    static constexpr int IDC_ACCESSION_LABEL = 1008;
    static constexpr int ID_SEARCH = 32782;
    static constexpr int ID_LAST_SEARCH = 11;
    static constexpr int ID_LOCAL_ONLY = 35608;
    // The twelve places of the bar, in order: four label and field pairs, the two buttons, the
    // check box and the indicator.
    static constexpr int kPlaces = 12;
    static constexpr int kIndicator = 11;

    explicit CSearchToolBar(QWidget* parent = nullptr);
    ~CSearchToolBar() override;

    // The search the four texts ask for (the frame's quick search and its local-only box use it).
    static QuickSearchQuery QueryFromFields(const std::string& patientName, const std::string& patientId,
                                            const std::string& initialAndId, const std::string& accession);
    // The same for the bar's own fields.
    QuickSearchQuery GetQueryParameters() const;

    // The scale factor of the widths at `dpi` and the place rectangles of each layout.
    static double ScaleFor(int dpi);
    static std::array<QRect, kPlaces> Places(bool twoRows, int dpi);

    // Makes the controls for `frame` (the window that gets the bar's messages and commands);
    // false when a control could not be made.
    bool Init(platform::WindowHandle frame, bool twoRows);

    bool IsModified() const { return m_bModified; }
    void ResetModified() { m_bModified = false; }
    // Shows or hides "Local Search Only", unchecked either way.
    void ShowLocalOnlyCheck(bool show);
    // Repaints the indicator now.
    void RedrawBar();

    bool IsTwoRows() const { return m_bTwoRows; }
    QRect IndicatorRect() const { return m_rcIndicator; }
    platform::EnterKeyEdit* Field(int id) const;
    QLabel* Label(int id) const;
    QPushButton* SearchButton() const { return m_pSearch; }
    QPushButton* LastSearchButton() const { return m_pLastSearch; }
    QCheckBox* LocalOnlyCheck() const { return m_pLocalOnly; }
    std::string FieldText(int id) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnChangeField(platform::EnterKeyEdit* field);
    void OnEnterUp();
    void SendCommand(int id);

    platform::WindowHandle m_frame = platform::WindowHandle::Null;
    bool m_bTwoRows = false;
    bool m_bModified = false;
    std::array<platform::EnterKeyEdit*, 4> m_fields{};  // name, ID, Int+ID, ACC#
    std::array<QLabel*, 4> m_labels{};
    QPushButton* m_pSearch = nullptr;
    QPushButton* m_pLastSearch = nullptr;
    QCheckBox* m_pLocalOnly = nullptr;
    QRect m_rcIndicator;
    QPixmap m_images[2];
    int m_nHeight = 0;
};

// Posted by the bar to its frame on Enter in a field (0, 0). While painting the bar asks its
// frame RWM_GET_ISSEARCHLOCALMODE (non-zero in local-search mode) and RWM_IS_SEARCHING_NOW_MSG.
platform::UINT RWM_SEARCH_MSG();
