#pragma once
// The short sound that says the lid closed and the computer stays awake: the freedesktop sound
// theme's "complete" event, played through libcanberra, which picks the user's sound theme and
// sound server. Without a sound server or libcanberra (or with event sounds turned off) nothing plays
// and nothing is reported: the chime is a courtesy, not a message.

#include <memory>

namespace pelimor::platform {

class Chime {
public:
    virtual ~Chime() = default;
    /// Starts the sound and returns at once; false when it could not be started.
    virtual bool play() = 0;
};

class CanberraChime final : public Chime {
public:
    /// The SONAME of the libcanberra this build's header describes.
    static const char *const libraryName;

    /// Loads `library` (libcanberra) at the first play.
    explicit CanberraChime(const char *library = libraryName);
    ~CanberraChime() override;
    CanberraChime(const CanberraChime &) = delete;
    CanberraChime &operator=(const CanberraChime &) = delete;

    bool play() override;

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

/// Counts the plays, for tests of the code that decides when to chime.
class FakeChime final : public Chime {
public:
    int plays = 0;
    bool play() override {
        ++plays;
        return true;
    }
};

} // namespace pelimor::platform
