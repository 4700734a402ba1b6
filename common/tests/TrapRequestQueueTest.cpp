#include <cstdlib>

#include <gtest/gtest.h>

#include "nrv/TrapRequestQueue.h"

// The key setting falls back to the agent's default for anything that is
// not a plain positive number, so a typo never points both programs at
// some other queue.
TEST(TrapRequestQueue, KeyComesFromTheSettingOrTheDefault) {
    const struct {
        const char* setting;
        key_t key;
    } cases[] = {
        {nullptr, 59317}, {"", 59317}, {"4242", 4242}, {"0", 59317}, {"-5", 59317},
        {"12x", 59317},   {"99999999999", 59317},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        if (c.setting) {
            ::setenv(NRV::TrapRequestQueue::KEY_VARIABLE, c.setting, 1);
        } else {
            ::unsetenv(NRV::TrapRequestQueue::KEY_VARIABLE);
        }
        EXPECT_EQ(c.key, NRV::TrapRequestQueue::key());
    }
    ::unsetenv(NRV::TrapRequestQueue::KEY_VARIABLE);
}
