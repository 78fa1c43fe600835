#pragma once
// The modality group of a modality text: the configured groups of the settings, in order.

#include <string>

namespace CUtilities {

// The name of the first group of the settings' Modalities whose list in ModalityValues holds
// the modality exactly; an empty text when none does (or there are no settings).
std::string GetModalityGroup(const std::string& modality);

}  // namespace CUtilities
