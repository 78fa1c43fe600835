#pragma once
// Stand-in until the image frame's workspaces land: what the patient utilities read of one
// workspace entry, its patient and its list of studies (neither owned here).

#include <vector>

class APatient;
class AStudy;

struct CWorkspacePatientEntry {
    APatient* patient = nullptr;
    std::vector<AStudy*> studies;
};
