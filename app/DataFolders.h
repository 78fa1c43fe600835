#pragma once
// The data folders of the settings, made before the viewer reads its settings for good: the
// spool root, the image folder, the users profiles folder and its backup, the users activity
// log folder and its backup, and the configuration folder, in this order. The start-up runs it
// after each reading of the main INI.

class CDataFromINI;

// Creates each folder with its missing parents (folders inside the drive root are made
// owner-only, see config/SettingPaths.h). The first folder that cannot be made stops the
// walk: its text with the folder and the system's error text is logged and shown in a
// "File Error" box, and the result is false; the folders made before it stay.
bool CreateDataFolders(const CDataFromINI& data);
