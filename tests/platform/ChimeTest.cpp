#include "platform/sound/Chime.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace pelimor::platform;

namespace {

class ScopedVariable {
public:
    ScopedVariable(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) {
            previous_ = old;
        }
        setenv(name, value, 1);
    }
    ~ScopedVariable() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char *name_;
    std::optional<std::string> previous_;
};

// No sound server to reach and no sound card to fall back on: the chime stays silent, says so, and
// can be asked again.
TEST(ChimeTest, WithoutASoundServerNothingPlays) {
    char pattern[] = "/tmp/pelimor-chime-XXXXXX";
    const std::filesystem::path runtime = mkdtemp(pattern);
    ScopedVariable server("PULSE_SERVER", ("unix:" + (runtime / "no-server").string()).c_str());
    ScopedVariable runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());
    ScopedVariable alsa("ALSA_CONFIG_PATH", (runtime / "no-alsa.conf").c_str());
    CanberraChime chime;
    EXPECT_FALSE(chime.play());
    EXPECT_FALSE(chime.play());
    std::filesystem::remove_all(runtime);
}

// Without libcanberra on the system the chime is silent too, each time it is asked.
TEST(ChimeTest, WithoutTheSoundLibraryNothingPlays) {
    CanberraChime chime("libpelimor-no-such-canberra.so.0");
    EXPECT_FALSE(chime.play());
    EXPECT_FALSE(chime.play());
}

} // namespace
