// No text in a picture the labs draw overlaps another, or lies under an arrow or its head,
// and no box partly covers another or a text: in every scene and exercise the README draws,
// and in a table of runs with the widest values, every capacity and the longest chains.
// Built once a queue, with FIFO_SESSION naming the lab's Session and FIFO_SESSION_HEADER its
// header; FIFO_SCENES is the folder of the README's scenes for the queue's program.
#include FIFO_SESSION_HEADER
#include "picture_geometry.hpp"
#include "replayed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lab {
namespace {

using Session = FIFO_SESSION;
using State = Session::State;

// The call that ends the process, stood in by the longer of the two notices, which sets
// the width of the box that shows it.
FatalOutcome standIn(Session& /*session*/, const Call& /*call*/) {
    return FatalOutcome{"Underflow\nProgram Terminated\n", "", 1, {}};
}

struct Drawn {
    std::string name;
    std::string script;
};

void PrintTo(const Drawn& drawn, std::ostream* out) { *out << drawn.name; }

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The room a phone's stage (390 px across) leaves a picture at its least scale, 12/11: the
// width the playground asks a wrapped picture to keep within.
constexpr int phoneWidth = 341;

// Every picture of the run: its rows, each step wrapped for a phone, and for the ring its
// circles, all the steps together and each step alone, as the playground shows them.
std::vector<std::pair<std::string, std::string>> picturesOf(const std::string& script) {
    const std::vector<Step<State>> steps = replayed<Session>(script, true, standIn);
    const ParsedScript parsed = parseScript(script, Session::grammar());
    std::vector<std::pair<std::string, std::string>> pictures{
        {"rows", Session::rowPicture("a run", parsed, steps)}};
    for (const auto& step : steps) {
        pictures.emplace_back("wrapped step " + step.label,
                              Session::wrappedPicture("a run", step, phoneWidth));
    }
    if constexpr (Session::drawsACircle) {
        pictures.emplace_back("circles", Session::circlePicture("a run", steps));
        for (const auto& step : steps) {
            pictures.emplace_back("circle of step " + step.label,
                                  Session::circlePicture("a run", {step}));
        }
    }
    return pictures;
}

class PictureGeometryTest : public ::testing::TestWithParam<Drawn> {};

// How far apart two extents are, 0 where they touch or overlap.
int gapBetween(const Extent& one, const Extent& other) {
    const int across = std::max({0, other.left - one.right, one.left - other.right});
    const int down = std::max({0, other.top - one.bottom, one.top - other.bottom});
    return std::max(across, down);
}

// What sits too far from what it labels: a slot's index more than a few pixels from the
// nearest box, and, in a picture of one circle, the state more than a line below the ring.
std::vector<std::string> looseLabels(const std::string& document, bool oneCircle) {
    const picture_geometry::Shapes shapes = picture_geometry::shapesOf(document);
    std::vector<std::string> loose;
    int lowest = 0;  // the bottom of everything drawn round the ring
    for (const auto& text : shapes.texts) {
        const bool index =
            text.content.size() > 2 && text.content.front() == '[' && text.content.back() == ']';
        if (index) {
            int nearest = 1 << 30;
            for (const Extent& box : shapes.boxes) {
                nearest = std::min(nearest, gapBetween(text.extent, box));
            }
            if (nearest > 8) {
                loose.push_back("the index " + text.content + " is " + std::to_string(nearest) +
                                " px from the nearest box");
            }
        }
        if (text.content.rfind("front ", 0) != 0) {
            lowest = std::max(lowest, text.extent.bottom);
        }
    }
    for (const auto* drawn : {&shapes.boxes, &shapes.circles}) {
        for (const Extent& box : *drawn) {
            lowest = std::max(lowest, box.bottom);
        }
    }
    if (oneCircle) {
        for (const auto& text : shapes.texts) {
            if (text.content.rfind("front ", 0) == 0 && text.extent.top - lowest > 12) {
                loose.push_back("the state '" + text.content + "' is " +
                                std::to_string(text.extent.top - lowest) + " px below the ring");
            }
        }
    }
    return loose;
}

TEST_P(PictureGeometryTest, DrawsNothingOverAnotherText) {
    for (const auto& [which, document] : picturesOf(GetParam().script)) {
        EXPECT_EQ(joined(picture_geometry::collisions(document)), "") << "in the " << which;
        EXPECT_EQ(joined(looseLabels(document, which.rfind("circle of step", 0) == 0)), "")
            << "in the " << which;
    }
}

std::vector<Drawn> scenes() {
    std::vector<Drawn> drawn;
    for (const auto& entry : std::filesystem::directory_iterator(FIFO_SCENES)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        drawn.push_back({entry.path().stem().string(), text.str()});
    }
    return drawn;
}

std::string named(const ::testing::TestParamInfo<Drawn>& shown) {
    std::string name;
    for (const char character : shown.param.name) {
        name += std::isalnum(static_cast<unsigned char>(character)) != 0 ? character : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scenes, PictureGeometryTest, ::testing::ValuesIn(scenes()), named);

// The width="N" of a picture's <svg> element.
int pictureWidth(const std::string& document) {
    return std::stoi(document.substr(document.find("width=\"") + 7));
}

#if defined(FIFO_RING)
// A ring of `capacity` filled with the widest values, half drained and refilled, so that
// front and rear stand at every slot in turn, then overflowed.
std::string wideRing(int capacity) {
    std::string script = "Queue queue(" + std::to_string(capacity) + ")\n";
    for (int index = 0; index < capacity; ++index) {
        script += "enqueue(" + std::to_string(-2147483647 - (index % 2)) + ")\n";
    }
    for (int turn = 0; turn < capacity; ++turn) {
        script += "dequeue()\nenqueue(" + std::to_string(2147483647 - turn) + ")\n";
    }
    return script + "enqueue(1)\n";
}

INSTANTIATE_TEST_SUITE_P(
    WideAndLarge, PictureGeometryTest,
    ::testing::Values(
        Drawn{"capacity_0", "Queue queue(0)\nisEmpty()\nisFull()\nenqueue(1)\n"},
        Drawn{"capacity_1", wideRing(1)}, Drawn{"capacity_2", wideRing(2)},
        Drawn{"capacity_3", wideRing(3)}, Drawn{"capacity_4", wideRing(4)},
        Drawn{"capacity_5", wideRing(5)}, Drawn{"capacity_6", wideRing(6)},
        Drawn{"capacity_7", wideRing(7)}, Drawn{"capacity_8", wideRing(8)},
        Drawn{"capacity_9", wideRing(9)}, Drawn{"capacity_10", wideRing(10)},
        Drawn{"capacity_11", wideRing(11)}, Drawn{"capacity_12", wideRing(12)},
        Drawn{"small_values_round_twelve",
              "Queue queue(12)\nenqueue(1)\ndequeue()\nenqueue(2)\nenqueue(3)\ndequeue()\n"
              "dequeue()\nenqueue(4)\n"},
        Drawn{"underflow_of_a_drained_ring",
              "Queue queue(3)\nenqueue(-2147483648)\ndequeue()\npeek()\n"}),
    named);

// Each pointer's label goes on the side away from the other pointer, so that a ring of
// twelve small values, front and rear wherever they are, fits the playground's circle frame,
// 24rem (384 px) wide, without scrolling.
TEST(RingCircleTest, FitsTwelveSmallValuesInThePlaygroundsFrame) {
    const std::vector<Step<State>> steps =
        replayed<Session>("Queue queue(12)\nenqueue(1)\nenqueue(2)\ndequeue()\n", true, standIn);
    EXPECT_LE(pictureWidth(Session::circlePicture("a run", {steps.back()})), 384);
}

// Twelve slots of the widest values, and the constructor's rear = -1 outside the ring, wrap
// into lines within a phone's stage, every step of the run, its overflow's exit box included.
TEST(WrappedPictureTest, WrapsTwelveWideSlotsAndAnExitWithinAPhonesStage) {
    for (const auto& step : replayed<Session>(wideRing(12), true, standIn)) {
        EXPECT_LE(pictureWidth(Session::wrappedPicture("a run", step, phoneWidth)), phoneWidth)
            << "step " << step.label << ", " << step.call;
    }
}

// The checker itself finds each kind of collision in a picture made to have it, and none
// in the same picture with the shapes apart.
struct Collision {
    const char* name;
    void (*draw)(Svg&, int apart);
    const char* found;  // the start of what it reports when the shapes touch; "" for nothing
};

void PrintTo(const Collision& c, std::ostream* out) { *out << c.name; }

class CollisionCheckTest : public ::testing::TestWithParam<Collision> {};

TEST_P(CollisionCheckTest, FindsTheCollisionAndNothingOnceTheShapesAreApart) {
    Svg together(400, 200, "t");
    GetParam().draw(together, 0);
    const std::vector<std::string> found = picture_geometry::collisions(together.document());
    ASSERT_EQ(found.size(), 1U) << joined(found);
    EXPECT_EQ(found[0].rfind(GetParam().found, 0), 0U) << found[0];
    Svg apart(400, 200, "t");
    GetParam().draw(apart, 60);
    EXPECT_EQ(joined(picture_geometry::collisions(apart.document())), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CollisionCheckTest,
    ::testing::Values(Collision{"TextOverText",
                                [](Svg& svg, int apart) {
                                    svg.text(20, 40, "front", "mark");
                                    svg.text(40, 44 + apart, "rear", "mark");
                                },
                                "the text 'front'"},
                      Collision{"HeadOverText",
                                [](Svg& svg, int apart) {
                                    svg.text(120, 50, "2147483647", "value");
                                    svg.arrow(20, 45, 80 - apart, 45, "pointer");
                                },
                                "an arrow's head"},
                      Collision{"LineThroughText",
                                [](Svg& svg, int apart) {
                                    svg.text(100 + apart, 50, "front, rear", "mark");
                                    svg.arrow(100, 150, 100, 10, "pointer");
                                },
                                "an arrow's line"},
                      Collision{"BoxesPartlyOverlapping",
                                [](Svg& svg, int apart) {
                                    svg.box(20, 20, 80, 24, "held");
                                    svg.box(90 + apart, 30, 80, 24, "held");
                                },
                                "the box"},
                      Collision{"TextPartlyInABox",
                                [](Svg& svg, int apart) {
                                    svg.box(20, 20, 80, 24, "held");
                                    svg.text(95 + apart, 36, "[1]", "index");
                                },
                                "the text '[1]'"}),
    [](const ::testing::TestParamInfo<Collision>& shown) { return std::string(shown.param.name); });
#else
// A chain of `count` of the widest values, then drained by one and ended.
std::string wideChain(int count) {
    std::string script = "Queue queue\n";
    for (int index = 0; index < count; ++index) {
        script += "enQueue(" + std::to_string(-2147483647 - (index % 2)) + ")\n";
    }
    return script + "deQueue()\n";
}

// Nodes of the widest values, a freed node and main's return among them, wrap into lines
// within a phone's stage, every step of the run.
TEST(WrappedPictureTest, WrapsWideNodesWithinAPhonesStage) {
    for (const std::string& script : {wideChain(6), wideChain(40)}) {
        for (const auto& step : replayed<Session>(script, true, standIn)) {
            EXPECT_LE(pictureWidth(Session::wrappedPicture("a run", step, phoneWidth)), phoneWidth)
                << "step " << step.label << ", " << step.call;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WideAndLong, PictureGeometryTest,
                         ::testing::Values(Drawn{"one_wide_node", wideChain(1)},
                                           Drawn{"three_wide_nodes", wideChain(3)},
                                           Drawn{"a_chain_too_long_to_draw_whole", wideChain(40)},
                                           Drawn{"emptied_and_refilled",
                                                 "Queue queue\nenQueue(1)\ndeQueue()\ndeQueue()\n"
                                                 "enQueue(-2147483648)\n"}),
                         named);
#endif

}  // namespace
}  // namespace lab
