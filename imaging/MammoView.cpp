/*
 * Names the mammography views by table lookup and works out the flips that show an image in its
 * view's standard orientation. FindView returns a position in kViews, and BaseName takes that same
 * position, so both depend on the order of the table. GetAutoFlipBits parses the image's
 * orientation text, builds the wanted orientation from the view name and lets FindFlipBits try the
 * four flips against it.
 */
#include "imaging/MammoView.h"

namespace {

struct View {
    const char* code;
    const char* right;
    const char* left;
};

// BaseName tests for positions 0 and 1 by number, so the first two rows must keep their places.
const View kViews[] = {
    {"R-10242", "RCC", "LCC"},     {"R-10226", "RMLO", "LMLO"}, {"R-10224", "RML", "LML"},
    {"R-10228", "RLM", "LLM"},     {"R-10230", "RLMO", "LLMO"}, {"R-10244", "RFB", "LFB"},
    {"R-102D0", "RSIO", "LSIO"},   {"R-102CF", "RXCC", "LXCC"}, {"Y-X1770", "RXCCL", "LXCCL"},
    {"Y-X1771", "RXCCM", "LXCCM"},
};

struct Modifier {
    const char* code;
    const char* suffix;
};

const Modifier kModifiers[] = {
    {"R-102D3", "-RL"}, {"R-102D4", "-RM"}, {"R-102D5", "-ID"},
    {"R-102D6", "-M"},  {"R-102D7", "-SM"}, {"R-102C2", "-TAN"},
};

}  // namespace

namespace MammoView {

int FindView(const std::string& codeValue)
{
    for (int i = 0; i < static_cast<int>(std::size(kViews)); ++i)
        if (codeValue == kViews[i].code)
            return i;
    return -1;
}

bool IsViewName(const std::string& text)
{
    for (const View& view : kViews)
        if (text == view.right || text == view.left)
            return true;
    return false;
}

std::string BaseName(int view, const std::string& modifier, bool left)
{
    // These names carry no side, so `left` has no effect on them.
    if (view == 0 && modifier == "R-102D2")
        return "CV";
    if (view == 1 && modifier == "R-102D1")
        return "AT";
    if (view < 0 || view >= static_cast<int>(std::size(kViews)))
        return {};
    return left ? kViews[view].left : kViews[view].right;
}

std::string ModifierSuffix(const std::string& modifier)
{
    for (const Modifier& entry : kModifiers)
        if (modifier == entry.code)
            return entry.suffix;
    return {};
}

}  // namespace MammoView

PatientOrientation MakeMammoViewOrientation(const std::string& view)
{
    // A name that does not begin with R counts as left: "LMLO" has no CC or FB but does hold ML,
    // which gives A and F.
    const bool right = !view.empty() && view[0] == 'R';
    if (view.find("CC") != std::string::npos || view.find("FB") != std::string::npos)
        return right ? PatientOrientation('P', 'L') : PatientOrientation('A', 'R');
    if (view.find("ML") != std::string::npos || view.find("LM") != std::string::npos)
        return PatientOrientation(right ? 'P' : 'A', 'F');
    return PatientOrientation('P', 'L');
}

int FindFlipBits(const PatientOrientation& actual, const PatientOrientation& wanted)
{
    // The first match wins; no flip stands last and yields 0, the same value as no match.
    const struct {
        bool horizontal;
        bool vertical;
    } trials[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto& trial : trials)
        if (actual.GetFlipped(trial.horizontal, trial.vertical) == wanted)
            return (trial.horizontal ? 1 : 0) + (trial.vertical ? 2 : 0);
    return 0;
}

int GetAutoFlipBits(const std::string& patientOrientation, const std::string& view)
{
    if (patientOrientation.empty() || view.empty())
        return 0;
    const PatientOrientation actual(patientOrientation);
    if (!actual.IsValid())
        return 0;
    return FindFlipBits(actual, MakeMammoViewOrientation(view));
}
