#pragma once
// One typed update message of a server, handed to the download item that asked for updates.
// A server's list-change answer becomes one "UPDATESTUDY" message per changed study.

#include "config/ServerInfo.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct VostWorksMessage {
    std::string type;
    std::string command;
    std::string third;
    std::string source;
    std::string fifth;
    int flag = 0;
    std::vector<std::string> texts;
    std::string patientID;
    std::string studyUID;
    std::string serverNickname;
    std::string facilityKey;
    int number = 0;
    std::string text1, text2, text3;
    std::map<std::string, std::string> values;
    UserDesc site;  // "USER": the site entry with its new settings
};

using VostWorksMessageList = std::vector<std::unique_ptr<VostWorksMessage>>;
