#pragma once
// How console words become EUIs, DevAddrs and keys, and how the console
// writes them back.
//
// A word that merely names a device is read leniently (Lora::EUI's own text
// reading: whatever bytes it produced count). Where a device is being
// created or changed the text must be a whole EUI: 16 hex digits, or 8 pairs
// joined by "-" or ":", read without error.
#include <cstdint>
#include <string>

#include "Lora/CypherKey.h"
#include "Lora/EUI.h"

namespace ConsoleText {

// True when `text` is 16 or 23 characters and reads as hex into the EUI
// with no error; the EUI holds what was read either way.
bool readWholeEui(const std::string& text, Lora::EUI& eui);

// A key text, right-aligned into 16 bytes with separators allowed. False
// when the text does not read or gives sixteen zero bytes.
bool readKey(const std::string& text, Lora::CypherKey& key);

// A DevAddr word: an optional "0x", then hex digits of either case ("-" and
// ":" after the first character skipped), up to the first other character;
// more than 8 digits keep the low 32 bits. FFFFFFFF when the first
// character is not a hex digit.
uint32_t readDevAddrWord(const std::string& word);

// "01:02:03:04".
std::string devAddrText(uint32_t devAddr);

// The key's 32 hex digits, or "(Not Set)" for sixteen 0x00 or 0xFF bytes.
std::string keyTextOrNotSet(const Lora::CypherKey& key);

}  // namespace ConsoleText
