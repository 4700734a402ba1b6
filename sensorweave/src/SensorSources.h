#pragma once

// The sensor map's name for the sensors heard over LoRaWAN.
inline constexpr const char* SOURCE_LORA = "lora";
