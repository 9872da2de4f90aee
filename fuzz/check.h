// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/failure.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

// Helpers shared by the fuzz targets. A broken property aborts, so that libFuzzer keeps the
// input as a crash artifact; the message says which property and shows the input escaped.
namespace nimbrel::fuzz {

[[noreturn]] inline void broken(std::string_view input, const std::string& what)
{
    std::fprintf(
        stderr, "\nproperty broken: %s\ninput (%zu bytes): \"", what.c_str(), input.size());
    for (const unsigned char c : input) {
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"')
            std::fputc(c, stderr);
        else
            std::fprintf(stderr, "\\x%02x", c);
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

inline void check(bool holds, std::string_view input, const std::string& what)
{
    if (!holds)
        broken(input, what);
}

// A heap block exactly as long as its text, with no terminating zero, so that AddressSanitizer
// stops any read one byte past the end.
class ExactText
{
public:
    ExactText(std::initializer_list<std::string_view> pieces)
    {
        for (const auto piece : pieces)
            m_size += piece.size();
        m_bytes = std::make_unique<char[]>(m_size);
        std::size_t at = 0;
        for (const auto piece : pieces) {
            if (!piece.empty())
                std::memcpy(m_bytes.get() + at, piece.data(), piece.size());
            at += piece.size();
        }
    }

    std::string_view view() const { return {m_bytes.get(), m_size}; }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
};

inline std::string_view asText(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// The outcome of a conversion: a value, or the kind of failure it raised.
template<typename T> struct Outcome
{
    bool failed = false;
    FailureKind kind = FailureKind::Internal;
    T value {};

    bool operator==(const Outcome&) const = default;
};

template<typename T, typename F> Outcome<T> attempt(F&& convert)
{
    try {
        return {false, FailureKind::Internal, convert()};
    } catch (const Failure& failure) {
        return {true, failure.kind(), T {}};
    }
}

inline std::string describeDouble(double value)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

} // namespace nimbrel::fuzz
