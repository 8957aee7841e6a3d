// Writes the pictures a person checks by eye into the renders folder (RendersFolder.h): the six tray
// glyphs, the application and web icons, and a sheet of every kit control in light and dark.

#include "PelimorUI/kit/AgentTile.h"
#include "PelimorUI/kit/Card.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/MenuBarGlyphImage.h"
#include "PelimorUI/kit/OptionsMenuButton.h"
#include "PelimorUI/kit/PelimorLogo.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/kit/SectionCaption.h"
#include "PelimorUI/kit/StatusDot.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/preview/PreviewRenderer.h"
#include "tests/support/RendersFolder.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <array>
#include <gtest/gtest.h>

using namespace pelimor;

namespace {

// Evaluated once at static initialisation; every output path below is built under this folder.
const QString renders = QString::fromStdString(pelimor::testing::rendersFolder().string());

// Fills the whole widget with the panel colour resolved for the widget's own scheme. This is what
// lets the test compare a corner pixel with Theme::panel in light and in dark.
class Background : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::panel.in(this)); }
};

// A strip of pictures drawn by a painter function in the scheme in force.
class Strip : public QWidget {
public:
    // The fixed size is the room the layout gives the strip, so the painter function must keep its
    // drawing inside it. The widget is passed to the function so colours resolve in the scheme the
    // strip is grabbed in.
    Strip(QSize size, std::function<void(QPainter &, QWidget *)> draw, QWidget *parent)
        : QWidget(parent), draw_(std::move(draw)) {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        draw_(p, this);
    }

private:
    std::function<void(QPainter &, QWidget *)> draw_;
};

// Adds a horizontal row with 10-point spacing to the column and returns it. The column's layout
// takes ownership of the new row.
QHBoxLayout *row(QVBoxLayout *column) {
    auto *line = new QHBoxLayout;
    line->setSpacing(10);
    column->addLayout(line);
    return line;
}

// Every control of the kit, with the bound values it needs kept alive beside it.
struct KitSheet {
    // The switches bind by reference into this array, so it must outlive them. It is declared
    // before sheet, so it is built before the switches and destroyed only after sheet and its
    // children are gone.
    std::array<bool, 6> values = {true, false, true, false, true, true};
    Background sheet;

    // Every control is parented to sheet, so the sheet owns and deletes them; the bare layouts are
    // owned through the column.
    KitSheet() {
        auto *column = new QVBoxLayout(&sheet);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(8);

        column->addWidget(new SectionCaption("Switches", &sheet));
        column->addWidget(new PomelixSwitch("Keep screen on", Binding<bool>::to(values[0]), {}, &sheet));
        column->addWidget(new PomelixSwitch("Lid closed mode", Binding<bool>::to(values[1]), {}, &sheet));
        auto *switches = row(column);
        switches->addWidget(
            new PomelixSwitch("Small on", Binding<bool>::to(values[2]), {true, false}, &sheet));
        switches->addWidget(
            new PomelixSwitch("Small off", Binding<bool>::to(values[3]), {true, false}, &sheet));
        auto *disabled =
            new PomelixSwitch("Off limits", Binding<bool>::to(values[4]), {false, false}, &sheet);
        // Disabled so the sheet also shows the greyed-out look.
        disabled->setEnabled(false);
        switches->addWidget(disabled);
        switches->addStretch();

        column->addWidget(new SectionCaption("Buttons", &sheet));
        auto *pills = row(column);
        pills->addWidget(new PillButton("Connect all 3", {true}, &sheet));
        pills->addWidget(new PillButton("Set up", {false}, &sheet));
        auto *pressedProminent = new PillButton("Pressed", {true}, &sheet);
        // setDown(true) holds the pressed look so it shows in a still picture without a real
        // click.
        pressedProminent->setDown(true);
        pills->addWidget(pressedProminent);
        auto *pressedPlain = new PillButton("Pressed", {false}, &sheet);
        pressedPlain->setDown(true);
        pills->addWidget(pressedPlain);
        pills->addStretch();
        auto *texts = row(column);
        auto *seeAll = new TextButton("See all", Fonts::system(12), Theme::pomelixDeep, &sheet);
        texts->addItem(seeAll->layoutItem());
        auto *quit = new TextButton("Quit", Fonts::system(12), Theme::body, &sheet);
        texts->addItem(quit->layoutItem());
        auto *pressedText =
            new TextButton("Pressed", Fonts::system(12, QFont::DemiBold), Theme::pomelix, &sheet);
        pressedText->setDown(true);
        texts->addItem(pressedText->layoutItem());
        auto *dismiss = TextButton::symbol("xmark", 10, QFont::DemiBold, Theme::secondary, "Dismiss", &sheet);
        texts->addItem(dismiss->layoutItem());
        texts->addWidget(new OptionsMenuButton("Options", {}, &sheet));
        auto *disabledPill = new PillButton("Disabled", {true}, &sheet);
        disabledPill->setEnabled(false);
        texts->addWidget(disabledPill);
        texts->addStretch();

        column->addWidget(new SectionCaption("Status", &sheet));
        auto *dots = new QGridLayout;
        dots->setHorizontalSpacing(14);
        // Statuses fill a four-column grid row by row: entry i goes to row i / 4, column i % 4.
        // With 7 statuses the extra Found dot would land at row 1, column 3.
        int i = 0;
        for (const AgentStatus status : allAgentStatuses) {
            dots->addWidget(new StatusDot(status, std::nullopt, &sheet), i / 4, i % 4);
            ++i;
        }
        dots->addWidget(new StatusDot(AgentStatus::idle, QString("Found"), &sheet), i / 4, i % 4);
        column->addLayout(dots);

        column->addWidget(new SectionCaption("Agents", &sheet));
        auto *tiles = new QGridLayout;
        tiles->setSpacing(6);
        i = 0;
        for (const AgentKind agent : allAgentKinds) {
            // Agent tiles use the same scheme with eleven columns, so the first eleven agents
            // share one row.
            tiles->addWidget(new AgentTile(agent, &sheet), i / 11, i % 11);
            ++i;
        }
        column->addLayout(tiles);

        column->addWidget(new SectionCaption("Cards and notes", &sheet));
        auto *cards = row(column);
        const std::pair<qreal, NoteColors> tones[] = {
            {Card::panelRadius, {Theme::surface, Theme::cardBorder}},
            {Card::formRadius, Theme::noteNeutral},
            {Card::formRadius, Theme::noteAmber},
            {Card::formRadius, Theme::noteRed}};
        for (const auto &[radius, colors] : tones) {
            auto *card = new Card(radius, colors, &sheet);
            // All cards are fixed at 72 by 40 so the tones compare as equal swatches.
            card->setFixedSize(72, 40);
            cards->addWidget(card);
        }
        cards->addStretch();

        column->addWidget(new SectionCaption("Logo", &sheet));
        auto *logos = row(column);
        // The two 28-point logos are bottom-aligned in the row they share with the taller 64-point
        // ones.
        logos->addWidget(new PelimorLogo(true, 28, &sheet), 0, Qt::AlignBottom);
        logos->addWidget(new PelimorLogo(false, 28, &sheet), 0, Qt::AlignBottom);
        logos->addWidget(new PelimorLogo(true, 64, &sheet));
        logos->addWidget(new PelimorLogo(false, 64, &sheet));
        logos->addStretch();

        column->addWidget(new SectionCaption("Tray glyphs", &sheet));
        column->addWidget(new Strip(
            QSize(300, 22),
            [](QPainter &p, QWidget *w) {
                // Glyphs run left to right, each 2 points down, with a 14-point gap after its own
                // width. The 300-point strip must be wide enough for all the samples.
                qreal x = 0;
                for (const auto &sample : PreviewRenderer::glyphSamples) {
                    const MenuBarGlyphImage &image = MenuBarGlyphImage::of(sample.glyph);
                    image.draw(&p, QPointF(x, 2), Theme::ink.in(w));
                    x += image.size().width() + 14;
                }
            },
            &sheet));

        column->addWidget(new SectionCaption("Symbols", &sheet));
        const QStringList symbols = SystemSymbol::knownNames();
        // Each symbol takes a 16-point square inside a 20-point slot, so the strip is 20 points
        // per name wide: ten names would need 200.
        column->addWidget(new Strip(
            QSize(int(symbols.size()) * 20, 18),
            [symbols](QPainter &p, QWidget *w) {
                qreal x = 0;
                for (const QString &name : symbols) {
                    SystemSymbol::paint(p, name, QRectF(x, 1, 16, 16), Theme::pomelixDeep.in(w));
                    x += 20;
                }
            },
            &sheet));
    }
};

} // namespace

TEST(RenderEvidenceTest, WritesGlyphsIconsAndTheKitSheet) {
    // The three renders write into their own subfolders of the renders folder.
    PreviewRenderer::renderGlyphs(renders + "/glyphs");
    PreviewRenderer::renderAppIcon(renders + "/app-icon");
    PreviewRenderer::renderFavicon(renders + "/favicon");
    for (const auto &sample : PreviewRenderer::glyphSamples) {
        EXPECT_TRUE(QFile::exists(renders + QStringLiteral("/glyphs/glyph-%1.png").arg(sample.name)));
    }

    KitSheet kit;
    // Width 400 at scale 2 makes each image 800 pixels wide, so the combined sheet is 1600.
    const QImage light = PreviewRenderer::grab(&kit.sheet, 400, 2, ColorScheme::light);
    const QImage dark = PreviewRenderer::grab(&kit.sheet, 400, 2, ColorScheme::dark);
    ASSERT_FALSE(light.isNull());
    // The images must be the same size for the side-by-side picture to line up pixel for pixel.
    ASSERT_EQ(light.size(), dark.size());
    // Side by side, pixel for pixel.
    QImage both(light.width() * 2, light.height(), QImage::Format_ARGB32_Premultiplied);
    both.fill(Qt::transparent);
    {
        QPainter p(&both);
        // The grabbed images carry a device pixel ratio. Setting it to 1 on the copies makes
        // drawImage place them at their pixel size, so the dark half starts exactly at
        // left.width().
        QImage left = light, right = dark;
        left.setDevicePixelRatio(1);
        right.setDevicePixelRatio(1);
        p.drawImage(0, 0, left);
        p.drawImage(left.width(), 0, right);
    }
    // Makes sure the folder exists before saving into it, since QImage::save fails on a missing
    // folder.
    QDir().mkpath(renders);
    EXPECT_TRUE(both.save(renders + "/kit-sheet.png"));
    // The sheet's background follows the scheme.
    EXPECT_EQ(light.pixel(2, 2), Theme::panel.resolve(ColorScheme::light).rgb());
    EXPECT_EQ(dark.pixel(2, 2), Theme::panel.resolve(ColorScheme::dark).rgb());
}
