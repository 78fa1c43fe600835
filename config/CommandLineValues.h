#pragma once
// The values of the command line that reach the settings object. The command-line parser of
// the application shell fills them once it has parsed the switches; the first reading of the
// main INI copies them into the settings object (ApplyCommandLineValues).

#include <optional>
#include <string>

class CDataFromINI;

struct CommandLineValues {
    bool cdMode = false;                      // CDROM: the viewer runs from a disc
    std::string requestVerb;                  // VERB
    std::string drive;                        // DRIVE
    std::string useUNC;                       // USEUNC, "TRUE" or "FALSE" when given
    std::string rootDirectory = "spoolquil";  // RD; a web start may leave it empty
    std::string patientID;                    // PID
    std::string accessionNumber;              // ACC
    bool urlMode = false;                     // URLMODE=true, never in disc mode
};

// The parser hands over what it parsed; until then there are no parsed values.
void SetParsedCommandLineValues(const CommandLineValues& values);
void ClearParsedCommandLineValues();
std::optional<CommandLineValues> GetParsedCommandLineValues();

// Copies the command-line values into the settings object, in this order: disc switch,
// request verb, drive with its UNC flag, disc-mode folders (or the root directory), the
// spool root's folders created, the initial query. Errors are logged; values copied
// before an error stay.
void ApplyCommandLineValues(const CommandLineValues& values, CDataFromINI& data);
