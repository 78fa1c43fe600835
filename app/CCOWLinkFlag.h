#pragma once
// The application's CCOW link flag: set during log-in when the viewer follows a CCOW context
// (UseCCOW, or the log-in's CCOW choice). While it is set, patient lists keep patient names in
// their DICOM form. Read and written from any thread.

bool IsCCOWLinkActive();
void SetCCOWLinkActive(bool active);
