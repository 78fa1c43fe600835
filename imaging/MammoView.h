#pragma once
// Mammography views: the coded views of a file and their names ("RCC", "LMLO", ...), the
// view modifiers, and the standard orientation in which each view is shown.

#include "model/PatientOrientation.h"

#include <string>

namespace MammoView {

// The view of a code value (0..9), -1 when it names none.
int FindView(const std::string& codeValue);
// True for the 20 view names.
bool IsViewName(const std::string& text);
// "CV" or "AT" for their modifiers on the views 0 and 1, else the view's right or left name.
std::string BaseName(int view, const std::string& modifier, bool left);
// The suffix a modifier code adds ("-RL", "-M", ...), empty for other codes.
std::string ModifierSuffix(const std::string& modifier);

}  // namespace MammoView

// The PatientOrientation of a standard presentation of the view.
PatientOrientation MakeMammoViewOrientation(const std::string& view);
// The flip bits (1 horizontal, 2 vertical) that turn `actual` into `wanted`; 0 when none does.
int FindFlipBits(const PatientOrientation& actual, const PatientOrientation& wanted);
// The flip bits that bring an image of that orientation text into the standard presentation
// of the view; 0 for an empty text or an orientation that is not valid.
int GetAutoFlipBits(const std::string& patientOrientation, const std::string& view);
