#pragma once
// The writer shared by the first-generation (SX1301) and SX1302/SX1303
// cards: one concentrator with two radios per card, one or two cards. The
// two layouts differ in the section names, the listen-before-talk radio and
// how the card devices are named.
#include <string>

enum class ChipLayout { SX1301, SX130X };

bool writeSingleChipConfiguration(ChipLayout layout, const std::string& loraPath, const std::string& card1Eui,
                                  const std::string& card2Eui, const std::string& planName);
