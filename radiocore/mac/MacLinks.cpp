/*
 * One process-wide MacLinks, created on first call and returned by reference to every caller.
 */
#include "Lora/MacLinks.h"

MacLinks& macLinks() {
    static MacLinks links;
    return links;
}
