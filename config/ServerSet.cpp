/*
 * Looks up, copies and removes server sets by index, splits comma-separated name lists, and checks
 * the sets against the known servers. An index outside the list gives an empty set or false. The
 * check edits the name lists in place and may mark one server for start-up.
 */
#include "config/ServerSet.h"

ServerSet GetServerSetAt(const ServerSetList& sets, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= sets.size())
        return ServerSet();
    return sets[static_cast<std::size_t>(index)];
}

ServerSet& CopyServerSetAt(const ServerSetList& sets, ServerSet& set, int index)
{
    set = GetServerSetAt(sets, index);
    return set;
}

bool RemoveServerSetAt(ServerSetList& sets, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= sets.size())
        return false;
    sets.erase(sets.begin() + index);
    return true;
}

void SplitNameList(const std::string& text, std::vector<std::string>& names)
{
    names.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.size();
        std::size_t from = start;
        for (;;) {
            const std::size_t comma = text.find(',', from);
            if (comma == std::string::npos)
                break;
            // Passes over the pair and searches on. In "a,,b,c" the first name therefore ends at
            // index 4, and the copy loop below turns it into "a,b".
            if (comma + 1 < text.size() && text[comma + 1] == ',') {
                from = comma + 2;  // a doubled comma belongs to the name
                continue;
            }
            end = comma;
            break;
        }
        std::string item;
        for (std::size_t i = start; i < end; ++i) {
            item += text[i];
            if (text[i] == ',' && i + 1 < end && text[i + 1] == ',')
                ++i;
        }
        names.push_back(item);
        start = end + 1;
    }
}

namespace {
void KeepKnownNames(std::vector<std::string>& names, const ServerInfoList& servers)
{
    ServerInfo found;
    // i moves on only when a name is kept, because erasing shifts the next name into position i.
    for (std::size_t i = 0; i < names.size();) {
        if (GetServerByName(servers, names[i], found))
            ++i;
        else
            names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
    }
}
}  // namespace

void ValidateServerSets(ServerSetList& sets, ServerInfoList* servers)
{
    if (servers == nullptr)
        return;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        ServerSet& set = sets[s];
        KeepKnownNames(set.servers, *servers);
        KeepKnownNames(set.archiveServers, *servers);
        // Runs after the filtering, so front() is the first name that still matches a server.
        if (s == 0 && set.isDefault && !set.servers.empty()) {
            const int index = FindServerIndexByName(*servers, set.servers.front());
            if (index >= 0)
                (*servers)[static_cast<std::size_t>(index)].startupMark = true;
        }
    }
}
