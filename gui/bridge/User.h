// The user the program runs as.
#pragma once

namespace ZorbixGui
{

class User
{
public:
    // Fetches the InterfaceManager singleton, so that libZRMInterface is loaded
    // (LibraryLoadError reaches the caller).
    User();
    virtual ~User() = default;

    // True when the effective user id is 0.
    bool hasAllRights() const;
};

} // namespace ZorbixGui
