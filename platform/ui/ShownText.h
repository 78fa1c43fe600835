#pragma once
// 8-bit text of the program (from a server, a file, a DICOM value) as a widget shows it:
// decoded as UTF-8 when it is valid UTF-8, else as Windows-1252.

#include "platform/ProfileEncoding.h"

#include <QString>

#include <string>

namespace platform {

inline QString ShownText(const std::string& text)
{
    return QString::fromUtf8(EightBitToUtf8(text).c_str());
}

}  // namespace platform
