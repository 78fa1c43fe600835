#pragma once
// The small part of RTF that the program's notes are written in, as HTML for Qt's rich text:
// bold (\b, \b0, \plain), paragraphs (\par, \pard, \line), centring (\qc, \ql), colours from
// a colour table (\colortbl, \cfN) and the escapes that texts from DICOM values need (\{, \},
// \\, \uN with its fallback character, \'hh). Other control words and the destinations a
// writer adds (font table, style sheet, \*) are skipped. A text that does not begin with
// "{\rtf" is plain text. Every character reaches the HTML escaped.

#include <string>
#include <string_view>

namespace platform {

// True when the text is RTF ("{\rtf" after leading white space).
bool IsRtf(std::string_view text);

// The HTML of an RTF text (or of a plain text: one paragraph per line). Bytes above 0x7F in
// plain text and in \'hh are UTF-8 when the text is valid UTF-8, else Windows-1252.
std::string RtfToHtml(std::string_view rtf);

// A text (from a DICOM value, a server) as RTF that shows it literally: \ { } escaped,
// characters beyond ASCII as \uN?, tabs and line breaks as \tab and \line.
std::string RtfEscape(std::string_view text);

}  // namespace platform
