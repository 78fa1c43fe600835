#pragma once
// The shared vocabulary of every request: the command codes of a download item, their names
// as the log and the network queue show them, and the texts of the status codes a finished
// request ends with.

#include <string>

inline constexpr int REQUEST_GLOBA = 1;
inline constexpr int REQUEST_GLOBA_FOR_UPDATE = 2;
inline constexpr int REQUEST_GLOBB = 3;
inline constexpr int REQUEST_REPORT = 4;
inline constexpr int REQUEST_ORDER = 5;
inline constexpr int REQUEST_IMAGE_THUMBNAIL = 6;
inline constexpr int REQUEST_IMAGE_REGULAR = 7;
inline constexpr int REQUEST_IMAGE_PS = 8;
inline constexpr int REQUEST_IMAGE_KEY = 9;
inline constexpr int DM_COMMAND_UPDATE_STUDY_STATUS = 10;
inline constexpr int DM_COMMAND_SAVE_USER_PREFERENCES = 11;
inline constexpr int DM_COMMAND_READ_USER_PREFERENCES = 12;
inline constexpr int DM_COMMAND_SEND_URGENT_FINDINGS = 14;
inline constexpr int DM_COMMAND_SEND_HOLD_STUDY = 15;
inline constexpr int DM_COMMAND_SEND_UNHOLD_STUDY = 16;
inline constexpr int DM_COMMAND_GET_UPDATE_MESSAGE = 17;
inline constexpr int DM_COMMAND_REQUEST_GLOBA_STUDY = 18;
inline constexpr int DM_COMMAND_SEND_DISCORDANCE = 19;
inline constexpr int DM_COMMAND_SEND_DISCORDANCE_VIEWED = 20;
inline constexpr int DM_COMMAND_SEND_URGENT_FIND_VIEWED = 21;
inline constexpr int DM_COMMAND_REQUEST_DYNAMIC_GLOBA = 22;
inline constexpr int SEND_DCM_FILE = 30;
inline constexpr int SEND_DCM_FILE_REMOTE = 31;
inline constexpr int FORWARD_DCM_FILE = 32;
inline constexpr int DM_COMMAND_PRINT_DCM_FILE = 40;
inline constexpr int DICOMDIR_GET_GLOBS = 50;
inline constexpr int DICOMDIR_COPY_SERIES = 51;
inline constexpr int DICOMDIR_REMOVE_SERIES = 52;
inline constexpr int DICOMDIR_REMOVE_ALL = 53;
inline constexpr int DM_COMMAND_DICOMDIR_IMPORT_SERIES = 54;
inline constexpr int DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS = 55;
inline constexpr int DM_COMMAND_GET_UPDATE_MESSAGE_LOCAL = 56;
inline constexpr int OPEN_STUDY = 57;
inline constexpr int SET_POWER_MODE_STATUS = 58;
inline constexpr int GET_POWER_MODE_STATUS = 59;
inline constexpr int ADD_ANNOTATION = 60;
// The user's flag of the current site set on the server (the item's SiteFlag); the queue
// shows it without a name.
inline constexpr int DM_COMMAND_TOGGLE_SITE_FLAG = 61;

// Status codes with a meaning of their own beyond their text.
inline constexpr int DOWNLOAD_STATUS_OK = 200;
inline constexpr int DOWNLOAD_STATUS_NOTHING_TO_REPORT = -43;

// The name of a command code; "UNKNOWN" for a code without one.
std::string GetDownloadCommandName(int commandCode);
// The text of a status code; "Unknown error" for a code without one.
std::string GetDownloadErrorText(int statusCode);
