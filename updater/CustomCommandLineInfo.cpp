/*
 * The first argument, even an empty one, becomes the address unchanged; only later ones have a
 * leading '-' turned into '/', so "-x" is kept as "/x".
 */
#include "updater/CustomCommandLineInfo.h"

namespace updater {

CCustomCommandLineInfo::CCustomCommandLineInfo(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
        ParseParam(argument);
}

void CCustomCommandLineInfo::ParseParam(const std::string& param)
{
    if (first_) {
        manifestAddress_ = param;
        first_ = false;
        return;
    }
    const bool flag = !param.empty() && (param.front() == '/' || param.front() == '-');
    arguments_.push_back(flag ? "/" + param.substr(1) : param);
}

}  // namespace updater
