#pragma once
// An OpenVPN configuration may carry files inline, each between an opening
// and a closing tag ("<key>" ... "</key>"). The roles that may not read
// stored secrets, and the firewall summary, see the text without the blocks
// that hold key material or a password; certificates and parameters that
// are public stay.
#include <string>

namespace NRV {
namespace API {
namespace OvpnInlineKeys {

// `config` without its secret inline blocks. Each block goes with its tags
// and one line feed after the closing tag; a block that is never closed
// takes everything after its opening tag with it. One pass over the text,
// whatever its size.
std::string withoutSecretBlocks(const std::string& config);

}  // namespace OvpnInlineKeys
}  // namespace API
}  // namespace NRV
