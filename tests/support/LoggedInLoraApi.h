#pragma once
// The LoRa API as an administrator meets it on a board: a running radiocore
// with its console on a free port, the board's radioctl pointed at it (which
// the LoRa paths need to be served at all), kelpcore, the radiocore program
// and the installed-package list that the version read looks at.
#include <gtest/gtest.h>

#include "LoggedInApi.h"
#include "RadiocoreConsole.h"

namespace NRV {
namespace Testing {

class LoggedInLoraApi : public LoggedInApi {
protected:
    // The administrator's root plus the LoRa programs above; radiocore is
    // started before the API. radioctl records every run's arguments in
    // calls/radioctl.log.
    void prepareRoot() override;

    RadiocoreConsoleRig radiocore;
};

}  // namespace Testing
}  // namespace NRV
