#pragma once

#include <string>

namespace kestravo {
class gNMIClient;
}
class CTreeControl;

// The password of a site that asks for it at each login.
inline constexpr char PasswordPromptMarker[] = "*";

// One site: a saved site of the Site Manager (in the main window's Sites), or a session
// made from one at login. The texts are UTF-8. A saved site has no client and no tree;
// a session's owner ends its client and tree before it frees the record, which frees only
// its texts.
struct SiteRecord
{
    std::string Name; // Site Manager tree text and session tab text
    std::string Host; // host name or address of the device
    std::string Port; // decimal text; made a number at login
    std::string Username; // sent as call metadata
    std::string Password; // PasswordPromptMarker: asked for at each login
    std::string TLS_CA; // root-CA PEM file; not empty selects TLS
    std::string TLS_Cert; // client-certificate PEM file
    std::string TLS_Key; // client-key PEM file

    kestravo::gNMIClient *Client = nullptr; // the session's client; never stored
    CTreeControl *ResultTree = nullptr; // the session's result tree; never stored
};
