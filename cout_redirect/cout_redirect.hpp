#pragma once

#include <iostream>
#include <streambuf>

// Accepts and drops everything, and never allocates: a sink for a trace that is not wanted,
// or for code whose allocations are being counted.
class DiscardBuffer : public std::streambuf {
protected:
    int_type overflow(int_type character) override { return traits_type::not_eof(character); }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override { return count; }
};

// Points std::cout at another buffer for its own lifetime, and puts the old one back
// however the scope is left, by a failed assertion or an exception alike.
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
