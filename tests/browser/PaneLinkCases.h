#pragma once
// The links a person may follow in the report and order panes, and where each must end: handed
// to the desktop (through the recorded shell opener), refused, or kept in the pane. Both panes'
// tests run the same table on a page of their own.

#include "platform/ui/HtmlPane.h"
#include "tests/browser/ReportTestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vqtest {

struct PaneLinkCase {
    const char* url;
    bool opened;  // reaches the desktop's opener
};

inline const std::vector<PaneLinkCase>& PaneLinkCases()
{
    static const std::vector<PaneLinkCase> cases = {
        {"https://example.org/radiology", true},
        {"http://example.org/a?b=1", true},
        {"file:///usr/bin/sh", false},
        {"javascript:alert(1)", false},
        {"#findings", false},
    };
    return cases;
}

// Follows every link of the table in `pane`; the pane keeps the page that holds `marker`.
inline void ExpectPaneLinkRule(platform::HtmlPane& pane, const std::string& marker)
{
    RecordedOpens opens;
    for (const PaneLinkCase& c : PaneLinkCases()) {
        const std::size_t before = opens.opened.size();
        pane.FollowLink(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(opens.opened.size(), before + (c.opened ? 1 : 0)) << c.url;
        if (c.opened && opens.opened.size() > before)
            EXPECT_EQ(QUrl(QString::fromStdString(opens.opened.back())), QUrl(QString::fromLatin1(c.url))) << c.url;
        EXPECT_NE(pane.toPlainText().toStdString().find(marker), std::string::npos) << "the page stays after " << c.url;
    }
}

}  // namespace vqtest
