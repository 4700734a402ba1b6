#pragma once
// PLACEHOLDER of the user account model: only the start-up account
// synchronisation, which does nothing until the real model exists.
namespace NRV {
namespace GWX {

class User {
public:
    // Rewrites the operating-system account files from the stored users.
    static bool syncSystemAccounts();
};

}  // namespace GWX
}  // namespace NRV
