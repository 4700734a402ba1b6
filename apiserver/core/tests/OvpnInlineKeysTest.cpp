/*
 * Checks withoutSecretBlocks, which returns a tunnel configuration text with its inline blocks of
 * secret names cut out while public blocks such as ca or cert stay. The block helper builds
 * well-formed blocks for the rows. One table covers tag case, repeated and unclosed blocks, blocks
 * inside a line and a cut-short tag. A size test feeds the largest configuration the model
 * accepts, once closed and once unclosed.
 */
#include "core/OvpnInlineKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace OvpnInlineKeysCases {

using NRV::API::OvpnInlineKeys::withoutSecretBlocks;

// Tags and line feeds add 14 characters around the content: block("key", "K") is
// "<key>\nK\n</key>\n", which is 6 + 1 + 8 characters.
std::string block(const std::string& name, const std::string& content) {
    return "<" + name + ">\n" + content + "\n</" + name + ">\n";
}

// A secret block leaves with its trailing line feed, so the lines around it join with nothing in
// between; a public block leaves the text exactly as it was.
TEST(OvpnInlineKeys, EverySecretBlockGoesAndThePublicOnesStay) {
    for (const char* name : {"key", "tls-auth", "tls-crypt", "tls-crypt-v2", "secret", "pkcs12", "auth-user-pass",
                             "http-proxy-user-pass", "auth-gen-token-secret"}) {
        EXPECT_EQ("client\nremote r\n", withoutSecretBlocks("client\n" + block(name, "S") + "remote r\n")) << name;
    }
    for (const char* name : {"ca", "cert", "extra-certs", "dh"}) {
        const std::string config = "client\n" + block(name, "P") + "remote r\n";
        EXPECT_EQ(config, withoutSecretBlocks(config)) << name;
    }
}

TEST(OvpnInlineKeys, BlocksGoWithTheirTagsAndOneLineFeed) {
    const struct {
        const char* what;
        std::string config;
        std::string left;
    } cases[] = {
        {"no block", "client\nremote <host> 1194\n</key>\n", "client\nremote <host> 1194\n</key>\n"},
        {"empty", "", ""},
        {"two blocks around a public one", block("key", "K") + block("ca", "C") + block("tls-crypt", "T") + "verb 3\n",
         block("ca", "C") + "verb 3\n"},
        {"one line feed only", "<key>\nK\n</key>\n\nverb 3", "\nverb 3"},
        {"at the end without a line feed", "client\n<secret>\nS\n</secret>", "client\n"},
        {"within a line", "a <key>K</key> b\n", "a  b\n"},
        {"tags in another case", "client\n<Key>\nK\n</KEY>\nverb 3\n", "client\nverb 3\n"},
        // The first closing tag of the same name ends the block.
        {"another block's closing tag", "<tls-crypt-v2>\nK\n</tls-crypt>\nK\n</tls-crypt-v2>\nverb 3\n", "verb 3\n"},
        {"the same block twice", block("key", "1") + "x\n" + block("key", "2"), "x\n"},
        // Whatever follows an unclosed block may be part of the key.
        {"unclosed", "client\n<key>\nK\nremote r\n" + block("ca", "C"), "client\n"},
        {"unclosed after a closed one", block("key", "K") + "x\n<tls-auth>\nT\n", "x\n"},
        {"an opening tag cut short", "client\n<key", "client\n<key"},
    };
    // Each row names itself in the failure message, so a broken edge case is found without
    // counting rows.
    for (const auto& row : cases) EXPECT_EQ(row.left, withoutSecretBlocks(row.config)) << row.what;
}

TEST(OvpnInlineKeys, TheLargestConfigLosesItsKey) {
    // The model takes up to 60,000 characters: one key block of about 59 KB.
    const std::string head = "client\n";
    const std::string tail = "remote vpn.example.com 1194\n";
    const std::string tags = "<key>\n\n</key>\n";
    // The key fills what remains after head (7), tail (28) and the 14 tag characters: 60000 - 7 -
    // 28 - 14 = 59951 letters, so the whole text is exactly 60,000.
    const std::string key(60000 - head.size() - tail.size() - tags.size(), 'A');
    const std::string config = head + block("key", key) + tail;
    ASSERT_EQ(60000u, config.size());
    EXPECT_EQ(head + tail, withoutSecretBlocks(config));
    // Without a closing tag everything from the opening tag on is dropped, the tail with it.
    EXPECT_EQ(head, withoutSecretBlocks(head + "<key>\n" + key + tail));
}

}  // namespace OvpnInlineKeysCases
}  // namespace
