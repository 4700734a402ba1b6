#pragma once
// PLACEHOLDER of the custom role model: only the start-up registration,
// which checks the stored collection until the permission manager exists.
namespace NRV {
namespace GWX {

class CustomRole {
public:
    // Registers the stored custom roles; true when the collection is an array.
    static bool reloadCustomRoles();
};

}  // namespace GWX
}  // namespace NRV
