#pragma once
// A card whose rounded surface and outline are drawn once per size, scheme and colours and kept as
// a picture: the panel's cards are large antialiased shapes, and the panel redraws all of them each
// time it opens.

#include "PelimorUI/kit/Card.h"
#include "PelimorUI/kit/KeptPicture.h"

namespace pelimor {

class CachedCard : public Card {
    Q_OBJECT
public:
    using Card::Card;

    /// The opaque colour the card lies on, where it is known: its kept picture then includes it.
    void setGround(std::optional<Color> ground) { ground_ = ground; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KeptPicture picture_;
    std::optional<Color> ground_;
};

} // namespace pelimor
