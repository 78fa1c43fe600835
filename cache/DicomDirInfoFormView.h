#pragma once
// The thin bar of a monitor frame in DICOMDIR mode: the size of the CD/DVD export folder in
// megabytes and as a share of a CD and of a DVD (each drawn red once the folder no longer
// fits), with the buttons "Remove" and "Clear All", which post their commands to the frame.
// In the read-only layout (a medium) the buttons are hidden and the texts move left.

#include "platform/Types.h"
#include "platform/Window.h"

#include <QRect>
#include <QWidget>

#include <cstdint>
#include <string>

class QLabel;
class QPushButton;

class CDicomDirInfoFormView : public QWidget {
public:
    static constexpr int IDD = 243;
    static constexpr int IDC_SIZE = 1060;
    static constexpr int IDC_CD = 1057;
    static constexpr int IDC_DVD = 1059;
    static constexpr int IDC_REMOVE = 1032;
    static constexpr int IDC_CLEAR_ALL = 1033;

    static constexpr std::uint64_t kCdBytes = 736100352ULL;
    static constexpr std::uint64_t kDvdBytes = 4700000000ULL;

    // The frame's commands; the read-only layout's buttons post the second pair.
    static constexpr platform::UINT kCommandMessage = 0x0111;  // WM_COMMAND
    static constexpr int ID_REMOVE = 33884;
    static constexpr int ID_CLEAR_ALL = 33882;
    static constexpr int ID_REMOVE_READ_ONLY = 35067;
    static constexpr int ID_CLEAR_ALL_READ_ONLY = 35066;

    // `owner` is the frame's window, which receives the buttons' commands.
    explicit CDicomDirInfoFormView(platform::WindowHandle owner, QWidget* parent = nullptr);

    void OnInitialUpdate();
    void UpdateSize(std::uint64_t size);
    void ShowButtons(bool readOnlyLayout);

    std::uint64_t Size() const { return m_size; }
    QWidget* Control(int id) const;

    // The texts of a size: megabytes, percent of a CD, percent of a DVD.
    static std::string SizeText(std::uint64_t size);
    static std::string CdText(std::uint64_t size);
    static std::string DvdText(std::uint64_t size);

private:
    void PostCommand(int normal, int readOnly) const;
    void ApplyColours();

    platform::WindowHandle m_owner;
    bool m_bReadOnlyLayout = false;
    std::uint64_t m_size = 0;
    QLabel* m_sizeText = nullptr;
    QLabel* m_cdText = nullptr;
    QLabel* m_dvdText = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_clearAll = nullptr;
    QRect m_sizeRect;
    QRect m_cdRect;
    QRect m_dvdRect;
};
