#pragma once
// The pages of the order and report panes: the built-in templates, a page composed before it is
// shown (the header into the cell "orderfor", the body into "order", then the placeholders of
// the header filled with HTML-escaped values of the study), the rule for the links a person
// follows in a pane, and how a document of an attachment tab is shown.
//
// Link rule: a pane loads only its own page and that page's anchors; everything else is handed
// to platform/Shell, which alone decides which schemes and folders may be opened. A link to a
// local file is handed on only when the file is a document or a picture (PDF, images, text,
// office documents); programs, scripts and desktop entries are refused and logged.

#include "platform/ui/HtmlPane.h"

#include <optional>
#include <string>

class AStudy;

class CReportPage {
public:
    static constexpr int kReportTemplate = 171;
    static constexpr int kOrderTemplate = 175;

    // The built-in template of that number; empty for another.
    static const std::string& BuiltInTemplate(int id);
    // The text of a template file; none when it cannot be read.
    static std::optional<std::string> ReadTemplateFile(const std::string& path);

    // The page with the header and the body in their cells (a missing cell or an empty text is
    // skipped); with a
    // study, the header's placeholders are filled with its values, HTML-escaped.
    static std::string Compose(const std::string& templateHtml, const std::string& header, const std::string& body,
                               const AStudy* study);

    // What a pane does with a followed link; `shownFile` is the file the pane shows ("" for a
    // composed page).
    static platform::HtmlPane::LinkAction LinkAction(const std::string& url, const std::string& shownFile);
    // A regular, harmless file whose type is a document or a picture.
    static bool IsViewableDocument(const std::string& path);
    // An attachment or document file in the pane: HTML and plain text as themselves; any other
    // file as a one-line page, with an "Open" link only for a viewable document.
    static void ShowDocument(platform::HtmlPane& pane, const std::string& path);
    static std::string DocumentLinkPage(const std::string& path);
};
