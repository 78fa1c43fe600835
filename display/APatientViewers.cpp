// The patient's studies as the study viewers show them.

#include "display/AViewer.h"
#include "model/APatient.h"
#include "model/AStudy.h"

// Makes the study a viewer shows the patient's active one: the lookup compares study addresses and
// gives -1 for a missing viewer or study, and only a found index is stored.
int APatient::FindStudyIndexOfViewer(const AViewer* viewer) const
{
    if (viewer == nullptr || viewer->study == nullptr)
        return -1;
    for (std::size_t i = 0; i < studies.size(); ++i)
        if (studies[i].get() == viewer->study)
            return static_cast<int>(i);
    return -1;
}

bool APatient::SetActiveStudyByViewer(const AViewer* viewer)
{
    const int index = FindStudyIndexOfViewer(viewer);
    if (index < 0)
        return false;
    ActiveStudyIndex = index;
    return true;
}
