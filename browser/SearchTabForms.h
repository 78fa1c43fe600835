#pragma once
// The four forms of the advanced search (HTTP, DICOM, off-line, JSON) from one table of
// controls: each control names the forms that hold it, and a form's template is the table's
// controls of that form placed in its size.

#include "platform/DialogTemplate.h"

namespace searchform {

// Form bits of a control.
inline constexpr unsigned kHttp = 1u << 0;
inline constexpr unsigned kDicom = 1u << 1;
inline constexpr unsigned kOffline = 1u << 2;
inline constexpr unsigned kJson = 1u << 3;
inline constexpr unsigned kAll = kHttp | kDicom | kOffline | kJson;

// Template ids and sizes of the forms 0 to 3.
int TemplateId(int form);

// The template of form 0 (HTTP) to 3 (JSON): every control of the table that the form holds.
// Another number gives the DICOM form.
platform::DialogTemplate MakeTemplate(int form);

}  // namespace searchform
