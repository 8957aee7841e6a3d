// The application's loopback listener as the controller meets it.

#include "PelimorApp/HookServerListener.h"
#include "PelimorCore/Pelimor.h"
#include "tests/app/support/AppHarness.h"

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;
using Source = AppModel::AppError::Source;

namespace {

TEST(HookServerListener, APortVariableThatNamesNoPortIsTheListenersErrorNotTheDefaultPort) {
    for (const char *value : {"80", "abc", "70000"}) {
        SCOPED_TRACE(value);
        AppHarness h;
        const std::string problem = Pelimor::hookPortProblem(value);
        h.services().makeHookListener = HookServerListener::factory(problem);
        h.services().hookPort = 0;
        AppModel &model = h.start();
        h.runPending();
        ASSERT_TRUE(model.error());
        EXPECT_EQ(model.error()->source, Source::of(Source::Kind::listener));
        EXPECT_EQ(
            model.error()->message,
            "PELIMOR_HOOK_PORT is \"" + std::string(value) +
                "\", which is not a port from 1024 to 65535, so agent events can't reach Pelimor. Set it "
                "to the same free port for Pelimor and the agents, or remove it to use 47823.");
        // Nothing was listened on, so nothing made a token for the agents either.
        EXPECT_FALSE(std::filesystem::exists(h.services().hookTokenURL));

        // The retry meets the same variable and says the same.
        h.advance(32);
        h.runPending();
        ASSERT_TRUE(model.error());
        EXPECT_EQ(model.error()->message, HookServerListener::invalidPortText(problem));
    }
}

} // namespace
