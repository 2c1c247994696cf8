/*
 * Draws small pictures with Svg and checks the finished document: it is refused when a shape or
 * text crosses an edge, and the text in it is escaped. The byte-escaping helpers are checked apart
 * from any picture.
 */
#include "drawing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

namespace {

TEST(SvgTest, RefusesAPictureWithAnythingPastItsEdge) {
    struct Case {
        const char* name;
        void (*draw)(Svg&);
    };
    // The boxes overrun by simple sums in a 100 by 50 picture: 90 + 20 = 110 across, and 45 + 10 =
    // 55 down.
    const std::array<Case, 5> cases{{
        {"a box past the right edge", [](Svg& svg) { svg.box(90, 10, 20, 10, "held"); }},
        {"a box past the bottom", [](Svg& svg) { svg.box(10, 45, 20, 10, "held"); }},
        {"a long text from the middle",
         [](Svg& svg) { svg.text(50, 20, "a text far too long for this picture", "note"); }},
        {"a centred text wider than the picture",
         [](Svg& svg) { svg.text(50, 20, "centred but far too wide here", "value"); }},
        {"a right-aligned text past the left edge",
         [](Svg& svg) { svg.text(20, 20, "exit status 1", "status"); }},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Svg svg(100, 50, "small");
        c.draw(svg);
        // Drawing out of bounds does not throw by itself; the error comes when the document is
        // asked for.
        EXPECT_THROW(static_cast<void>(svg.document()), std::logic_error);
    }
    Svg fits(100, 50, "small");
    // A box that ends exactly on the edges still fits.
    fits.box(0, 0, 100, 50, "held");
    fits.text(2, 20, "fits", "note");
    EXPECT_NO_THROW(static_cast<void>(fits.document()));
}

TEST(SvgTest, EscapesEveryPieceOfTextItDraws) {
    Svg svg(400, 50, "<title> & \"quotes\"");
    svg.text(2, 20, "<img src=x onerror=alert(1)>", "note");
    const std::string document = svg.document();
    EXPECT_EQ(document.find("<img"), std::string::npos);
    // Finding the escaped form shows that the text was kept, not merely dropped.
    EXPECT_NE(document.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(document.find("<title>&lt;title&gt; &amp; &quot;quotes&quot;</title>"),
              std::string::npos);
}

TEST(DrawingTest, ShowsBytesAsACStringLiteralWould) {
    EXPECT_EQ(escapedBytes("a\nb\r\tc\\\"d"), "a\\nb\\r\\tc\\\\\\\"d");
    EXPECT_EQ(shownBytes(""), "");
    EXPECT_EQ(shownBytes("x\n"), "`x\\n`");
}

}  // namespace
