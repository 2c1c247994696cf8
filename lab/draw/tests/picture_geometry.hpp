#pragma once

// What collides in a picture the labs drew, read back from the document itself: the texts,
// boxes and arrows it holds, each where the drawing's own measure of text (Svg::textExtent)
// puts it, and an arrowhead as the marker every arrow ends in draws it.

#include "drawing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace picture_geometry {

struct Text {
    std::string content;  // as drawn, entities read back
    lab::Extent extent;
};

struct Arrow {
    double x1, y1, x2, y2;
};

struct Shapes {
    std::vector<Text> texts;
    std::vector<lab::Extent> boxes;
    std::vector<Arrow> arrows;
    std::vector<lab::Extent> circles;  // each circle's square
};

inline std::string unescaped(std::string text) {
    const std::array<std::pair<const char*, const char*>, 5> entities{
        {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}};
    for (const auto& [entity, character] : entities) {
        for (std::size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + 1)) {
            text.replace(at, std::char_traits<char>::length(entity), character);
        }
    }
    return text;
}

// The shapes of a document the labs wrote, one element a line; the white ground, which has
// no class, is not one of them.
inline Shapes shapesOf(const std::string& document) {
    static const std::regex text(
        R"re(^  <text class="([^"]*)" x="(-?\d+)" y="(-?\d+)">(.*)</text>$)re");
    static const std::regex rect(
        R"re(^  <rect class="([^"]*)" x="(-?\d+)" y="(-?\d+)" width="(\d+)" height="(\d+)"/>$)re");
    static const std::regex line(
        R"re(^  <line class="[^"]*" x1="(-?\d+)" y1="(-?\d+)" x2="(-?\d+)" y2="(-?\d+)" marker-end=)re");
    static const std::regex circle(
        R"re(^  <circle class="[^"]*" cx="(-?\d+)" cy="(-?\d+)" r="(\d+)"/>$)re");
    Shapes shapes;
    std::istringstream lines(document);
    std::smatch found;
    for (std::string element; std::getline(lines, element);) {
        if (std::regex_match(element, found, text)) {
            const std::string content = unescaped(found[4]);
            shapes.texts.push_back(
                {content, lab::Svg::textExtent(std::stoi(found[2]), std::stoi(found[3]), content,
                                               found[1])});
        } else if (std::regex_match(element, found, rect)) {
            const int x = std::stoi(found[2]);
            const int y = std::stoi(found[3]);
            shapes.boxes.push_back({x, y, x + std::stoi(found[4]), y + std::stoi(found[5])});
        } else if (std::regex_match(element, found, circle)) {
            const int x = std::stoi(found[1]);
            const int y = std::stoi(found[2]);
            const int r = std::stoi(found[3]);
            shapes.circles.push_back({x - r, y - r, x + r, y + r});
        } else if (std::regex_search(element, found, line)) {
            shapes.arrows.push_back({std::stod(found[1]), std::stod(found[2]), std::stod(found[3]),
                                     std::stod(found[4])});
        }
    }
    return shapes;
}

inline bool strictlyInside(double x, double y, const lab::Extent& box) {
    return x > box.left && x < box.right && y > box.top && y < box.bottom;
}

// An arrowhead as the markers draw it: a triangle 7 stroke widths (1.5 px) long and wide,
// its tip at the line's end.
constexpr double headLength = 10.5;

// Points spread over the arrow's line, up to its head, and over its head.
inline std::vector<std::pair<double, double>> lineSamples(const Arrow& arrow) {
    const double length = std::hypot(arrow.x2 - arrow.x1, arrow.y2 - arrow.y1);
    std::vector<std::pair<double, double>> samples;
    const int count = std::max(2, static_cast<int>(length * 2));
    for (int sample = 0; sample <= count; ++sample) {
        const double along = std::max(0.0, length - headLength) * sample / count / length;
        samples.emplace_back(arrow.x1 + (arrow.x2 - arrow.x1) * along,
                             arrow.y1 + (arrow.y2 - arrow.y1) * along);
    }
    return samples;
}

inline std::vector<std::pair<double, double>> headSamples(const Arrow& arrow) {
    const double length = std::hypot(arrow.x2 - arrow.x1, arrow.y2 - arrow.y1);
    const double alongX = (arrow.x2 - arrow.x1) / length;
    const double alongY = (arrow.y2 - arrow.y1) / length;
    std::vector<std::pair<double, double>> samples;
    for (int back = 0; back <= 20; ++back) {
        const double depth = headLength * back / 20;
        const double half = depth / 2;  // the head is as wide as it is long
        for (int across = -10; across <= 10; ++across) {
            const double offset = half * across / 10;
            samples.emplace_back(arrow.x2 - alongX * depth - alongY * offset,
                                 arrow.y2 - alongY * depth + alongX * offset);
        }
    }
    return samples;
}

inline std::string shown(const lab::Extent& box) {
    return "(" + std::to_string(box.left) + ", " + std::to_string(box.top) + ")-(" +
           std::to_string(box.right) + ", " + std::to_string(box.bottom) + ")";
}

inline bool contains(const lab::Extent& around, const lab::Extent& held) {
    return around.left <= held.left && around.top <= held.top && held.right <= around.right &&
           held.bottom <= around.bottom;
}

// Everything that collides in `document`, a line each: two texts that overlap, an arrow's
// line or head over a text, two boxes that partly overlap, and a text partly in a box.
// Empty when nothing does.
inline std::vector<std::string> collisions(const std::string& document) {
    const Shapes shapes = shapesOf(document);
    std::vector<std::string> found;
    for (std::size_t first = 0; first < shapes.texts.size(); ++first) {
        const Text& text = shapes.texts[first];
        for (std::size_t second = first + 1; second < shapes.texts.size(); ++second) {
            if (text.extent.overlaps(shapes.texts[second].extent)) {
                found.push_back("the text '" + text.content + "' " + shown(text.extent) +
                                " overlaps '" + shapes.texts[second].content + "' " +
                                shown(shapes.texts[second].extent));
            }
        }
        for (const Arrow& arrow : shapes.arrows) {
            // Only an arrow whose extent, head included, reaches the text can cross it.
            const lab::Extent reach{
                static_cast<int>(std::floor(std::min(arrow.x1, arrow.x2) - headLength)),
                static_cast<int>(std::floor(std::min(arrow.y1, arrow.y2) - headLength)),
                static_cast<int>(std::ceil(std::max(arrow.x1, arrow.x2) + headLength)),
                static_cast<int>(std::ceil(std::max(arrow.y1, arrow.y2) + headLength))};
            if (!reach.overlaps(text.extent)) {
                continue;
            }
            for (const auto& [part, samples] :
                 {std::pair{"head", headSamples(arrow)}, std::pair{"line", lineSamples(arrow)}}) {
                if (std::any_of(samples.begin(), samples.end(), [&text](const auto& point) {
                        return strictlyInside(point.first, point.second, text.extent);
                    })) {
                    found.push_back(std::string("an arrow's ") + part + " to (" +
                                    std::to_string(arrow.x2) + ", " + std::to_string(arrow.y2) +
                                    ") crosses the text '" + text.content + "' " +
                                    shown(text.extent));
                }
            }
        }
        for (const lab::Extent& box : shapes.boxes) {
            if (text.extent.overlaps(box) && !contains(box, text.extent)) {
                found.push_back("the text '" + text.content + "' " + shown(text.extent) +
                                " is partly in the box " + shown(box));
            }
        }
    }
    for (std::size_t first = 0; first < shapes.boxes.size(); ++first) {
        for (std::size_t second = first + 1; second < shapes.boxes.size(); ++second) {
            const lab::Extent& earlier = shapes.boxes[first];
            const lab::Extent& later = shapes.boxes[second];
            // A box drawn inside another (a slot's marks in it) is no collision.
            const bool nested = contains(earlier, later) || contains(later, earlier);
            if (earlier.overlaps(later) && !nested) {
                found.push_back("the box " + shown(earlier) + " partly overlaps the box " +
                                shown(later));
            }
        }
    }
    return found;
}

}  // namespace picture_geometry
