// A report file as a server sent it (any bytes): its lines, the report-text elements of an HTML
// report broken at the line breaks, and the list's snippet of the text. Every extracted line
// ends the way the snippet keywords expect and holds no line break element; the snippet never
// grows beyond its cut and its marker.

#include "browser/StudyFormView.h"
#include "foundation/StringUtils.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

VQ_FUZZ_TARGET(report_snippet)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start) + "\n");
        start = end + 1;
    }
    std::vector<std::string> out;
    VQ_FUZZ_CHECK(CStudyFormView::ExtractReportText(lines, out) == !lines.empty());
    for (const std::string& line : out) {
        VQ_FUZZ_CHECK(!line.empty() && line.back() == '\n');
        const std::string lower = ToLower(line);
        for (std::size_t at = lower.find("<br"); at != std::string::npos; at = lower.find("<br", at + 1)) {
            std::size_t end = at + 3;
            while (end < lower.size() && (lower[end] == ' ' || lower[end] == '\t'))
                ++end;
            if (end < lower.size() && lower[end] == '/')
                ++end;
            VQ_FUZZ_CHECK(end >= lower.size() || lower[end] != '>');
        }
    }
    const QString report = QString::fromStdString(TextToUtf8(text));
    const QString snippet = CStudyFormView::MakeSnippet(report);
    VQ_FUZZ_CHECK(!snippet.isEmpty());
    if (!report.contains(QStringLiteral("No Report")))
        VQ_FUZZ_CHECK(snippet.size() <= std::max<qsizetype>(report.size(), 7) + 13);
    return 0;
}
