/*
 * Picks the configuration writer for the forwarder card type and returns its result. The ISM2400
 * writer is given no second EUI and no plan name, and a value outside the four handled cases
 * returns false.
 */
#include "Forwarder/GlobalConf.h"

bool writeForwarderConfiguration(ForwarderCard card, const std::string& loraPath, const std::string& card1Eui,
                                 const std::string& card2Eui, const std::string& planName) {
    switch (card) {
        case ForwarderCard::FIRST_GENERATION:
            return WriteGlobalConfV1(loraPath, card1Eui, card2Eui, planName);
        case ForwarderCard::SX1303:
            return WriteGlobalConf(loraPath, card1Eui, card2Eui, planName);
        case ForwarderCard::SECOND_GENERATION:
            return WriteGlobalConfV2(loraPath, card1Eui, card2Eui, planName);
        case ForwarderCard::ISM2400:
            return WriteGlobalConf2G4(loraPath, card1Eui, card2Eui);
    }
    return false;
}
