#pragma once
// The window of the advanced search: the form of the tab's form mode, its controls bound to the
// state the tab keeps between openings. The tab counts as open exactly while this window exists;
// closing it ("Close", Escape, the close box, the frame's loading of a list) destroys it.

#include "browser/SearchTab.h"
#include "config/ServerInfo.h"
#include "platform/ui/Dialog.h"

#include <string>
#include <vector>

class QListWidget;

class CSearchTabWindow : public platform::ui::Dialog {
public:
    // Modeless; `servers` are the frame's servers that fill the lists. Open makes the window
    // and shows it, null when the form could not be built.
    CSearchTabWindow(CSearchTab& tab, ServerInfoList servers, QWidget* parent = nullptr);
    ~CSearchTabWindow() override;
    static CSearchTabWindow* Open(CSearchTab& tab, const ServerInfoList& servers, QWidget* parent = nullptr);

    // "Clear".
    void OnSearchreset();
    // "Close" and Escape: the window goes (deleted once control returns to the event loop).
    void OnSearchclose();
    // "Search" and Enter: the controls are read and checked first; a refused number keeps the
    // window open with the range message.
    void OnSearch();

    // Shows and hides the age row by the age mode.
    void UpdateAgeFields();
    // Shows and hides the count or the range pickers by the date option.
    void OnSelEndOkDateOption();
    // "'Unread' only" and the unfilled-orders box.
    void OnUnreadOnly();
    void OnShowOnlyMyPatients();
    // Every number edit whose text is no decimal number in range gets its default.
    void ValidateNumberFields();
    // The edit's text as a number (base prefixes allowed) held within its range, else `fallback`.
    static std::string ClampNumberText(const std::string& text, int minimum, int maximum, int fallback);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::ui::DataExchange& exchange) override;
    void OnOK() override;
    void OnCancel() override;
    void OnCommand(int id) override;

private:
    void ReleaseTab();
    void FillLists();
    void FillFavorites();
    void EnableDisable();
    void ShowControl(int id, bool shown, bool enabled = true);
    // Writes the tab's list into the list box, or reads its selection back.
    void ExchangeList(int id, std::vector<SearchListItem>& list, bool save);
    // The tab's state was changed by a favourite: into the controls again.
    void Refresh();
    bool HasForm(int id) const { return Item(id) != nullptr; }
    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);
    std::string ItemText(int id) const;
    void SetItemText(int id, const std::string& text);

    CSearchTab& tab_;
    ServerInfoList servers_;
    bool json_ = false;
    bool closing_ = false;
};
