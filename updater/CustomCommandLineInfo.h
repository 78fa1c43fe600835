#pragma once
// The updater's command line: the manifest address, then the viewer's own arguments,
// which are handed on to the viewer when it starts again. They may hold a password, so
// they are never printed, shown or stored.

#include <string>
#include <vector>

namespace updater {

class CCustomCommandLineInfo {
public:
    // `arguments` without the program name. Each argument after the address is one
    // forwarded argument; one beginning with '/' or '-' goes on as '/' and the rest.
    explicit CCustomCommandLineInfo(const std::vector<std::string>& arguments);

    std::string GetManifestAddress() const { return manifestAddress_; }
    std::vector<std::string> GetArguments() const { return arguments_; }

private:
    void ParseParam(const std::string& param);

    std::string manifestAddress_;
    std::vector<std::string> arguments_;
    bool first_ = true;
};

}  // namespace updater
