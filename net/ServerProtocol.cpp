/*
 * Builds the text of outgoing requests from a command number and its options, either as a POST
 * body or as a GET query. The options text comes first: plain lines for POST, percent-escaped text
 * for GET. PostBody or GetQuery then puts the command in front, and GetTarget joins a finished
 * query to the servlet path. The functions share no state and return new strings.
 */
#include "net/ServerProtocol.h"

#include "foundation/StringUtils.h"

namespace ServerProtocol {

std::string OptionsText(const Options& options)
{
    std::string text;
    for (const auto& [key, value] : options)
        text += key + "=" + value + "\r\n";
    return text;
}

std::string PostBody(int command, std::string_view optionsText)
{
    // Size counts the options text alone, not the two lines before it: the 28 bytes of
    // "GetPatientLocationData=YES\r\n" give "Size=28".
    return "Command=" + std::to_string(command) + "\r\nSize=" + std::to_string(optionsText.size()) + "\r\n" +
           std::string(optionsText);
}

std::string GetOptionsText(const Options& options)
{
    std::string text;
    for (const auto& [key, value] : options) {
        std::string escaped = value;
        EscapeSpecialChars(escaped);
        text += key + "%3D" + escaped + "%0D%0A";
    }
    return text;
}

std::string GetQuery(int command, std::string_view escapedOptions)
{
    return "?Command=" + std::to_string(command) + "&Options=" + std::string(escapedOptions);
}

std::string GetTarget(std::string_view servletPath, std::string_view query)
{
    std::string escaped(query);
    // The options in the query are escaped already, so escaping "%" again would change sequences
    // such as "%3D".
    EscapeSpecialChars(escaped, "%=\t");
    return std::string(servletPath) + "/" + escaped;
}

std::string SessionCommandText(int command, bool get)
{
    // As POST, commands 1 and 4 are a bare command line without Size, each with its own line end,
    // so they bypass PostBody. An unlisted command gives an empty string.
    switch (command) {
    case 1: return get ? "?Command=1&Options=" : "Command=1\n";
    case 4: return get ? "?Command=4&Options=" : "Command=4\r\n";
    case 1155:
        return get ? "?Command=1155&Options=GetPatientLocationData%3DYES"
                   : PostBody(1155, "GetPatientLocationData=YES\r\n");
    case 2179: return get ? "?Command=2179" : PostBody(2179, "");
    case 28751:
    case 39321: return get ? GetQuery(command, "") : PostBody(command, "");
    default: return {};
    }
}

std::string MultipleImageOptions(std::string_view patientID, std::string_view imageType, std::string_view imageQuality,
                                 const std::vector<std::pair<std::string, std::string>>& images)
{
    std::string text = "PatientID=" + std::string(patientID) + "\r\nImageType=" + std::string(imageType) +
                       "\r\nImageQuality=" + std::string(imageQuality) + "\r\nImageList=";
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (i > 0)
            text += '\t';
        text += images[i].first + "=" + images[i].second;
    }
    return text;
}

std::string MultipleImageRequest(std::string_view optionsText, bool get)
{
    if (!get)
        return PostBody(897, optionsText);
    std::string escaped(optionsText);
    EscapeSpecialChars(escaped);
    return GetQuery(897, escaped);
}

}  // namespace ServerProtocol
