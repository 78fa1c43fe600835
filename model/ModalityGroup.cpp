/*
 * Finds the settings group whose value list holds a modality, matched exactly; the first such
 * group wins, and no match or no settings gives an empty text.
 */
#include "model/ModalityGroup.h"

#include "config/DataFromINI.h"

namespace CUtilities {

std::string GetModalityGroup(const std::string& modality)
{
    if (gDataFromINI == nullptr)
        return {};
    const CDataFromINI& settings = *gDataFromINI;
    // Names and value lists pair up by index, so the shorter list sets the limit.
    const std::size_t groups = std::min(settings.Modalities.size(), settings.ModalityValues.size());
    for (std::size_t i = 0; i < groups; ++i)
        for (const std::string& value : settings.ModalityValues[i])
            if (value == modality)
                return settings.Modalities[i];
    return {};
}

}  // namespace CUtilities
