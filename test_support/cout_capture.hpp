#pragma once

#include <iostream>
#include <streambuf>
#include <string>

// Records everything written through it and how much of that had been flushed: text
// written before the last sync is flushed, anything after it is still pending. With no
// put area of its own, every character reaches it the moment it is written.
class SyncRecordingBuffer : public std::streambuf {
public:
    // Everything written so far; empty before the first write.
    [[nodiscard]] const std::string& text() const { return written; }

    // The part of text() written after the last sync; empty when all of it was flushed.
    [[nodiscard]] std::string unflushed() const { return written.substr(syncedLength); }

    // Forgets what was written, so the next check sees only new text.
    void clear() {
        written.clear();
        syncedLength = 0;
    }

protected:
    int_type overflow(int_type character) override {
        if (!traits_type::eq_int_type(character, traits_type::eof())) {
            written.push_back(traits_type::to_char_type(character));
        }
        return traits_type::not_eof(character);
    }

    std::streamsize xsputn(const char* characters, std::streamsize count) override {
        written.append(characters, static_cast<std::string::size_type>(count));
        return count;
    }

    int sync() override {
        syncedLength = written.size();
        return 0;
    }

private:
    std::string written;
    std::string::size_type syncedLength = 0;
};

// Accepts and drops everything, and never allocates: a sink for code whose allocations
// are being counted.
class DiscardBuffer : public std::streambuf {
protected:
    int_type overflow(int_type character) override { return traits_type::not_eof(character); }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override { return count; }
};

// Points std::cout at another buffer for its own lifetime, and puts the old one back
// even when a failed assertion leaves the test early.
class CoutRedirect {
public:
    explicit CoutRedirect(std::streambuf* target) : saved(std::cout.rdbuf(target)) {}
    ~CoutRedirect() { std::cout.rdbuf(saved); }

    CoutRedirect(const CoutRedirect&) = delete;
    CoutRedirect& operator=(const CoutRedirect&) = delete;
    CoutRedirect(CoutRedirect&&) = delete;
    CoutRedirect& operator=(CoutRedirect&&) = delete;

private:
    std::streambuf* saved;
};
