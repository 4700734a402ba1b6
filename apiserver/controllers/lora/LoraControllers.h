#pragma once
// The controllers of the LoRa family, for the factory.
#include "controllers/lora/LoraController.h"
#include "controllers/lora/LoraNetworkController.h"
#include "controllers/lora/ScadaController.h"
