#pragma once
// Every fuzz target runs inside a private board root, never on this
// machine's own /etc or /var, and logs nothing: millions of inputs would
// otherwise flood the console.
namespace FuzzSupport {

// Keeps the root the test main made; otherwise creates one that is removed
// at exit. Aborts when no root can be had. Safe to call for every input.
void enterPrivateRoot();

}  // namespace FuzzSupport
