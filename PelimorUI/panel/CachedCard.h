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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KeptPicture picture_;
};

} // namespace pelimor
