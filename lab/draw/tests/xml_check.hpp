/*
 * Judges a document in two passes. The first decodes it as UTF-8 and stops at a character XML
 * forbids; the second scans for markup, keeping a stack of open element names that each closing
 * tag must match from the top. The first fault found ends the check and comes back as a message,
 * with an empty string meaning none. A separate function pipes the same document to xmllint when
 * its path was compiled in, and reports in the same way.
 */
#pragma once

// Checks that a picture is well-formed XML 1.0: a small checker of its own, which every build
// runs, and xmllint where the build found it (FIFO_XMLLINT, its path).

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace xml_check {

// The character at `at` if it is one XML 1.0 allows, with its length in `size`; -1 for a
// byte that is not valid UTF-8 or a character XML forbids.
inline long allowedCharacter(const std::string& text, std::size_t at, std::size_t& size) {
    const auto byte = static_cast<unsigned char>(text[at]);
    long code = 0;
    if (byte < 0x80U) {
        size = 1;
        code = byte;
    } else {
        // 0xC0 and 0xC1 get length 0 because they could only begin an overlong form of a character
        // below 0x80; stray continuation bytes, 0x80 to 0xBF, land there too.
        const std::size_t length = byte >= 0xF0U ? 4 : byte >= 0xE0U ? 3 : byte >= 0xC2U ? 2 : 0;
        if (length == 0 || byte > 0xF4U || text.size() - at < length) {
            return -1;
        }
        // The mask keeps the lead byte's payload bits and each continuation adds six: E2 82 AC
        // gives 0x2, then 0x82, then 0x20AC.
        code = byte & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (std::size_t next = 1; next < length; ++next) {
            const auto continuation = static_cast<unsigned char>(text[at + next]);
            if ((continuation & 0xC0U) != 0x80U) {
                return -1;
            }
            code = (code << 6) | (continuation & 0x3F);
        }
        const long least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        // A code that fits a shorter form is refused: E0 80 80 decodes to 0, below the 0x800 that
        // three bytes must reach.
        if (code < least) {
            return -1;
        }
        size = length;
    }
    // Tab, line feed and carriage return are the only controls below 0x20 let through; the gaps
    // above leave out the surrogates, 0xFFFE and 0xFFFF.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                         (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                         (code >= 0x10000 && code <= 0x10FFFF);
    return allowed ? code : -1;
}

// Whether `text` at `at` starts a reference XML knows without a DTD, ending with ';'.
inline bool referenceAt(const std::string& text, std::size_t at) {
    for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        if (text.compare(at, std::char_traits<char>::length(name), name) == 0) {
            return true;
        }
    }
    if (text.compare(at, 2, "&#") != 0) {
        return false;
    }
    std::size_t end = at + 2;
    const bool hex = end < text.size() && text[end] == 'x';
    end += hex ? 1 : 0;
    // Digits are counted from after the optional x, so "&#x41;" passes while "&#x;" and "&#;" fail
    // for having none.
    const std::size_t digits = end;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) != 0 ||
            (hex && std::isxdigit(static_cast<unsigned char>(text[end])) != 0))) {
        ++end;
    }
    return end > digits && end < text.size() && text[end] == ';';
}

// The cast matters: std::isalnum is undefined for a negative char, which a byte above 0x7F can be.
inline bool nameCharacter(char character) {
    return std::isalnum(static_cast<unsigned char>(character)) != 0 || character == '-' ||
           character == '_' || character == ':' || character == '.';
}

// Why `document` is not well-formed, naming the byte offset; "" when it is. It reads
// elements, attributes in quotes, comments, text and references; a picture holds no more.
inline std::string problem(const std::string& document) {
    // `size` is set by each successful call before the loop steps by it. With the UTF-8 proven
    // here, the scan below can go byte by byte, since no byte of a longer character equals '<' or
    // '&'.
    for (std::size_t at = 0, size = 0; at < document.size(); at += size) {
        if (allowedCharacter(document, at, size) < 0) {
            return "a byte XML forbids or that is not UTF-8 at " + std::to_string(at);
        }
    }
    std::vector<std::string> open;
    int roots = 0;
    std::size_t at = 0;
    // Captures `at` by reference, and `at` stays on a tag's '<' while `end` moves ahead, so a bad
    // attribute is reported at the start of its tag.
    const auto fail = [&at](const std::string& what) { return what + " at " + std::to_string(at); };
    while (at < document.size()) {
        const char character = document[at];
        if (character == '&') {
            if (!referenceAt(document, at)) {
                return fail("an & that starts no reference");
            }
            // Only the & is stepped over; the rest of the reference is then read as text, so one
            // outside the root is still refused at its next character.
            ++at;
            continue;
        }
        if (character != '<') {
            if (open.empty() && std::isspace(static_cast<unsigned char>(character)) == 0) {
                return fail("text outside the root element");
            }
            ++at;
            continue;
        }
        if (document.compare(at, 4, "<!--") == 0) {
            // The search starts past the opening, so the dashes of "<!--" can't serve as the
            // closing ones too.
            const std::size_t end = document.find("-->", at + 4);
            if (end == std::string::npos) {
                return fail("a comment never closed");
            }
            at = end + 3;
            continue;
        }
        const bool closing = document.compare(at, 2, "</") == 0;
        std::size_t end = at + (closing ? 2 : 1);
        const std::size_t nameStart = end;
        while (end < document.size() && nameCharacter(document[end])) {
            ++end;
        }
        const std::string name = document.substr(nameStart, end - nameStart);
        if (name.empty()) {
            return fail("a < that starts no tag");
        }
        if (closing) {
            // The tests run in this order so that back() is not called on an empty stack nor `end`
            // read past the text. In "<a><b></a>" the top is b, so the closing a is refused.
            if (open.empty() || open.back() != name || end >= document.size() ||
                document[end] != '>') {
                return fail("a closing tag </" + name + "> that closes nothing open");
            }
            open.pop_back();
            at = end + 1;
            continue;
        }
        bool empty = false;
        while (true) {
            while (end < document.size() &&
                   std::isspace(static_cast<unsigned char>(document[end])) != 0) {
                ++end;
            }
            if (end >= document.size()) {
                return fail("a tag never closed");
            }
            if (document.compare(end, 2, "/>") == 0) {
                empty = true;
                end += 2;
                break;
            }
            if (document[end] == '>') {
                ++end;
                break;
            }
            const std::size_t attribute = end;
            while (end < document.size() && nameCharacter(document[end])) {
                ++end;
            }
            if (end == attribute || end + 1 >= document.size() || document[end] != '=' ||
                (document[end + 1] != '"' && document[end + 1] != '\'')) {
                return fail("an attribute not written name=\"value\"");
            }
            const char quote = document[end + 1];
            // Only the same kind of quote closes the value, so the other kind may stand inside it.
            // For an empty value `close` equals `end + 2` and the loop below does not run.
            const std::size_t close = document.find(quote, end + 2);
            if (close == std::string::npos) {
                return fail("an attribute value never closed");
            }
            for (std::size_t inside = end + 2; inside < close; ++inside) {
                if (document[inside] == '<' ||
                    (document[inside] == '&' && !referenceAt(document, inside))) {
                    return fail("a < or a bare & in an attribute value");
                }
            }
            end = close + 1;
        }
        // A tag met with nothing open is a root, self-closing or not, and must be counted before
        // the push: "<a/><b/>" makes two and is refused at the end.
        if (open.empty()) {
            ++roots;
        }
        if (!empty) {
            open.push_back(name);
        }
        at = end;
    }
    if (!open.empty()) {
        return "the element <" + open.back() + "> is never closed";
    }
    return roots == 1 ? "" : "the document has " + std::to_string(roots) + " root elements";
}

// What xmllint says against `document`, "" when it takes it; "" too where the build found
// no xmllint, since problem() checks every build.
inline std::string xmllintProblem(const std::string& document) {
#ifdef FIFO_XMLLINT
    // The quotes keep a path with spaces one shell word, and the lone dash makes xmllint read the
    // document from its standard input.
    const std::string command = std::string("'") + FIFO_XMLLINT + "' --noout - 2>&1";
    std::FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) {
        return "xmllint could not be started";
    }
    const std::size_t written = std::fwrite(document.data(), 1, document.size(), pipe);
    // pclose comes before either result is judged: it flushes what is still buffered, waits for
    // xmllint to finish and frees the stream even after a short write.
    const int status = pclose(pipe);
    if (written != document.size() || status != 0) {
        return "xmllint refused the document (status " + std::to_string(status) + ")";
    }
#else
    static_cast<void>(document);
#endif
    return "";
}

}  // namespace xml_check
