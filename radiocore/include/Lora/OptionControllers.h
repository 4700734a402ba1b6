#pragma once
// Every MAC-command controller a device record holds, but adaptive data rate.
#include "Lora/OptionControllerAnswers.h"
#include "Lora/OptionControllerChannels.h"
#include "Lora/OptionControllerRequests.h"
